/*
 * Builds a random UUID string from sixteen bytes drawn from a per-thread 64-bit Mersenne Twister,
 * seeded once per thread from std::random_device. It forces the version and variant bits, then
 * prints upper-case hex with a dash before bytes 4, 6, 8 and 10.
 */
#include "foundation/text/uuid.h"

#include <array>
#include <cstdio>
#include <random>

namespace kelvane::text {

std::string newUuidString() {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::array<unsigned char, 16> bytes;
    for (size_t i = 0; i < bytes.size(); i += 8) {
        auto word = generator();
        // Each 64-bit draw fills eight bytes, least significant first, so two draws fill all
        // sixteen.
        for (size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string text;
    char hex[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        text += hex;
    }
    return text;
}

}  // namespace kelvane::text
