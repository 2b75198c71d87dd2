#include "platform/linux/ata_identify.h"

#include <cctype>

#include "platform/linux/sysfs.h"

namespace kelvane::platform::linux_ {

namespace {

// ATA strings hold two characters per word, the first in the high byte.
std::string ataString(const IdentifyWords& words, int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) {
        text.push_back(static_cast<char>(words[i] >> 8));
        text.push_back(static_cast<char>(words[i] & 0xFF));
    }
    for (auto& c : text) {
        if (!std::isprint(static_cast<unsigned char>(c))) c = ' ';
    }
    return trimmed(text);
}

// Words 82–84 are valid when word 83, and words 85–87 when word 87, has bit 14 set and bit 15 clear.
bool validityMark(std::uint16_t word) {
    return (word & 0xC000) == 0x4000;
}

}  // namespace

std::optional<IdentifyWords> parseIdentifyText(std::string_view text) {
    IdentifyWords words{};
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::uint32_t value = 0;
        std::size_t digits = 0;
        while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) {
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
            value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 4 || count == words.size()) return std::nullopt;
        if (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) return std::nullopt;
        words[count++] = static_cast<std::uint16_t>(value);
    }
    if (count != words.size()) return std::nullopt;
    return words;
}

IdentifyWords identifyWordsFromSector(const std::uint8_t* sector) {
    IdentifyWords words{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<std::uint16_t>(sector[2 * i] | (sector[2 * i + 1] << 8));
    }
    return words;
}

AtaIdentity decodeAtaIdentity(const IdentifyWords& words) {
    AtaIdentity identity;
    identity.serial = ataString(words, 10, 19);
    identity.firmware = ataString(words, 23, 26);
    identity.model = ataString(words, 27, 46);
    if (validityMark(words[83])) identity.smartSupported = (words[82] & 1) != 0;
    if (validityMark(words[87])) identity.smartEnabled = (words[85] & 1) != 0;
    auto rate = words[217];
    if (rate == 1 || (rate >= 0x0401 && rate <= 0xFFFE)) identity.rotationRate = rate;
    return identity;
}

}  // namespace kelvane::platform::linux_
