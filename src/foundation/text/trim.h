#pragma once
// Character sets for trimming, as Foundation's NSCharacterSet defines them, and trimming by
// them (stringByTrimmingCharactersInSet:). Trimming works on code points of UTF-8 text and
// returns a view into the text it was given.

#include <string>
#include <string_view>

namespace kelvane::text {

class CharacterSet {
  public:
    // whitespaceCharacterSet: Unicode general category Zs (space separators: U+0020, U+00A0,
    // U+2000..U+200A, U+3000, ...) and CHARACTER TABULATION U+0009. No line breaks.
    static const CharacterSet& whitespace();
    // whitespaceAndNewlineCharacterSet: general categories Zs, Zl, Zp, the controls
    // U+0009..U+000D, and NEXT LINE U+0085.
    static const CharacterSet& whitespaceAndNewlines();
    // Exactly the code points of `utf8Characters` (for example the four characters
    // double quote, "{", space and line feed).
    static CharacterSet of(std::string_view utf8Characters);

    bool contains(char32_t c) const;

  private:
    enum class Kind { Whitespace, WhitespaceAndNewlines, Explicit };
    explicit CharacterSet(Kind kind) : kind_(kind) {}
    Kind kind_;
    std::u32string explicit_;
};

// Removes the characters of `set` from both ends. An invalid UTF-8 sequence is never in a set,
// so trimming stops at it.
std::string_view trim(std::string_view text, const CharacterSet& set);
std::string_view trimStart(std::string_view text, const CharacterSet& set);
std::string_view trimEnd(std::string_view text, const CharacterSet& set);

// Shorthands for the two Foundation sets.
std::string_view trimWhitespace(std::string_view text);
std::string_view trimWhitespaceAndNewlines(std::string_view text);

}  // namespace kelvane::text
