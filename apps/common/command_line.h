#pragma once
// A program's command line from reading to the decision to run: the options read against the
// program's table, and the usual answers when it is not to run (--help, or a mistake).

#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "foundation/option_table.h"

namespace kelvane::apps {

template <typename Options>
struct ParsedOptions {
    std::optional<Options> options;
    std::string error;  // set when options is empty and no help was asked for
    bool help = false;
};

// Reads argv against the rules, starting from `defaults`.
template <typename Options>
ParsedOptions<Options> parseOptions(int argc, char** argv,
                                    std::span<const options::OptionRule<Options>> rules, Options defaults) {
    std::string problem;
    switch (options::applyOptionRules<Options>(argc, argv, rules, defaults, problem)) {
        case options::Outcome::Help:
            return {std::nullopt, "", true};
        case options::Outcome::Mistake:
            return {std::nullopt, problem};
        case options::Outcome::Parsed:
            break;
    }
    return {std::move(defaults), ""};
}

// One table of two: the options a program shares with others, then its own.
template <typename Rule, std::size_t Shared, std::size_t Own>
constexpr std::array<Rule, Shared + Own> joinedRules(const std::array<Rule, Shared>& shared,
                                                     const Rule (&own)[Own]) {
    std::array<Rule, Shared + Own> out{};
    for (std::size_t i = 0; i < Shared; ++i) out[i] = shared[i];
    for (std::size_t i = 0; i < Own; ++i) out[Shared + i] = own[i];
    return out;
}

// The exit status when the program is not to run: 0 after the usage on stdout for --help, 2
// after "PROGRAM: the mistake" and the usage on stderr; nothing when it is to run.
template <typename Options>
std::optional<int> exitStatusBeforeRun(const char* program, const ParsedOptions<Options>& parsed,
                                       const char* usage) {
    if (parsed.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "%s: %s\n%s", program, parsed.error.c_str(), usage);
        return 2;
    }
    return std::nullopt;
}

}  // namespace kelvane::apps
