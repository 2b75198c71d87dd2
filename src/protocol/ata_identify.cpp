/*
 * Decodes the IDENTIFY DEVICE sector into the text fields and SMART flags a drive is named by.
 * Text fields are cut out with each byte pair swapped, then made printable and trimmed. Each SMART
 * flag is read only when its word group carries the validity mark, and stays false otherwise.
 * identifyPassesIntegrity is a separate test that decodeAtaIdentity does not call.
 */
#include "protocol/ata_identify.h"

#include <cctype>
#include <string_view>

namespace kelvane::protocol {

namespace {

// Every non-printable byte becomes a blank, then leading and trailing blanks are cut, so a field
// of only blanks or control bytes comes back empty. The unsigned char cast keeps isprint defined
// for bytes above 0x7F.
std::string printableTrimmed(std::string text) {
    for (auto& c : text) {
        if (!std::isprint(static_cast<unsigned char>(c))) c = ' ';
    }
    auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Words 82–84 are valid when word 83, and words 85–87 when word 87, has bit 14 set and bit 15 clear.
bool validityMark(std::uint16_t word) {
    return (word & 0xC000) == 0x4000;
}

}  // namespace

std::string identifyTextBytes(Bytes sector, std::size_t firstWord, std::size_t length) {
    std::string text(sector.begin() + static_cast<std::ptrdiff_t>(2 * firstWord),
                     sector.begin() + static_cast<std::ptrdiff_t>(2 * firstWord + length));
    // The first character sits in each word's high byte, which is the second byte in memory, so
    // stored "BA" becomes "AB". With an odd length the last byte stays where it is.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) std::swap(text[i], text[i + 1]);
    return text;
}

bool identifyPassesIntegrity(Bytes sector) {
    return sector[510] == 0xA5 && sectorChecksumOk(sector);
}

std::optional<std::uint16_t> rotationRate(std::uint16_t word217) {
    // 1 (solid state) passes through unchanged; 0, 2–0x0400 and 0xFFFF give nullopt.
    if (word217 == 1 || (word217 >= 0x0401 && word217 <= 0xFFFE)) return word217;
    return std::nullopt;
}

AtaIdentity decodeAtaIdentity(Bytes sector) {
    auto w = [&](std::size_t n) { return identifyWord(sector, n); };
    AtaIdentity identity;
    identity.serial = printableTrimmed(identifyTextBytes(sector, 10, 20));
    identity.firmware = printableTrimmed(identifyTextBytes(sector, 23, 8));
    identity.model = printableTrimmed(identifyTextBytes(sector, 27, 40));
    // Without the mark the word group carries no valid bits, so the flag keeps its default of
    // false.
    if (validityMark(w(83))) identity.smartSupported = (w(82) & 1) != 0;
    if (validityMark(w(87))) identity.smartEnabled = (w(85) & 1) != 0;
    identity.rotationRate = rotationRate(w(217));
    return identity;
}

}  // namespace kelvane::protocol
