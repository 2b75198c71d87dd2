/*
 * Rebuilds the 512-byte IDENTIFY sector from libata's sysfs text. Each blank-separated hex word is
 * stored low byte first, and text that is not exactly 256 such words yields nothing.
 */
#include "platform/linux/ata_identify.h"

#include <cctype>

namespace kelvane::platform::linux_ {

std::optional<protocol::Sector> parseIdentifyText(std::string_view text) {
    protocol::Sector sector{};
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
        // More than four digits would not fit a 16-bit word. A word arriving after 256 are stored
        // would land past the sector's end.
        if (digits == 0 || digits > 4 || count == sector.size() / 2) return std::nullopt;
        // A non-blank character right after the digits, as in "12g", makes the whole text invalid.
        if (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) return std::nullopt;
        // Words travel least significant byte first.
        sector[2 * count] = static_cast<std::uint8_t>(value & 0xFF);
        // The word "0040" gives byte 0x40 at the even offset and 0x00 after it.
        sector[2 * count + 1] = static_cast<std::uint8_t>(value >> 8);
        ++count;
    }
    if (count != sector.size() / 2) return std::nullopt;
    return sector;
}

}  // namespace kelvane::platform::linux_
