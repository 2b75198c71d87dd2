/*
 * Turns kelvane-app's arguments into AppOptions. Each known option takes the next argument as its
 * value through a setter from a table, arguments not starting with "--" are kept as links, and
 * anything else ends the parse with a reason. The grab settings collect in a local GrabRequest
 * that joins the options only when --grab was given.
 */
#include "app_options.h"

#include <cstdlib>
#include <functional>
#include <map>

namespace kelvane::appkit {

namespace {

// Whole-string base-10 parse: "12abc" stops strtol at 'a', so *end is not the terminator and the
// text is refused. The range is inclusive, so with 200..8000 both 200 and 8000 pass and 8001
// fails.
std::optional<int> number(const std::string& text, int low, int high) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

// Splits at the first 'x'. "1040x760" gives 1040 and 760, while "1040x760x5" leaves "760x5" as the
// height and fails, as does "100x760" for being under 200. On failure grab keeps its earlier size.
bool parseSize(const std::string& text, GrabRequest& grab) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    auto width = number(text.substr(0, x), 200, 8000), height = number(text.substr(x + 1), 200, 8000);
    if (!width || !height) return false;
    grab.width = *width;
    grab.height = *height;
    return true;
}

}  // namespace

std::optional<AppOptions> parseOptions(int argc, char** argv, std::string& problem) {
    AppOptions options;
    GrabRequest grab;
    bool grabbing = false;
    using Setter = std::function<bool(const std::string&)>;
    // A setter returns false to refuse its value: --settings and --grab refuse an empty one, while
    // --history-folder and --agent-defaults accept it and so keep their default.
    const std::map<std::string, Setter> valued{
        {"--history-folder", [&](const std::string& v) { return options.historyFolder = v, true; }},
        {"--agent-defaults", [&](const std::string& v) { return options.agentDefaults = v, true; }},
        {"--settings", [&](const std::string& v) { return options.settings = v, !v.empty(); }},
        {"--grab", [&](const std::string& v) { return grabbing = true, grab.file = v, !v.empty(); }},
        {"--select", [&](const std::string& v) { return grab.drive = v, true; }},
        {"--tab", [&](const std::string& v) { return grab.tab = v, true; }},
        {"--size", [&](const std::string& v) { return parseSize(v, grab); }},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        if (argument.rfind("--", 0) != 0) {  // a link handed over by the desktop
            options.links.push_back(argument);
            continue;
        }
        const auto setter = valued.find(argument);
        if (setter == valued.end()) {
            problem = "unknown option '" + argument + "'";
            return std::nullopt;
        }
        // The value is the next argument whatever it looks like, so "--tab --help" sets the tab to
        // "--help". A repeated option keeps its last value.
        if (i + 1 >= argc || !setter->second(argv[++i])) {
            problem = argument + " needs a valid value";
            return std::nullopt;
        }
    }
    // --select, --tab and --size given without --grab are parsed and then dropped.
    if (grabbing) options.grab = grab;
    return options;
}

std::string usage() {
    return "usage: kelvane-app [OPTIONS]\n"
           "  --history-folder DIR   the agent's SMART history files (default: this user's)\n"
           "  --agent-defaults FILE  the agent's settings, read for a pending update check\n"
           "  --settings FILE        the window's own settings (default ~/.config/kelvane/kelvane-app.conf)\n"
           "  --grab FILE.png        save a picture of the window once the drives are shown, then quit\n"
           "  --select DISK          with --grab: the drive to select (a BSD name such as disk3)\n"
           "  --tab NAME             with --grab: Overview, Attributes, History or Self-tests\n"
           "  --size WxH             with --grab: the window's size (default 1040x760)\n";
}

}  // namespace kelvane::appkit
