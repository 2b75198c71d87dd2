/*
 * Wraps ICU's regex engine for UTF-8 callers. A Regex compiles its pattern once into const state
 * behind a shared pointer, and each query builds a fresh bounded RegexMatcher over a UTF-16 form
 * of the text. RegexSubject keeps both forms, so one conversion can serve many patterns. ICU
 * reports match positions as UTF-16 indexes, which are mapped to UTF-8 byte offsets before
 * substrings are cut. A failed compile leaves the compiled pattern null, and each query then gives
 * its empty result.
 */
#include "foundation/text/regex.h"

#include <unicode/regex.h>
#include <unicode/utypes.h>

#include "foundation/text/icu_text.h"

namespace kelvane::text {

// ---- RegexSubject -------------------------------------------------------------------------

struct RegexSubject::Impl {
    std::string utf8;
    icu::UnicodeString utf16;
};

RegexSubject::RegexSubject(std::string_view utf8) : impl_(std::make_unique<Impl>()) {
    impl_->utf8.assign(utf8);
    // Converted once here; find and wholeMatchOutcome reuse this UTF-16 form for every pattern.
    impl_->utf16 = detail::toUnicode(utf8);
}
RegexSubject::~RegexSubject() = default;
RegexSubject::RegexSubject(RegexSubject&&) noexcept = default;
RegexSubject& RegexSubject::operator=(RegexSubject&&) noexcept = default;
const std::string& RegexSubject::utf8() const {
    return impl_->utf8;
}

// ---- RegexMatch ---------------------------------------------------------------------------

std::optional<std::string> RegexMatch::group(std::size_t n) const {
    // Group 0 is the whole match; group n is stored at groups[n - 1], so n equal to groups.size()
    // is still valid.
    if (n == 0) return text;
    if (n > groups.size()) return std::nullopt;
    return groups[n - 1];
}

// ---- Regex --------------------------------------------------------------------------------

struct Regex::Impl {
    std::string pattern;
    RegexOption options = RegexOption::None;
    std::unique_ptr<icu::RegexPattern> compiled;  // null when the pattern did not compile
    std::string error;
};

namespace {

// Each RegexOption bit maps to one ICU flag, so combined options such as CaseInsensitive | Literal
// set both.
std::uint32_t icuFlags(RegexOption options) {
    std::uint32_t flags = 0;
    if (hasOption(options, RegexOption::CaseInsensitive)) flags |= UREGEX_CASE_INSENSITIVE;
    if (hasOption(options, RegexOption::DotMatchesAll)) flags |= UREGEX_DOTALL;
    if (hasOption(options, RegexOption::Multiline)) flags |= UREGEX_MULTILINE;
    if (hasOption(options, RegexOption::Literal)) flags |= UREGEX_LITERAL;
    return flags;
}

const std::string& emptyString() {
    static const std::string empty;
    return empty;
}

// A fresh matcher per call: ICU matchers keep match state and must not be shared. Every
// matcher carries the bounds, so no caller can forget them.
std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern,
                                               const icu::UnicodeString& text) {
    // Status is checked only after both limits are set, since ICU calls do nothing once status
    // already holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(text, status));
    if (U_FAILURE(status)) return nullptr;
    m->setTimeLimit(kRegexStepLimit, status);
    m->setStackLimit(kRegexBacktrackLimitBytes, status);
    if (U_FAILURE(status)) return nullptr;
    return m;
}

// `utf8` must be the text the matcher's UTF-16 input was made from, or the offsets are wrong. Each
// utf8OffsetOf call rescans from the start of the text.
RegexMatch makeMatch(icu::RegexMatcher& m, std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    RegexMatch out;
    out.begin = detail::utf8OffsetOf(utf8, m.start(status));
    out.end = detail::utf8OffsetOf(utf8, m.end(status));
    out.text = std::string(utf8.substr(out.begin, out.end - out.begin));
    const std::int32_t groups = m.groupCount();
    out.groups.reserve(static_cast<std::size_t>(groups));
    for (std::int32_t g = 1; g <= groups; ++g) {
        // Reset for each group, so one group's failure does not mark every later group as failed.
        status = U_ZERO_ERROR;
        const std::int32_t s = m.start(g, status);
        const std::int32_t e = m.end(g, status);
        // ICU gives -1 for a group that took no part in the match, which becomes nullopt rather
        // than an empty string.
        if (U_FAILURE(status) || s < 0 || e < 0) {
            out.groups.emplace_back(std::nullopt);
            continue;
        }
        const std::size_t b = detail::utf8OffsetOf(utf8, s);
        const std::size_t f = detail::utf8OffsetOf(utf8, e);
        out.groups.emplace_back(std::string(utf8.substr(b, f - b)));
    }
    return out;
}

}  // namespace

Regex::Regex() = default;

// The state is built locally and then stored in impl_. On a compile failure impl_ still holds the
// pattern, options and error, with compiled null, so ok() is false.
Regex::Regex(std::string_view pattern, RegexOption options) {
    auto impl = std::make_shared<Impl>();
    impl->pattern.assign(pattern);
    impl->options = options;
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(detail::toUnicode(pattern), icuFlags(options), parseError, status));
    if (U_FAILURE(status) || !compiled) {
        impl->error = std::string(u_errorName(status)) + " at line " + std::to_string(parseError.line) +
                      ", offset " + std::to_string(parseError.offset);
    } else {
        impl->compiled = std::move(compiled);
    }
    impl_ = std::move(impl);
}

Regex::~Regex() = default;
// Copies share the same compiled pattern through the shared pointer; nothing is recompiled.
Regex::Regex(const Regex&) = default;
Regex& Regex::operator=(const Regex&) = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

// False both for a default-constructed Regex, which has no impl_, and for a pattern that failed to
// compile.
bool Regex::ok() const {
    return impl_ && impl_->compiled;
}

const std::string& Regex::error() const {
    if (!impl_) return emptyString();
    return impl_->error;
}

const std::string& Regex::pattern() const {
    return impl_ ? impl_->pattern : emptyString();
}

RegexOption Regex::options() const {
    return impl_ ? impl_->options : RegexOption::None;
}

// Reads the group count from a throwaway matcher over empty text; gives 0 if that matcher cannot
// be made.
std::size_t Regex::groupCount() const {
    if (!ok()) return 0;
    auto m = makeMatcher(*impl_->compiled, icu::UnicodeString());
    return m ? static_cast<std::size_t>(m->groupCount()) : 0;
}

bool Regex::find(std::string_view text) const {
    if (!ok()) return false;
    return find(RegexSubject(text));
}

bool Regex::find(const RegexSubject& subject) const {
    if (!ok()) return false;
    auto m = makeMatcher(*impl_->compiled, subject.impl().utf16);
    if (!m) return false;
    UErrorCode status = U_ZERO_ERROR;
    // find(0, ...) searches from the start of the text; a limit overrun sets status and gives
    // false.
    const bool found = m->find(0, status);
    return U_SUCCESS(status) && found;
}

bool Regex::matchesWhole(std::string_view text) const {
    if (!ok()) return false;
    return matchesWhole(RegexSubject(text));
}

bool Regex::matchesWhole(const RegexSubject& subject) const {
    return wholeMatchOutcome(subject) == RegexOutcome::Match;
}

// This is the only query that tells ICU's time-out and stack-overflow errors apart from a miss.
// matches() requires the whole input to match, unlike find.
RegexOutcome Regex::wholeMatchOutcome(const RegexSubject& subject) const {
    if (!ok()) return RegexOutcome::NoMatch;
    auto m = makeMatcher(*impl_->compiled, subject.impl().utf16);
    if (!m) return RegexOutcome::NoMatch;
    UErrorCode status = U_ZERO_ERROR;
    const bool whole = m->matches(status);
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) return RegexOutcome::OverLimit;
    return U_SUCCESS(status) && whole ? RegexOutcome::Match : RegexOutcome::NoMatch;
}

std::size_t Regex::countMatches(std::string_view text) const {
    if (!ok()) return 0;
    // The UTF-16 text is a local declared before the matcher, so it outlives the matcher built on
    // it.
    const icu::UnicodeString utf16 = detail::toUnicode(text);
    auto m = makeMatcher(*impl_->compiled, utf16);
    if (!m) return 0;
    // A limit hit midway ends the loop, and the matches counted before it are returned.
    std::size_t count = 0;
    UErrorCode status = U_ZERO_ERROR;
    // RegexMatcher::find() steps past empty matches itself, so this always ends.
    while (m->find(status) && U_SUCCESS(status)) ++count;
    return count;
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    if (!ok()) return std::nullopt;
    const icu::UnicodeString utf16 = detail::toUnicode(text);
    auto m = makeMatcher(*impl_->compiled, utf16);
    if (!m) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The original UTF-8 text goes to makeMatch so positions can be mapped back into it.
    if (!m->find(0, status) || U_FAILURE(status)) return std::nullopt;
    return makeMatch(*m, text);
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
    std::vector<RegexMatch> out;
    if (!ok()) return out;
    const icu::UnicodeString utf16 = detail::toUnicode(text);
    auto m = makeMatcher(*impl_->compiled, utf16);
    if (!m) return out;
    // As in countMatches, a limit overrun partway ends the list with the matches found so far.
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status) && U_SUCCESS(status)) out.push_back(makeMatch(*m, text));
    return out;
}

}  // namespace kelvane::text
