/*
 * Turns each text into a comparison key with ICU: decoded, brought to NFD, stripped of non-spacing
 * marks and case folded as the options say, then stored as one char32_t per code point. compare
 * orders two keys code point by code point, or with the numeric option walks both keys together
 * and weighs each pair of digit runs by value. The equality helpers and foldForComparison are
 * built on the same key, and removeDiacritics uses the mark stripping on its own before
 * recomposing to NFC.
 */
#include "foundation/text/compare.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "foundation/text/icu_text.h"

namespace kelvane::text {

namespace {

const icu::Normalizer2& nfd() {
    UErrorCode status = U_ZERO_ERROR;
    // A function-local static, so ICU is asked for the normaliser once, on the first call from any
    // thread.
    static const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
    return *instance;
}

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    return *instance;
}

// Walks by code point: char32At and U16_LENGTH step over both halves of a surrogate pair. NFD "e"
// followed by U+0301 keeps only the "e", since U+0301 is Mn.
icu::UnicodeString dropNonspacingMarks(const icu::UnicodeString& s) {
    icu::UnicodeString out;
    for (std::int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

// The comparison form of a text: NFD, optionally without marks, optionally case folded.
// Folding can un-normalise (a folded character may decompose further), so NFD runs again.
std::u32string fold(std::string_view text, CompareOptions options) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString s = nfd().normalize(detail::toUnicode(text), status);
    if (options.diacriticInsensitive) s = dropNonspacingMarks(s);
    if (options.caseInsensitive) {
        // Full folding can change length: "ß" becomes "ss", so "Straße" and "STRASSE" get the same
        // key.
        s.foldCase(U_FOLD_CASE_DEFAULT);
        status = U_ZERO_ERROR;
        s = nfd().normalize(s, status);
        // Marks brought out by the second decomposition are dropped too, so the key stays free of
        // them.
        if (options.diacriticInsensitive) s = dropNonspacingMarks(s);
    }
    std::u32string out;
    // The UTF-16 length is at least the number of code points, so this reserve is never too small.
    out.reserve(static_cast<std::size_t>(s.length()));
    for (std::int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        out.push_back(static_cast<char32_t>(c));
        i += U16_LENGTH(c);
    }
    return out;
}

int digitValue(char32_t c) {
    // Any Nd digit counts, whatever its script: U+0663 has value 3 and compares by value against
    // an ASCII "3".
    return u_charDigitValue(static_cast<UChar32>(c));
}  // -1 when not Nd

bool isDigit(char32_t c) {
    return digitValue(c) >= 0;
}

std::weak_ordering orderOf(auto x, auto y) {
    if (x == y) return std::weak_ordering::equivalent;
    return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
}

// A run of digits: where its value starts (past leading zeros, keeping a last zero) and where
// the run ends.
struct DigitRun {
    std::size_t significant;
    std::size_t end;
};

// "0070" from 0 gives end 4 and significant 2, so its value text is "70"; "000" stops at its last
// zero, giving a one-digit value of 0.
DigitRun digitRunAt(const std::u32string& text, std::size_t start) {
    std::size_t end = start;
    while (end < text.size() && isDigit(text[end])) ++end;
    std::size_t significant = start;
    while (significant + 1 < end && digitValue(text[significant]) == 0) ++significant;
    return {significant, end};
}

// Two runs of digits by value: a longer run is larger, equal lengths compare digit by digit.
std::weak_ordering compareDigitRuns(const std::u32string& a, DigitRun ra, const std::u32string& b,
                                    DigitRun rb) {
    // Leading zeros are already skipped, so a longer value is larger: "10" beats "9"; "007" and
    // "7" are both one digit long and compare equal.
    const std::size_t length = ra.end - ra.significant;
    if (length != rb.end - rb.significant) return orderOf(length, rb.end - rb.significant);
    for (std::size_t k = 0; k < length; ++k) {
        const auto order = orderOf(digitValue(a[ra.significant + k]), digitValue(b[rb.significant + k]));
        if (order != std::weak_ordering::equivalent) return order;
    }
    return std::weak_ordering::equivalent;
}

std::weak_ordering compareNumeric(const std::u32string& a, const std::u32string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // Only a digit facing a digit starts a run comparison; a digit facing a letter falls to
        // the plain code point comparison below.
        if (isDigit(a[i]) && isDigit(b[j])) {
            const DigitRun ra = digitRunAt(a, i);
            const DigitRun rb = digitRunAt(b, j);
            const auto order = compareDigitRuns(a, ra, b, rb);
            if (order != std::weak_ordering::equivalent) return order;
            // Runs of unequal length but equal value end at different places, so the two positions
            // move apart here.
            i = ra.end;
            j = rb.end;
            continue;
        }
        if (a[i] != b[j]) return orderOf(a[i], b[j]);
        ++i;
        ++j;
    }
    // Whichever key has code points left is greater: "a" comes before "a1", and keys used up
    // together are equivalent.
    return orderOf(a.size() - i, b.size() - j);
}

}  // namespace

std::weak_ordering compare(std::string_view a, std::string_view b, CompareOptions options) {
    const std::u32string fa = fold(a, options);
    const std::u32string fb = fold(b, options);
    if (options.numeric) return compareNumeric(fa, fb);
    // Without the numeric option, u32string compare orders by code point value, not by any
    // language's alphabet.
    const int c = fa.compare(fb);
    if (c < 0) return std::weak_ordering::less;
    if (c > 0) return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

std::weak_ordering caseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compare(a, b, CompareOptions{.caseInsensitive = true});
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return caseInsensitiveCompare(a, b) == std::weak_ordering::equivalent;
}

bool equalsIgnoringCaseAndDiacritics(std::string_view a, std::string_view b) {
    return compare(a, b, CompareOptions{.caseInsensitive = true, .diacriticInsensitive = true}) ==
           std::weak_ordering::equivalent;
}

// The key is rebuilt as a UnicodeString one code point at a time to get UTF-8 back.
std::string foldForComparison(std::string_view text, CompareOptions options) {
    const std::u32string folded = fold(text, options);
    icu::UnicodeString s;
    for (char32_t c : folded) s.append(static_cast<UChar32>(c));
    return detail::toUtf8(s);
}

std::string removeDiacritics(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString decomposed = nfd().normalize(detail::toUnicode(text), status);
    status = U_ZERO_ERROR;
    // Only Mn marks go; NFC then recomposes whatever sequences remain into precomposed characters.
    return detail::toUtf8(nfc().normalize(dropNonspacingMarks(decomposed), status));
}

}  // namespace kelvane::text
