#pragma once
// The predicate "SELF MATCHES[cd] 'pattern'": the whole text must match an ICU regular
// expression, ignoring case and diacritics (NSPredicate's MATCHES with the c and d options).
//
// Case is ignored by ICU's case-insensitive matching. Diacritics are ignored by taking them
// off both sides before matching (NFD, drop combining marks, back to NFC; see compare.h), so
// "Crème" matches 'creme' and 'CRÈME' alike. Removing marks never touches regex syntax: no
// metacharacter is a combining mark.

#include <string>
#include <string_view>

#include "foundation/text/regex.h"

namespace kelvane::text {

struct MatchesOptions {
    bool caseInsensitive = false;       // [c]
    bool diacriticInsensitive = false;  // [d]
};

class MatchesPredicate {
  public:
    explicit MatchesPredicate(std::string_view pattern, MatchesOptions options = {true, true});

    // False for a pattern that does not compile (the predicate then matches nothing).
    bool ok() const { return regex_.ok(); }
    const std::string& error() const { return regex_.error(); }

    bool evaluate(std::string_view text) const;

  private:
    MatchesOptions options_;
    Regex regex_;
};

// One-off form: compiles the pattern for this call only.
bool matchesIgnoringCaseAndDiacritics(std::string_view pattern, std::string_view text);

}  // namespace kelvane::text
