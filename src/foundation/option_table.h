#pragma once
// A program's command line read against a table of its options: each option is a flag, or
// takes the next word as its value and says what is wrong with it. A program lists its options
// once, with what each needs, instead of spelling out a chain of comparisons.

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane::options {

// What is wrong with an option's value, or nothing when the option took it.
using Problem = std::optional<std::string>;

template <typename Options>
struct OptionRule {
    std::string_view name;  // "--root"
    // Empty for a flag; otherwise what the value is, for the error when it is missing
    // ("a folder": "--root needs a folder").
    std::string_view needs;
    Problem (*apply)(Options& options, const std::string& value);
};

enum class Outcome { Parsed, Help, Mistake };

// Applies the rules to argv[1…] in order. "--help" or "-h" anywhere asks for help at once; an
// option the table does not name, a missing value or a value its rule refuses is a mistake,
// said in `problem`.
template <typename Options>
Outcome applyOptionRules(int argc, char** argv, std::span<const OptionRule<Options>> rules, Options& options,
                         std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") return Outcome::Help;
        const OptionRule<Options>* rule = nullptr;
        for (const auto& candidate : rules)
            if (candidate.name == arg) rule = &candidate;
        if (!rule) {
            problem = "unknown option '" + std::string(arg) + "'";
            return Outcome::Mistake;
        }
        std::string value;
        if (!rule->needs.empty()) {
            if (i + 1 >= argc) {
                problem = std::string(arg) + " needs " + std::string(rule->needs);
                return Outcome::Mistake;
            }
            value = argv[++i];
        }
        if (auto refused = rule->apply(options, value)) {
            problem = std::move(*refused);
            return Outcome::Mistake;
        }
    }
    return Outcome::Parsed;
}

// The two plainest rules' actions: a flag that sets a bool member, and an option whose value is
// taken as it is into a member ("--root DIR" into root). In a table:
//   {"--dump-typed", "", options::setFlag<&Options::dumpTyped>}
template <auto Member, typename Options>
Problem setFlag(Options& options, const std::string&) {
    options.*Member = true;
    return std::nullopt;
}

template <auto Member, typename Options>
Problem takeValue(Options& options, const std::string& value) {
    options.*Member = value;
    return std::nullopt;
}

// The usual refusal of a value outside a fixed set: "--platform must be sim or linux, not 'mac'".
inline std::string notOneOf(std::string_view option, std::string_view choices, const std::string& value) {
    return std::string(option) + " must be " + std::string(choices) + ", not '" + value + "'";
}

// A length of time in seconds as an option gives it: a decimal number, 0 up to a billion.
inline std::optional<double> secondsFrom(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= 0) || v > 1e9) return std::nullopt;
    return v;
}

}  // namespace kelvane::options
