#pragma once
// The IDENTIFY DEVICE sector: 256 little-endian words. What every reader of it needs — a word,
// the text fields (two characters per word, the first in the high byte), the integrity test and
// the few facts the platform names a drive by — decoded once, here. The drive readers render
// the full sector for display on top of these.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "protocol/bytes.h"
#include "protocol/sector.h"

namespace kelvane::protocol {

inline std::uint16_t identifyWord(Bytes sector, std::size_t n) {
    return le16(sector, 2 * n);
}

// The bytes of a text field of `length` bytes starting at word firstWord, each word's two bytes
// put in reading order. Nothing else is changed: padding and odd bytes are the caller's to judge.
std::string identifyTextBytes(Bytes sector, std::size_t firstWord, std::size_t length);

// The test an IDENTIFY sector must pass before it is used: byte 510 is the signature 0xA5 and
// the sector's checksum holds.
bool identifyPassesIntegrity(Bytes sector);

// Word 217, the nominal media rotation rate: 1 for solid state, 0x0401–0xFFFE revolutions per
// minute; anything else says nothing.
std::optional<std::uint16_t> rotationRate(std::uint16_t word217);

struct AtaIdentity {
    std::string model;                          // words 27–46
    std::string serial;                         // words 10–19
    std::string firmware;                       // words 23–26
    std::optional<std::uint32_t> rotationRate;  // word 217: 1 = solid state, else revolutions per minute
    bool smartSupported = false;                // word 82 bit 0
    bool smartEnabled = false;                  // word 85 bit 0
};

// The facts the platform describes a drive by; the text fields in printable ASCII (anything
// else a blank), trimmed. The sector holds at least 512 bytes.
AtaIdentity decodeAtaIdentity(Bytes sector);

}  // namespace kelvane::protocol
