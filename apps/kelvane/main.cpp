// kelvane: the command-line client of the Kelvane agent, a substitute for the main application.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "helper_command.h"

namespace {

using namespace kelvane;

std::optional<std::chrono::milliseconds> parseTimeout(const std::string& text) {
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(seconds > 0) || seconds > 3600) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

int usageError(const std::string& problem) {
    std::fprintf(stderr, "kelvane: %s\n%s", problem.c_str(), cli::overview().c_str());
    return cli::kUsage;
}

int run(const cli::Command& command, const cli::Invocation& invocation) {
    std::unique_ptr<platform::dbus::BusConnection> bus;
    try {
        bus = platform::dbus::BusConnection::session();
    } catch (const platform::dbus::BusError& e) {
        std::fprintf(stderr, "kelvane: %s\n", e.what());
        return cli::kAgentNotRunning;
    }
    mainapp::AgentClient agent(*bus, invocation.timeout);
    try {
        return command.run(agent, *bus, invocation);
    } catch (const mainapp::AgentNotRunning& e) {
        std::fprintf(stderr, "kelvane: %s (start it with: systemctl --user start kelvane-agent)\n", e.what());
        return cli::kAgentNotRunning;
    } catch (const mainapp::AgentCallFailed& e) {
        std::fprintf(stderr, "kelvane: %s\n", e.what());
        return cli::kFailed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    cli::Invocation invocation;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(cli::overview().c_str(), stdout);
            return cli::kOk;
        }
        if (option != "--timeout") return usageError("unknown option '" + option + "'");
        auto timeout = i + 1 < argc ? parseTimeout(argv[++i]) : std::nullopt;
        if (!timeout) return usageError("--timeout needs a number of seconds above 0");
        invocation.timeout = *timeout;
    }
    if (i >= argc) return usageError("which command?");
    std::string name = argv[i++];
    if (name == "help") {
        const auto* command = i < argc ? cli::findCommand(argv[i]) : nullptr;
        std::fputs(command ? cli::manualPage(*command).c_str() : cli::overview().c_str(), stdout);
        return cli::kOk;
    }
    if (name == "helper") {  // the privileged helper on the system bus, not the agent
        std::vector<std::string> words(argv + i, argv + argc);
        if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) {
            std::printf("usage: kelvane %s\n\n%s", cli::helperSynopsis(), cli::helperManual().c_str());
            return cli::kOk;
        }
        return cli::runHelperCommand(words, invocation.timeout);
    }
    const auto* command = cli::findCommand(name);
    if (!command) return usageError("unknown command '" + name + "'");
    for (; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(cli::manualPage(*command).c_str(), stdout);
            return cli::kOk;
        }
        if (argument == "--json" && command->takesJson)
            invocation.json = true;
        else
            invocation.arguments.push_back(argument);
    }
    if (invocation.arguments.size() < command->minArguments ||
        invocation.arguments.size() > command->maxArguments)
        return usageError("usage: kelvane " + command->synopsis);
    return run(*command, invocation);
}
