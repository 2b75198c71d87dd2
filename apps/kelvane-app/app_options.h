#pragma once
// kelvane-app's command line.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::appkit {

// A picture of the window, taken once the agent's drives are shown (or it is known missing).
struct GrabRequest {
    std::filesystem::path file;  // PNG
    std::string drive;           // BSD name of the drive to select; "" keeps the first
    std::string tab;             // "Overview", "Attributes", "History", "Self-tests"
    int width = 1040, height = 760;
};

struct AppOptions {
    bool help = false;
    std::filesystem::path historyFolder;  // "" for the agent's folder of this user
    std::filesystem::path agentDefaults;  // "" for the agent's settings file of this user
    std::filesystem::path settings;       // "" for ~/.config/kelvane/kelvane-app.conf
    std::optional<GrabRequest> grab;
    std::vector<std::string> links;  // what the desktop handed over ("widget-deeplink://…")
};

// nullopt with the reason in `problem` for a command line it does not understand. Arguments
// that are not options (the links a desktop passes, "widget-deeplink://") are accepted and
// change nothing: the window opens as it would without them.
std::optional<AppOptions> parseOptions(int argc, char** argv, std::string& problem);
std::string usage();

}  // namespace kelvane::appkit
