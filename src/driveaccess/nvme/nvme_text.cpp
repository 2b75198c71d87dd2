/*
 * Turns fixed-width byte fields of the NVMe structures into UTF-8 strings. Well-formed UTF-8
 * sequences are copied as they are. Any other byte is taken as a Latin-1 character and re-encoded
 * as two UTF-8 bytes, so the result is valid UTF-8 for any input. decodeTrimmedNvmeText adds
 * removal of leading and trailing spaces and tabs.
 */
#include "driveaccess/nvme/nvme_text.h"

#include <cstddef>

namespace kelvane::driveaccess {

namespace {

// Length of the well-formed UTF-8 sequence starting at bytes[i] (RFC 3629: no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0 when none starts there.
std::size_t wellFormedSequenceLength(std::span<const std::uint8_t> bytes, std::size_t i) {
    const std::uint8_t lead = bytes[i];
    if (lead < 0x80) return 1;
    std::size_t length;
    // Only the second byte's range depends on the lead byte; the third and fourth bytes always
    // take 80..BF.
    std::uint8_t secondMin = 0x80, secondMax = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) secondMin = 0xA0;  // overlong
        if (lead == 0xED) secondMax = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) secondMin = 0x90;  // overlong
        if (lead == 0xF4) secondMax = 0x8F;  // above U+10FFFF
    } else {
        return 0;  // continuation byte, C0/C1 (always overlong), F5..FF
    }
    // A sequence cut off by the end of the field is not well-formed, so its bytes are decoded one
    // at a time as Latin-1.
    if (i + length > bytes.size()) return 0;
    if (bytes[i + 1] < secondMin || bytes[i + 1] > secondMax) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return 0;
    return length;
}

void appendLatin1(std::string& out, std::uint8_t byte) {
    // U+0080..U+00FF in UTF-8: two bytes.
    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
}

}  // namespace

std::string decodeNvmeText(std::span<const std::uint8_t> bytes) {
    std::string out;
    // The output can exceed this reservation, reaching up to twice the input size when every byte
    // falls back to Latin-1.
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (std::size_t n = wellFormedSequenceLength(bytes, i)) {
            out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
            i += n;
        } else {
            // Only one byte is consumed on failure, so a valid sequence that starts at the next
            // byte is still recognised.
            appendLatin1(out, bytes[i]);
            ++i;
        }
    }
    return out;
}

std::string_view trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // An empty or all-blank text returns an empty view rather than a substring.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string decodeTrimmedNvmeText(std::span<const std::uint8_t> bytes) {
    // The view points into the temporary decoded string, so it is copied into a new string before
    // that temporary is destroyed.
    return std::string(trimBlanks(decodeNvmeText(bytes)));
}

}  // namespace kelvane::driveaccess
