/*
 * Moves text between UTF-8 and ICU's UTF-16 strings, and maps a UTF-16 index back to a byte offset
 * in the UTF-8 source.
 */
#include "foundation/text/icu_text.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace kelvane::text::detail {

icu::UnicodeString toUnicode(std::string_view utf8) {
    // fromUTF8 takes an int32_t length; text beyond 2 GiB is not something this project reads.
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::size_t utf8OffsetOf(std::string_view utf8, std::int32_t index16) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t i = 0;
    std::int32_t units = 0;
    while (i < length && units < index16) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT sets c negative for an invalid sequence, which counts as one unit like its
        // U+FFFD; for example, "éa" with index16 1 stops at byte 2.
        units += (c < 0) ? 1 : U16_LENGTH(c);
    }
    return static_cast<std::size_t>(i);
}

}  // namespace kelvane::text::detail
