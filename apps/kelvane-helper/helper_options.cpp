#include "helper_options.h"

#include <cstdlib>
#include <string_view>

namespace kelvane::helperapp {

const char* helperUsage() {
    return "usage: kelvane-helper [--platform sim|linux] [--desktop sim|dbus] [--machine FIXTURE]\n"
           "                      [--root DIR] [--run-for SECONDS]\n"
           "  --desktop dbus serves the helper on the system bus (the default with --platform linux);\n"
           "  DBUS_SYSTEM_BUS_ADDRESS chooses another bus\n";
}

namespace {

std::optional<double> parseSeconds(const std::string& text) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= 0) || v > 1e9) return std::nullopt;
    return v;
}

}  // namespace

ParsedOptions parseHelperOptions(int argc, char** argv) {
    HelperOptions o;
    o.root = "kelvane-helper-root";
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        o.root = std::filesystem::path(state) / "kelvane/helper-root";
    else if (const char* home = std::getenv("HOME"); home && *home)
        o.root = std::filesystem::path(home) / ".local/state/kelvane/helper-root";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") return {std::nullopt, "", true};
        if (arg == "--platform") {
            auto v = value();
            if (v == "sim")
                o.world = HelperOptions::World::Sim;
            else if (v == "linux")
                o.world = HelperOptions::World::Linux;
            else
                return {std::nullopt, "--platform must be sim or linux"};
        } else if (arg == "--desktop") {
            auto v = value();
            if (v == "sim")
                o.desktop = HelperOptions::Desktop::Sim;
            else if (v == "dbus")
                o.desktop = HelperOptions::Desktop::Dbus;
            else
                return {std::nullopt, "--desktop must be sim or dbus"};
        } else if (arg == "--machine") {
            auto v = value();
            if (!v) return {std::nullopt, "--machine needs a fixture file"};
            o.machine = *v;
        } else if (arg == "--root") {
            auto v = value();
            if (!v) return {std::nullopt, "--root needs a folder"};
            o.root = *v;
        } else if (arg == "--run-for") {
            auto v = value();
            auto seconds = v ? parseSeconds(*v) : std::nullopt;
            if (!seconds) return {std::nullopt, "--run-for needs a number of seconds"};
            o.runForSeconds = seconds;
        } else {
            return {std::nullopt, "unknown option '" + std::string(arg) + "'"};
        }
    }
    return {o, "", false};
}

}  // namespace kelvane::helperapp
