#include "agent/smart_history_file_name.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kelvane::agent {

namespace {

constexpr char kReplacement = '-';
constexpr std::size_t kHashSuffixBytes = 9;  // "-" and eight hex digits

bool unusableCharacter(UChar32 c) {
    if (c < 0 || c == '/') return true;  // c < 0: a byte sequence that is not UTF-8
    const auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// FNV-1a: small, and the same in every build, so a drive keeps its file across updates.
std::uint32_t stableHash(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (char character : text) {
        hash ^= static_cast<unsigned char>(character);
        hash *= 16777619u;
    }
    return hash;
}

std::string replaceUnusable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (unusableCharacter(c))
            out += kReplacement;
        else
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

// The longest start of `text` (valid UTF-8) of at most maxBytes that ends between characters.
std::string_view utf8Head(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string hashSuffix(std::string_view text) {
    char suffix[kHashSuffixBytes + 1];
    std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(stableHash(text)));
    return suffix;
}

// Four hex digits are enough to tell apart the few drives that share one identity, and keep
// the serial part short enough for the report, which takes serial parts of up to 20 characters.
std::string driveSuffix(std::string_view physicalKey) {
    char suffix[6];
    std::snprintf(suffix, sizeof suffix, "-%04X", static_cast<unsigned>(stableHash(physicalKey) & 0xFFFF));
    return suffix;
}

}  // namespace

std::string usableInFileName(std::string_view text, std::size_t maxBytes) {
    std::string usable = replaceUnusable(text);
    if (usable.size() <= maxBytes) return usable;
    return std::string(utf8Head(usable, maxBytes - kHashSuffixBytes)) + hashSuffix(text);
}

std::string historyFileName(std::string_view model, std::string_view serial) {
    return "SMARTdata_" + usableInFileName(model, kHistoryModelBytes) + "_" +
           usableInFileName(serial, kHistorySerialBytes) + ".csv";
}

std::string historyFileName(std::string_view model, std::string_view serial, std::string_view physicalKey) {
    return "SMARTdata_" + usableInFileName(model, kHistoryModelBytes) + "_" +
           usableInFileName(serial, kHistorySerialBytes) + driveSuffix(physicalKey) + ".csv";
}

}  // namespace kelvane::agent
