/*
 * Decodes the IDENTIFY DEVICE sector into the identify dictionary: ATA version,
 * model/serial/firmware text, drive type, transport, sector sizes, capacity, WWN, and SCT and
 * logging flags. Text fields pass through stringFromCStringSwapped, which decodes UTF-8 strictly,
 * cuts at the first NUL and trims white space. setTextField then keeps only text of at least two
 * UTF-16 units. Most numeric fields are honoured only when their word's validity bits 15:14 read
 * 01; otherwise the defaults stay.
 */
#include "driveaccess/ata/identify.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "driveaccess/ata/ata_bytes.h"
#include "driveaccess/ata/ata_keys.h"
#include "protocol/ata_identify.h"

namespace kelvane::driveaccess {

using detail::format;
using detail::set;

namespace {

// Decodes UTF-8 strictly (no overlongs, no surrogates, nothing above U+10FFFF).
std::optional<std::vector<char32_t>> decodeUtf8(std::string_view s) {
    // Any bad sequence rejects the whole string. C3 A9 decodes to U+00E9, while C0 80 decodes to
    // 0, which is below least and is rejected as overlong.
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        int extra;
        char32_t cp;
        char32_t least;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, least = 0x10000;
        } else {
            return std::nullopt;
        }
        // Rejects a sequence truncated by the end of the text. For a 2-byte text, i = 0 with extra
        // = 1 passes because 1 < 2.
        if (i + static_cast<std::size_t>(extra) >= s.size()) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// The platform's "white space and newline" set.
bool isWhitespaceOrNewline(char32_t c) {
    // Covers the C0 controls 9–13, space, NEL, no-break space and the Unicode space separators.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Encodes cps[from, to) and expects code points as decodeUtf8 yields them, all at most U+10FFFF.
std::string encodeUtf8(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        char32_t c = cps[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Length as the platform's strings count it (UTF-16 code units).
std::size_t utf16Length(std::string_view s) {
    // Invalid UTF-8 falls back to the byte count. "é" counts 1 and U+1F600 counts 2.
    auto cps = decodeUtf8(s);
    if (!cps) return s.size();
    std::size_t n = 0;
    for (auto c : *cps) n += c >= 0x10000 ? 2 : 1;
    return n;
}

// Scans from bit `from` down to `downTo` and returns the first set bit, or -1. For example, 0x0F0
// scanned from 10 gives 7.
int highestSetBit(std::uint32_t value, int from, int downTo) {
    for (int bit = from; bit >= downTo; --bit)
        if (value & (1u << bit)) return bit;
    return -1;
}

// Looked up by the exact value of word 81. A value not listed leaves the minor name empty.
const std::map<std::uint16_t, std::string_view>& minorVersionTable() {
    static const std::map<std::uint16_t, std::string_view> table{
        {1, "ATA-1 X3T9.2/781D prior to rev 4"},
        {2, "ATA-1 published, ANSI X3.221-1994"},
        {3, "ATA-1 X3T9.2/781D rev 4"},
        {4, "ATA-2 published, ANSI X3.279-1996"},
        {5, "ATA-2 X3T10/948D prior to rev 2k"},
        {6, "ATA-3 X3T10/2008D rev 1"},
        {7, "ATA-2 X3T10/948D rev 2k"},
        {8, "ATA-3 X3T10/2008D rev 0"},
        {9, "ATA-2 X3T10/948D rev 3"},
        {10, "ATA-3 published, ANSI X3.298-1997"},
        {11, "ATA-3 X3T10/2008D rev 6"},
        {12, "ATA-3 X3T13/2008D rev 7 and 7a"},
        {13, "ATA/ATAPI-4 X3T13/1153D rev 6"},
        {14, "ATA/ATAPI-4 T13/1153D rev 13"},
        {15, "ATA/ATAPI-4 X3T13/1153D rev 7"},
        {16, "ATA/ATAPI-4 T13/1153D rev 18"},
        {17, "ATA/ATAPI-4 T13/1153D rev 15"},
        {18, "ATA/ATAPI-4 published, ANSI NCITS 317-1998"},
        {19, "ATA/ATAPI-5 T13/1321D rev 3"},
        {20, "ATA/ATAPI-4 T13/1153D rev 14"},
        {21, "ATA/ATAPI-5 T13/1321D rev 1"},
        {22, "ATA/ATAPI-5 published, ANSI NCITS 340-2000"},
        {23, "ATA/ATAPI-4 T13/1153D rev 17"},
        {24, "ATA/ATAPI-6 T13/1410D rev 0"},
        {25, "ATA/ATAPI-6 T13/1410D rev 3a"},
        {26, "ATA/ATAPI-7 T13/1532D rev 1"},
        {27, "ATA/ATAPI-6 T13/1410D rev 2"},
        {28, "ATA/ATAPI-6 T13/1410D rev 1"},
        {29, "ATA/ATAPI-7 published, ANSI INCITS 397-2005"},
        {30, "ATA/ATAPI-7 T13/1532D rev 0"},
        {31, "ACS-3 T13/2161-D rev 3b"},
        {33, "ATA/ATAPI-7 T13/1532D rev 4a"},
        {34, "ATA/ATAPI-6 published, ANSI INCITS 361-2002"},
        {39, "ATA8-ACS T13/1699-D rev 3c"},
        {40, "ATA8-ACS T13/1699-D rev 6"},
        {41, "ATA8-ACS T13/1699-D rev 4"},
        {49, "ACS-2 T13/2015-D rev 2"},
        {51, "ATA8-ACS T13/1699-D rev 3e"},
        {57, "ATA8-ACS T13/1699-D rev 4c"},
        {66, "ATA8-ACS T13/1699-D rev 3f"},
        {82, "ATA8-ACS T13/1699-D rev 3b"},
        {94, "ACS-4 T13/BSR INCITS 529 rev 5"},
        {109, "ACS-3 T13/2161-D rev 5"},
        {130, "ACS-2 published, ANSI INCITS 482-2012"},
        {263, "ATA8-ACS T13/1699-D rev 2d"},
        {266, "ACS-3 published, ANSI INCITS 522-2014"},
        {272, "ACS-2 T13/2015-D rev 3"},
        {283, "ACS-3 T13/2161-D rev 4"},
    };
    return table;
}

// Advancing past the inserted text stops "rev" from matching again inside the "revision" it just
// wrote, which would loop forever.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// A text field, kept only when it is at least 2 characters long.
void setTextField(Dictionary& d, std::string_view key, const platform::Sector& identity,
                  std::size_t firstWord, std::size_t bytes) {
    // The field starts at byte 2 × firstWord. A one-character model such as "A" leaves the key
    // unset.
    auto text = stringFromCStringSwapped(std::span(identity).subspan(2 * firstWord, bytes));
    if (utf16Length(text) >= 2) set(d, key, Value(std::move(text)));
}

std::optional<std::string> driveType(std::uint16_t word168, std::uint16_t word217) {
    // No rotation rate means no drive-type key at all. A rate of 1 means SSD.
    auto rate = protocol::rotationRate(word217);
    if (!rate) return std::nullopt;
    std::string rotation = *rate == 1 ? std::string("SSD") : format("HDD %d rpm", static_cast<int>(*rate));
    static constexpr std::string_view kFormFactors[] = {"",          "5.25 inch ", "3.5 inch ",
                                                        "2.5 inch ", "1.8 inch ",  "< 1.8 inch "};
    unsigned ff = word168 & 0xF;
    // Low nibble 3 with a rate of 7200 gives "2.5 inch HDD 7200 rpm". Nibble 0 or 6–15 adds no
    // size prefix.
    std::string_view formFactor = ff <= 5 ? kFormFactors[ff] : std::string_view{};
    return std::string(formFactor) + rotation;
}

}  // namespace

std::string stringFromCStringSwapped(std::span<const std::uint8_t> field) {
    auto cps = decodeUtf8(protocol::identifyTextBytes(field, 0, field.size()));
    if (!cps) return "";  // a single blank, which the trim below removes
    // Everything from the first NUL on is dropped. With no NUL, end is the full length.
    auto nul = std::find(cps->begin(), cps->end(), U'\0');
    std::size_t end = static_cast<std::size_t>(nul - cps->begin());
    std::size_t begin = 0;
    while (begin < end && isWhitespaceOrNewline((*cps)[begin])) ++begin;
    while (end > begin && isWhitespaceOrNewline((*cps)[end - 1])) --end;
    return encodeUtf8(*cps, begin, end);
}

std::string ataVersionMajorMinor(int major, std::uint16_t minor) {
    static constexpr std::string_view kMajorNames[] = {
        "",         "ATA-1", "ATA-2", "ATA-3", "ATA/ATAPI-4", "ATA/ATAPI-5", "ATA/ATAPI-6", "ATA/ATAPI-7",
        "ATA8-ACS", "ACS-2", "ACS-3"};
    // Major comes from the highest set bit of word 80. The values -1 (no bit) and 0 give no major
    // name.
    std::string majorName = major >= 1 && major <= 10 ? std::string(kMajorNames[major]) : std::string();
    std::string minorName;
    const auto& table = minorVersionTable();
    if (auto it = table.find(minor); it != table.end())
        minorName = replaceAll(std::string(it->second), "rev", "revision");
    if (majorName.empty()) return minorName;
    // Major 7 with minor 29 yields only the minor text, since it already names ATA/ATAPI-7. Major
    // 8 with minor 109 yields "ATA8-ACS, ACS-3 T13/2161-D revision 5".
    if (minorName.find(majorName) != std::string::npos) return minorName;
    if (!minorName.empty()) return majorName + ", " + minorName;
    return majorName;
}

std::string binaryString(std::uint64_t value, int length) {
    std::string out;
    // Most significant bit first, with exactly length digits. binaryString(5, 4) is "0101", and a
    // length of 0 gives "".
    for (int bit = length - 1; bit >= 0; --bit) out += (value >> bit) & 1 ? '1' : '0';
    return out;
}

std::string ataTransportType(std::uint16_t word222, std::uint16_t word76, std::uint16_t word77) {
    // 0 and 0xFFFF both mean the word is not reported, and give an empty transport.
    if (word222 == 0 || word222 == 0xFFFF) return "";
    std::string text;
    // The top nibble selects the transport: 0 parallel, 1 serial, 0xE PCIe.
    switch (word222 >> 12) {
        case 0x0:
            // Parallel: ACS defines bit 0 as ATA8-APT and bit 1 as ATA/ATAPI-7. A device claiming
            // both is named by the newer standard; reserved bits alone give "unknown".
            if (word222 & 0x0001)
                text = "ATA8-APT";
            else if (word222 & 0x0002)
                text = "ATA/ATAPI-7";
            else
                text = "unknown";
            break;
        case 0xE:
            text = format("PCIe (0x%03x)", static_cast<unsigned>(word222));
            break;
        case 0x1: {
            static constexpr const char* kVersions[] = {"ATA8-AST", "SATA 1.0a", "SATA II Ext", "SATA 2.5",
                                                        "SATA 2.6", "SATA 3.0",  "SATA 3.1",    "SATA 3.2"};
            // Bits 12–15 hold the type, so the scan stops at bit 11. Bit 0 means ATA8-AST, and
            // bits 8–11 fall outside the table as "SATA > 3.2".
            int v = highestSetBit(word222, 11, 0);
            const char* version = v < 0 ? "Unknown" : v <= 7 ? kVersions[v] : "SATA > 3.2";
            std::uint16_t caps = (word76 == 0 || word76 == 0xFFFF) ? 1 : word76;
            static constexpr const char* kMaxSpeeds[] = {"", "1.5", "3.0", "6.0"};
            int m = highestSetBit(caps, 7, 0);
            // A highest capability bit above 3, or no bit at all, prints "6.0+". Word 76 = 0x000E
            // gives bit 3, "6.0".
            const char* maxSpeed = m < 0 || m > 3 ? "6.0+" : kMaxSpeeds[m];
            static constexpr const char* kCurrentSpeeds[] = {"", "1.5", "3.0", "6.0", "", "", "", ""};
            // Bits 3:1 of word 77 index the current speed. Indices 0 and 4–7 give "" and drop the
            // "(current …)" part. For example, word222 0x1020, word76 0x000E and word77 0x0006
            // give "SATA 3.0, 6.0 Gb/s (current 6.0 Gb/s)".
            const char* current = kCurrentSpeeds[(word77 >> 1) & 7];
            text = *current ? format("%s, %s Gb/s (current %s Gb/s)", version, maxSpeed, current)
                            : format("%s, %s Gb/s", version, maxSpeed);
            break;
        }
        default:
            text = "unknown";
            break;
    }
    // The text is capped at 63 bytes.
    if (text.size() > 63) text.resize(63);
    return text;
}

std::string wwnText(const std::uint16_t w[8]) {
    // Only the first four words decide whether a WWN exists. Words 4–7 are printed only for NAA 6.
    if (w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0) return "";
    auto text = format("%04x%04x%04x%04x", static_cast<unsigned>(w[0]), static_cast<unsigned>(w[1]),
                       static_cast<unsigned>(w[2]), static_cast<unsigned>(w[3]));
    // The first hex digit (the NAA nibble) is set off. For NAA 5, words 5000 1234 5678 9ABC become
    // "5 000123 456789abc" after the second insert at 8.
    text.insert(1, " ");
    switch (w[0] >> 12) {
        case 1:
        case 2:
            text.insert(5, " ");
            text.insert(12, " ");
            break;
        case 5:
            text.insert(8, " ");
            break;
        case 6:
            text.insert(8, " ");
            text += " " + format("%04x%04x%04x%04x", static_cast<unsigned>(w[4]), static_cast<unsigned>(w[5]),
                                 static_cast<unsigned>(w[6]), static_cast<unsigned>(w[7]));
            break;
        default:
            break;
    }
    return text;
}

Dictionary identifyDevice(const platform::Sector& identity) {
    namespace k = keys;
    Dictionary d;
    auto w = [&](std::size_t n) { return protocol::identifyWord(identity, n); };
    // Where a word starts: 32- and 64-bit values span words in little-endian order.
    const auto byteOf = [](std::size_t word) { return 2 * word; };

    set(d, k::kAtaVersion, Value(ataVersionMajorMinor(highestSetBit(w(80), 10, 0), w(81))));
    // Model is words 27–46, serial is words 10–19, and firmware is words 23–26.
    setTextField(d, k::kDeviceModel, identity, 27, 40);
    setTextField(d, k::kSerialNumber, identity, 10, 20);
    setTextField(d, k::kFirmwareVersion, identity, 23, 8);
    if (auto type = driveType(w(168), w(217))) set(d, k::kDriveType, Value(*type));
    set(d, k::kTransportType, Value(ataTransportType(w(222), w(76), w(77))));

    // Sector sizes. With bit 13 clear a fixed physical size of 512 would be wrong for a drive
    // with larger logical sectors: a physical sector cannot be smaller than the logical one, so
    // it is the logical size then.
    // A logical size of 0 words is implausible and keeps the default.
    std::uint32_t logical = 512, physical = 512, offset = 0;
    std::uint16_t w106 = w(106);
    // Word 106 counts only when bits 15:14 read 01. Bit 12 means words 117–118 give the logical
    // size in 16-bit words, hence the doubling.
    if ((w106 & 0xC000) == 0x4000) {
        if (w106 & 0x1000) {
            std::uint32_t words = detail::le32(identity, byteOf(117));
            if (words != 0) logical = 2 * words;
        }
        // Bit 13 makes physical = logical << (low nibble). 512 with 0x6003 gives 4096.
        physical = (w106 & 0x2000) ? logical << (w106 & 0xF) : logical;
        std::uint16_t w209 = w(209);
        // Word 209 is likewise valid only when bits 15:14 read 01. Its low 14 bits count logical
        // sectors, so 1 gives an offset of 512 on a 512-byte drive.
        offset = (w209 & 0xC000) == 0x4000 ? static_cast<std::uint32_t>(w209 & 0x3FFF) * logical : 0;
    }
    set(d, k::kLogicalSectorOffset, Value::u32(offset));
    set(d, k::kLogicalSectorSize, Value::u32(logical));
    set(d, k::kPhysicalSectorSize, Value::u32(physical));
    set(d, k::kSectorSizeStr,
        Value(format("%d bytes logical, %d bytes physical", static_cast<int>(logical),
                     static_cast<int>(physical))));

    std::uint64_t lba28 = detail::le32(identity, byteOf(60));
    // The 48-bit count in words 100–103 is used only when word 83 is valid and its bit 10 is set;
    // otherwise it is 0.
    std::uint64_t lba48 = (w(83) & 0xC400) == 0x4400 ? detail::le64(identity, byteOf(100)) : 0;
    // The larger count wins. A smaller nonzero 48-bit count still wins when logical sectors exceed
    // 512 bytes. For example, 268435455 against 3907029168 gives 3907029168.
    std::uint64_t sectors = lba48 >= lba28 ? lba48 : (logical > 512 && lba48 != 0 ? lba48 : lba28);
    set(d, k::kSectors, Value::u64(sectors));

    std::uint16_t wwn[8];
    for (std::size_t i = 0; i < 8; ++i) wwn[i] = w(108 + i);
    set(d, k::kWWN, Value(wwnText(wwn)));

    // Bits 0, 3, 4 and 5 of word 206 are stored as booleans, which capabilities reads for its last
    // two rows.
    std::uint16_t w206 = w(206);
    set(d, k::kSCTStatus, Value((w206 & 0x01) != 0));
    set(d, k::kSCTErrorRecoveryControl, Value((w206 & 0x08) != 0));
    set(d, k::kSCTFeatureControl, Value((w206 & 0x10) != 0));
    set(d, k::kSCTDataTable, Value((w206 & 0x20) != 0));
    // Unlike the SCT flags these are stored as i32 0/1. They need word 84 valid (bits 15:14 = 01)
    // plus bit 5 or bit 0 respectively.
    std::uint16_t w84 = w(84);
    set(d, k::kGeneralPurposeLogging, Value::i32((w84 & 0xC020) == 0x4020 ? 1 : 0));
    set(d, k::kErrorLogging, Value::i32((w84 & 0xC001) == 0x4001 ? 1 : 0));
    return d;
}

}  // namespace kelvane::driveaccess
