#pragma once
// The commands of `kelvane`, each with its manual page.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "mainapp/agent_client.h"

namespace kelvane::cli {

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;           // the agent answered with an error, or not in time
inline constexpr int kUsage = 2;            // the command line is wrong
inline constexpr int kAgentNotRunning = 3;  // no agent on this session bus (or no session bus)

struct Invocation {
    std::vector<std::string> arguments;  // after the command's name
    bool json = false;
    std::chrono::milliseconds timeout{5000};
};

struct Command {
    std::string name;
    std::string synopsis;  // "drives [--json]"
    std::string manual;    // DESCRIPTION and more, shown by --help
    size_t minArguments = 0, maxArguments = 0;
    bool takesJson = false;
    std::function<int(mainapp::AgentClient& agent, platform::dbus::BusConnection& bus, const Invocation&)>
        run;
};

const std::vector<Command>& commands();
const Command* findCommand(const std::string& name);
std::string overview();
std::string manualPage(const Command& command);

}  // namespace kelvane::cli
