#pragma once
// String comparison with Foundation's search options: case-insensitive
// (caseInsensitiveCompare:, NSCaseInsensitiveSearch), diacritic-insensitive
// (NSDiacriticInsensitiveSearch) and numeric (NSNumericSearch: "10.11" after "10.9").
//
// How it works, and why not an ICU Collator at primary strength: both sides are brought to
// NFD (so canonically equivalent texts are equal, as Foundation's non-literal compare treats
// them), combining marks (general category Mn) are dropped when diacritics are ignored, full
// Unicode case folding is applied when case is ignored ("ß" equals "SS"), and the results are
// compared code point by code point. That is deterministic, locale-free and exactly "ignore
// case" / "ignore diacritics". A primary-strength collator ignores more than that (it also
// equates some letters that are not diacritic variants, makes control characters ignorable,
// depends on the locale's tailoring) and orders by a language's alphabet instead of by code
// point, none of which these comparisons want.

#include <compare>
#include <string>
#include <string_view>

namespace kelvane::text {

struct CompareOptions {
    bool caseInsensitive = false;
    bool diacriticInsensitive = false;
    bool numeric = false;  // runs of decimal digits compare by their value
};

// Three-way comparison of two UTF-8 texts under the options.
std::weak_ordering compare(std::string_view a, std::string_view b, CompareOptions options);

std::weak_ordering caseInsensitiveCompare(std::string_view a, std::string_view b);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool equalsIgnoringCaseAndDiacritics(std::string_view a, std::string_view b);

// The comparison key the options produce (NFD, marks dropped, case folded), as UTF-8: two texts
// compare equal without the numeric option exactly when their keys are equal.
std::string foldForComparison(std::string_view text, CompareOptions options);

// NFD, combining marks (Mn) removed, recomposed to NFC: "Crème Brûlée" -> "Creme Brulee".
std::string removeDiacritics(std::string_view text);

}  // namespace kelvane::text
