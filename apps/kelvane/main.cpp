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

// Reads the options before the command's name into `invocation`, leaving `next` at the first
// word after them; an exit status when the run ends here (--help, or a mistake).
std::optional<int> readLeadingOptions(int argc, char** argv, int& next, cli::Invocation& invocation) {
    for (; next < argc && argv[next][0] == '-'; ++next) {
        const std::string option = argv[next];
        if (option == "--help" || option == "-h") {
            std::fputs(cli::overview().c_str(), stdout);
            return cli::kOk;
        }
        if (option != "--timeout") return usageError("unknown option '" + option + "'");
        auto timeout = next + 1 < argc ? parseTimeout(argv[++next]) : std::nullopt;
        if (!timeout) return usageError("--timeout needs a number of seconds above 0");
        invocation.timeout = *timeout;
    }
    return std::nullopt;
}

// `kelvane help [COMMAND]`: the command's manual page, or the overview.
int showHelp(const std::vector<std::string>& words) {
    const auto* command = words.empty() ? nullptr : cli::findCommand(words[0]);
    std::fputs(command ? cli::manualPage(*command).c_str() : cli::overview().c_str(), stdout);
    return cli::kOk;
}

// The privileged helper on the system bus, not the agent.
int runHelper(const std::vector<std::string>& words, std::chrono::milliseconds timeout) {
    if (!words.empty() && (words[0] == "--help" || words[0] == "-h")) {
        std::printf("usage: kelvane %s\n\n%s", cli::helperSynopsis(), cli::helperManual().c_str());
        return cli::kOk;
    }
    return cli::runHelperCommand(words, timeout);
}

// Reads the words after the command's name into `invocation`; an exit status when the run ends
// here (--help, or a count of arguments the command does not take).
std::optional<int> readCommandWords(const cli::Command& command, const std::vector<std::string>& words,
                                    cli::Invocation& invocation) {
    for (const auto& word : words) {
        if (word == "--help" || word == "-h") {
            std::fputs(cli::manualPage(command).c_str(), stdout);
            return cli::kOk;
        }
        if (word == "--json" && command.takesJson)
            invocation.json = true;
        else
            invocation.arguments.push_back(word);
    }
    if (invocation.arguments.size() < command.minArguments ||
        invocation.arguments.size() > command.maxArguments)
        return usageError("usage: kelvane " + command.synopsis);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    cli::Invocation invocation;
    int next = 1;
    if (auto status = readLeadingOptions(argc, argv, next, invocation)) return *status;
    if (next >= argc) return usageError("which command?");
    const std::string name = argv[next];
    const std::vector<std::string> words(argv + next + 1, argv + argc);
    if (name == "help") return showHelp(words);
    if (name == "helper") return runHelper(words, invocation.timeout);
    const auto* command = cli::findCommand(name);
    if (!command) return usageError("unknown command '" + name + "'");
    if (auto status = readCommandWords(*command, words, invocation)) return *status;
    return run(*command, invocation);
}
