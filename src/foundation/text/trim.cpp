/*
 * Trims code points from either end of UTF-8 text and returns a view into the caller's text, not a
 * copy. A CharacterSet is either one of two fixed kinds, classified on each call through ICU
 * general categories, or an explicit list of code points decoded from UTF-8. The trimming loops
 * ask only contains(). trimStart decodes forwards one code point at a time, trimEnd steps back to
 * each character's first byte and decodes it forwards again, and trim runs the start pass before
 * the end pass.
 */
#include "foundation/text/trim.h"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kelvane::text {

const CharacterSet& CharacterSet::whitespace() {
    // A function-local static is built once on first use and shared, so the returned reference
    // stays valid for the program's life.
    static const CharacterSet set(Kind::Whitespace);
    return set;
}

const CharacterSet& CharacterSet::whitespaceAndNewlines() {
    static const CharacterSet set(Kind::WhitespaceAndNewlines);
    return set;
}

CharacterSet CharacterSet::of(std::string_view utf8Characters) {
    CharacterSet set(Kind::Explicit);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8Characters.data());
    const auto length = static_cast<std::int32_t>(utf8Characters.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT moves i past a malformed sequence too, so the loop always progresses. Such a
        // sequence gives a negative c and is dropped, so "a\xFFb" yields the set {a, b}.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0) set.explicit_.push_back(static_cast<char32_t>(c));
    }
    return set;
}

bool CharacterSet::contains(char32_t c) const {
    switch (kind_) {
        case Kind::Whitespace:
            // Tab is listed by hand because its general category is a control, not Zs. Line feed
            // and the other controls stay out.
            return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
        case Kind::WhitespaceAndNewlines: {
            // U+0009..U+000D and U+0085 are controls, which no separator category covers, so they
            // are checked by number first.
            if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
            const auto type = u_charType(static_cast<UChar32>(c));
            return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
        }
        case Kind::Explicit:
            // Linear search of the decoded list. An empty set contains nothing, so trimming
            // returns the text unchanged.
            return explicit_.find(c) != std::u32string::npos;
    }
    return false;
}

std::string_view trimStart(std::string_view text, const CharacterSet& set) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        // Decoding into a scratch index moves i only after the character proves trimmable, so on a
        // stop i points at the first kept byte.
        std::int32_t next = i;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !set.contains(static_cast<char32_t>(c))) break;
        i = next;
    }
    // Example: "\t a" with whitespace. Tab and space pass, and 'a' stops the loop at i = 2, giving
    // "a".
    return text.substr(static_cast<std::size_t>(i));
}

std::string_view trimEnd(std::string_view text, const CharacterSet& set) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t end = static_cast<std::int32_t>(text.size());
    while (end > 0) {
        // Back to the start of the last character, then read it forwards: a malformed tail reads
        // as an error or ends short of `end`, and stops the trim.
        std::int32_t previous = end;
        U8_BACK_1(bytes, 0, previous);
        std::int32_t next = previous;
        UChar32 c;
        U8_NEXT(bytes, next, end, c);
        if (c < 0 || next != end || !set.contains(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim(std::string_view text, const CharacterSet& set) {
    // When the text is made wholly of set characters, the start pass leaves an empty view and the
    // end loop does nothing.
    return trimEnd(trimStart(text, set), set);
}

std::string_view trimWhitespace(std::string_view text) {
    return trim(text, CharacterSet::whitespace());
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
    return trim(text, CharacterSet::whitespaceAndNewlines());
}

}  // namespace kelvane::text
