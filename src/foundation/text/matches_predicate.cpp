/*
 * Builds a whole-text regex predicate. With the d option set, diacritics are stripped from both
 * the pattern and each tested text, and case is left to ICU's case-insensitive flag.
 */
#include "foundation/text/matches_predicate.h"

#include "foundation/text/compare.h"

namespace kelvane::text {

namespace {

Regex compilePredicate(std::string_view pattern, MatchesOptions options) {
    const RegexOption flags = options.caseInsensitive ? RegexOption::CaseInsensitive : RegexOption::None;
    // The pattern must be stripped the same way evaluate strips the text, or an accented letter in
    // the pattern could never match.
    if (options.diacriticInsensitive) return Regex(removeDiacritics(pattern), flags);
    return Regex(pattern, flags);
}

}  // namespace

MatchesPredicate::MatchesPredicate(std::string_view pattern, MatchesOptions options)
    : options_(options), regex_(compilePredicate(pattern, options)) {}

bool MatchesPredicate::evaluate(std::string_view text) const {
    // A pattern that did not compile matches nothing.
    if (!regex_.ok()) return false;
    if (options_.diacriticInsensitive) return regex_.matchesWhole(removeDiacritics(text));
    return regex_.matchesWhole(text);
}

bool matchesIgnoringCaseAndDiacritics(std::string_view pattern, std::string_view text) {
    return MatchesPredicate(pattern, MatchesOptions{true, true}).evaluate(text);
}

}  // namespace kelvane::text
