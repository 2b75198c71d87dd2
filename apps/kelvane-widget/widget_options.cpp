/*
 * Parses the widget program's command line into WidgetOptions. An optional leading render word
 * switches to picture mode; every later argument must be one of the four options followed by its
 * value, which applyOption stores or rejects. combinationProblem then checks that the options fit
 * the chosen mode. Help stops parsing at once, and the first problem found ends parsing with its
 * message.
 */
#include "widget_options.h"

#include <charconv>
#include <string_view>

namespace kelvane::widgetapp {

namespace {

constexpr double kLargestScale = 8;

std::optional<double> scaleFrom(std::string_view text) {
    double value = 0;
    // The whole text must parse as a number: "2x" stops before the x and is refused, as are 0,
    // negatives, NaN (which fails value > 0) and anything above 8, so 8 is accepted and 8.5 is
    // not.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value > 0) || value > kLargestScale)
        return std::nullopt;
    return value;
}

// Takes one option and its value; what is wrong with the value, or nothing.
std::optional<std::string> applyOption(WidgetOptions& options, std::string_view option,
                                       const std::string& value) {
    if (option == "--family") {
        options.family = widget::familyNamed(value);
        if (!options.family) return "unknown family: " + value + " (small, medium or large)";
    } else if (option == "--data") {
        options.data = value;
    } else if (option == "--out") {
        options.out = value;
    } else if (auto scale = scaleFrom(value)) {
        options.scale = *scale;
    } else {
        return "--scale must be a number above 0 and at most 8: " + value;
    }
    return std::nullopt;
}

// What the options lack or hold that does not fit together with rendering or showing.
std::optional<std::string> combinationProblem(const WidgetOptions& options) {
    if (options.render && !options.family) return "render needs --family";
    if (options.render && options.out.empty()) return "render needs --out FILE.png or FILE.svg";
    if (!options.render && !options.out.empty()) return "--out belongs to render";
    return std::nullopt;
}

}  // namespace

const char* widgetUsage() {
    return "usage: kelvane-widget [--family small|medium|large] [--data FILE]\n"
           "       kelvane-widget render --family small|medium|large [--data FILE] --out FILE.png|FILE.svg "
           "[--scale N]\n";
}

ParsedWidgetOptions parseWidgetOptions(int argc, char** argv) {
    WidgetOptions options;
    int i = 1;
    // render is recognised only as the first argument; anywhere later it is an unknown argument.
    if (i < argc && std::string_view(argv[i]) == "render") {
        options.render = true;
        ++i;
    }
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Help is answered even when required options are missing, because the combination check
        // only runs after the loop.
        if (arg == "--help" || arg == "-h") return {std::nullopt, "", true};
        const bool takesValue = arg == "--family" || arg == "--data" || arg == "--out" || arg == "--scale";
        if (!takesValue) return {std::nullopt, "unknown argument: " + std::string(arg), false};
        if (i + 1 >= argc) return {std::nullopt, std::string(arg) + " needs a value", false};
        const std::string value = argv[++i];
        if (auto problem = applyOption(options, arg, value))
            return {std::nullopt, std::move(*problem), false};
    }
    if (auto problem = combinationProblem(options)) return {std::nullopt, std::move(*problem), false};
    return {options, "", false};
}

}  // namespace kelvane::widgetapp
