#pragma once
// Regular expressions in ICU syntax, the syntax the system's patterns are written in
// (drivedb.h model patterns, version lines, history pages, file-name predicates).
//
// A Regex is compiled once and is then immutable: one object may be used from any number of
// threads at the same time. (ICU's compiled RegexPattern is immutable and shareable; its
// RegexMatcher is not, so every call below makes its own matcher and never keeps one.)
// Compiling never throws: a pattern that does not compile gives a Regex whose ok() is false,
// which matches nothing and says why in error().
//
// Every match is bounded: a pattern with nested repetition such as "(a+)+$" backtracks
// exponentially in the length of the text, and the patterns we match may come from a file any
// user can write. A match that runs past the bound below ends as no match (the bool and
// optional results) or as RegexOutcome::OverLimit (wholeMatchOutcome). ICU counts the bound in
// steps of its match engine, not in clock time, so the outcome does not depend on the machine.
//
// Text goes in and out as UTF-8. Invalid UTF-8 is read as U+FFFD, so it can never match a
// pattern character by accident. Offsets reported back are byte offsets into the UTF-8 text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::text {

enum class RegexOption : std::uint32_t {
    None = 0,
    CaseInsensitive = 1u << 0,  // UREGEX_CASE_INSENSITIVE, as "(?i)"
    DotMatchesAll = 1u << 1,    // UREGEX_DOTALL, as "(?s)"
    Multiline = 1u << 2,        // UREGEX_MULTILINE: ^ and $ at line ends, as "(?m)"
    Literal = 1u << 3,          // the pattern is plain text, no metacharacters
};
constexpr RegexOption operator|(RegexOption a, RegexOption b) {
    return static_cast<RegexOption>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool hasOption(RegexOption set, RegexOption o) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(o)) != 0;
}

// ICU's time limit, in its units of about ten thousand match-engine steps each (a few
// milliseconds). The most involved pattern of the real drive database takes far under one unit
// on any drive model; "(a+)+$" against forty letters would take days.
inline constexpr std::int32_t kRegexStepLimit = 10;
// ICU's limit on the backtracking memory of one match, in bytes.
inline constexpr std::int32_t kRegexBacktrackLimitBytes = 1 << 20;

enum class RegexOutcome { Match, NoMatch, OverLimit };

// A text converted once for matching: worth it when one text meets many patterns (a drive
// model tried against every entry of the drive database).
class RegexSubject {
  public:
    explicit RegexSubject(std::string_view utf8);
    ~RegexSubject();
    RegexSubject(RegexSubject&&) noexcept;
    RegexSubject& operator=(RegexSubject&&) noexcept;
    RegexSubject(const RegexSubject&) = delete;
    RegexSubject& operator=(const RegexSubject&) = delete;

    const std::string& utf8() const;

    struct Impl;
    const Impl& impl() const { return *impl_; }

  private:
    std::unique_ptr<Impl> impl_;
};

struct RegexMatch {
    std::size_t begin = 0;  // byte offsets of the whole match in the UTF-8 text
    std::size_t end = 0;
    std::string text;  // the whole match
    // Capture groups 1..n (index 0 is group 1); nullopt for a group that took no part.
    std::vector<std::optional<std::string>> groups;

    // Group n (1-based); nullopt when it did not take part or does not exist.
    std::optional<std::string> group(std::size_t n) const;
};

class Regex {
  public:
    // An empty Regex: not ok(), matches nothing.
    Regex();
    explicit Regex(std::string_view pattern, RegexOption options = RegexOption::None);
    ~Regex();
    Regex(const Regex&);
    Regex& operator=(const Regex&);
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool ok() const;
    // Why the pattern did not compile (ICU's error name and the position); empty when ok().
    const std::string& error() const;
    const std::string& pattern() const;
    RegexOption options() const;
    // Number of capture groups of the pattern (0 when not ok()).
    std::size_t groupCount() const;

    // True when the pattern matches some part of the text (NSRegularExpression's
    // firstMatchInString / numberOfMatchesInString > 0).
    bool find(std::string_view text) const;
    bool find(const RegexSubject& subject) const;

    // True when the pattern matches the whole text, as if written "^(?:pattern)$" (an
    // alternation must cover the whole text in one of its branches).
    bool matchesWhole(std::string_view text) const;
    bool matchesWhole(const RegexSubject& subject) const;
    // matchesWhole that tells a match stopped at the bound apart from a plain miss.
    RegexOutcome wholeMatchOutcome(const RegexSubject& subject) const;

    // Number of non-overlapping matches in the whole text.
    std::size_t countMatches(std::string_view text) const;

    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    std::vector<RegexMatch> allMatches(std::string_view text) const;

    struct Impl;

  private:
    std::shared_ptr<const Impl> impl_;
};

}  // namespace kelvane::text
