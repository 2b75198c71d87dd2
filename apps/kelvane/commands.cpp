/*
 * Implements the kelvane command line's agent commands and their help texts. Each handler receives
 * an AgentClient, the bus connection and the parsed Invocation, talks to the agent through the
 * client, prints to standard output and returns kOk, kFailed or kUsage. commands() is the one
 * table tying each name to its synopsis, manual, argument counts, --json flag and handler, and
 * findCommand, overview and manualPage read from it. updateCheck and watch register callbacks
 * before calling the agent, because its callbacks go only to its newest client.
 */
#include "commands.h"
#include "helper_command.h"
#include "history_chart.h"
#include "report_command.h"

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "agent/history_file.h"
#include "agent/smart_history_file_name.h"
#include "foundation/value_json.h"
#include "mainapp/drive_table_text.h"
#include "mainapp/history_table_text.h"
#include "mainapp/update_source_text.h"
#include "platform/dbus/bus_service.h"
#include "platform/linux/linux_paths.h"

namespace kelvane::cli {

namespace {

// The agent's own low-life threshold when the user has not changed it.
constexpr int kDefaultLowLifeThreshold = 5;
// The agent's bundle name, which names its history folder.
constexpr const char* kAgentBundleName = "Kelvane Agent";

// Writes the bytes as they are and flushes at once, so each line reaches a pipe as soon as it is
// printed; watch relies on this to show events while it is still waiting.
void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Typed JSON keeps integer widths; an indent of -1 makes nlohmann dump everything on one line,
// which watch uses for one event per line.
std::string typedJson(const Value& value, int indent = 2) {
    return toTypedJson(value).dump(indent) + "\n";
}

int drives(mainapp::AgentClient& agent, platform::dbus::BusConnection&, const Invocation& call) {
    auto table = agent.drives();
    // The text table judges health against the default threshold of 5, not against a setting read
    // from the agent.
    print(call.json ? typedJson(Value(table)) : mainapp::driveTableText(table, kDefaultLowLifeThreshold));
    return kOk;
}

int info(mainapp::AgentClient& agent, platform::dbus::BusConnection&, const Invocation& call) {
    auto information = agent.agentInfo();
    if (call.json) {
        print(typedJson(Value(information)));
        return kOk;
    }
    // String values print bare; any other value prints as its plain JSON text.
    for (const auto& [key, value] : information)
        print(key + ": " + (value.isString() ? *value.string() : toJson(value).dump()) + "\n");
    return kOk;
}

int version(mainapp::AgentClient& agent, platform::dbus::BusConnection&, const Invocation&) {
    print(agent.version() + "\n");
    return kOk;
}

int echo(mainapp::AgentClient& agent, platform::dbus::BusConnection&, const Invocation& call) {
    // The table lists echo with one argument as both its least and its most.
    print(agent.echo(call.arguments.at(0)) + "\n");
    return kOk;
}

int ready(mainapp::AgentClient& agent, platform::dbus::BusConnection&, const Invocation&) {
    print(agent.ready() ? "true\n" : "false\n");
    return kOk;
}

int set(mainapp::AgentClient& agent, platform::dbus::BusConnection&, const Invocation& call) {
    const auto& what = call.arguments.at(0);
    const auto& state = call.arguments.at(1);
    // The state is checked before the setting's name, so "set foo maybe" is refused for its state;
    // both refusals return kUsage.
    if (state != "on" && state != "off") {
        std::fprintf(stderr, "kelvane: set %s needs on or off, not '%s'\n", what.c_str(), state.c_str());
        return kUsage;
    }
    if (what == "auto-update")
        agent.setShouldUpdate(state == "on");
    else if (what == "upload")
        agent.setShouldUpload(state == "on");
    else {
        std::fprintf(stderr, "kelvane: set knows auto-update and upload, not '%s'\n", what.c_str());
        return kUsage;
    }
    return kOk;
}

// The agent sends CheckForUpdateDialog to its newest client, which after this call is this command
// and not a window the person may have open: so the command line answers the request itself, in
// text, where the person asked.
int updateCheck(mainapp::AgentClient& agent, platform::dbus::BusConnection&, const Invocation& call) {
    // The promise and once flag are shared with the callback so they outlive this function if the
    // callback fires late; call_once keeps a second CheckForUpdateDialog from setting the promise
    // twice, which would throw.
    auto dialog = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    mainapp::AgentClient::Callbacks callbacks;
    callbacks.checkForUpdateDialog = [dialog, once](bool) {
        std::call_once(*once, [&] { dialog->set_value(); });
    };
    // Callbacks are registered before the request so the dialog cannot arrive unheard.
    agent.receiveCallbacks(std::move(callbacks));
    // A false answer means the agent opened the main application instead, which shows the answer
    // itself.
    if (!agent.checkForUpdateNow()) {
        print("The main application was not running: the agent opened it to check for updates.\n");
        return kOk;
    }
    // Waits at most the call's --timeout; without the callback in that time the command fails with
    // kFailed.
    if (dialog->get_future().wait_for(call.timeout) != std::future_status::ready) {
        print("The main application is running, but the agent's request did not arrive here.\n");
        return kFailed;
    }
    print("The agent asked its newest client, this command, to check for updates:\n" +
          mainapp::updateSourceText() + "\n");
    return kOk;
}

// The options of `history` after its DISK.
struct HistoryOptions {
    std::string disk;
    std::optional<std::string> attribute;
    // Starts as the current user's history folder for the agent's bundle name; --history-folder
    // replaces it.
    std::filesystem::path folder;
    std::optional<std::filesystem::path> picture;
    bool svg = false;
};

std::optional<HistoryOptions> historyOptions(const std::vector<std::string>& arguments) {
    HistoryOptions options;
    options.disk = arguments.at(0);
    options.folder = platform::linux_::LinuxPaths::forCurrentUser().smartHistoryDirectory(kAgentBundleName);
    // Options come in name-value pairs after DISK, so i steps by two and a trailing name without a
    // value is a usage error; DISK plus the three kinds of option gives at most 7 arguments, the
    // table's limit.
    for (std::size_t i = 1; i < arguments.size(); i += 2) {
        const auto& option = arguments[i];
        if (i + 1 >= arguments.size()) {
            std::fprintf(stderr, "kelvane: history: %s needs a value\n", option.c_str());
            return std::nullopt;
        }
        if (option == "--attribute") {
            options.attribute = arguments[i + 1];
        } else if (option == "--history-folder") {
            options.folder = arguments[i + 1];
        } else if (option == "--png" || option == "--svg") {
            // A second picture option of either kind is refused rather than replacing the first.
            if (options.picture) {
                std::fprintf(stderr, "kelvane: history: one picture at a time (--png or --svg)\n");
                return std::nullopt;
            }
            options.picture = arguments[i + 1];
            options.svg = option == "--svg";
        } else {
            std::fprintf(stderr, "kelvane: history: unknown option '%s'\n", option.c_str());
            return std::nullopt;
        }
    }
    return options;
}

int history(mainapp::AgentClient& agent, platform::dbus::BusConnection&, const Invocation& call) {
    const auto options = historyOptions(call.arguments);
    if (!options) return kUsage;
    const auto table = agent.drives();
    // DISK is looked up as a key of the agent's drive table; an entry that is not a dictionary
    // counts as absent.
    const Value* found = find(table, options->disk);
    if (!found || !found->dictionary()) {
        std::fprintf(stderr, "kelvane: history: the agent watches no drive '%s'\n", options->disk.c_str());
        return kFailed;
    }
    const Dictionary& record = *found->dictionary();
    // The history file is named from the drive's model and serial number; the disk name plays no
    // part in it.
    const auto file = options->folder /
                      agent::historyFileName(stringAt(record, "Drive Model"), stringAt(record, "Drive SN"));
    std::string error;
    // The file is read even when a chart is asked for, so a missing or unreadable file fails with
    // its error before any drawing.
    const auto read = agent::readHistoryFile(file, error);
    if (!read) {
        std::fprintf(stderr, "kelvane: history: %s\n", error.c_str());
        return kFailed;
    }
    const Value* nvmeFlag = find(record, "isNVMe");
    // A missing isNVMe key counts as ATA, as does a value of 0.
    const bool nvme = nvmeFlag && nvmeFlag->toInt64(0) != 0;
    if (options->picture) {
        if (!writeHistoryChart(
                {file, nvme, kDefaultLowLifeThreshold, options->attribute, *options->picture, options->svg}))
            return kFailed;
        print("Chart written to " + options->picture->string() + "\n");
        return kOk;
    }
    // When no text can be built, the command fails with the reason left in error.
    const auto text = mainapp::historyTableText(*read, nvme, options->attribute, error);
    if (!text) {
        std::fprintf(stderr, "kelvane: history: %s\n", error.c_str());
        return kFailed;
    }
    print(*text);
    return kOk;
}

// Prints the agent's callbacks until SIGINT or SIGTERM.
int watch(mainapp::AgentClient& agent, platform::dbus::BusConnection& bus, const Invocation& call) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads started after this inherit the blocked mask, so SIGINT and SIGTERM stay pending for
    // sigwait below instead of ending the process in the middle of a print.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before the bus thread is asked for anything new

    const bool json = call.json;
    mainapp::AgentClient::Callbacks callbacks;
    // Each callback prints one line: compact typed JSON with an event key, or the event name
    // followed by a summary.
    callbacks.currentDrives = [json](const Dictionary& drives) {
        print(json ? typedJson(
                         Value(Dictionary{{"event", Value("CurrentDrives")}, {"drives", Value(drives)}}), -1)
                   : "CurrentDrives " + mainapp::driveTableSummary(drives) + "\n");
    };
    callbacks.checkForUpdateDialog = [json](bool userRequest) {
        print(json ? typedJson(Value(Dictionary{{"event", Value("CheckForUpdateDialog")},
                                                {"userRequest", Value(userRequest)}}),
                               -1)
                   : std::string("CheckForUpdateDialog ") + (userRequest ? "user request" : "timer") + "\n");
    };
    // A restarted agent knows nobody: become its connection again (the answer does not matter).
    callbacks.agentReady = [&bus, timeout = call.timeout] {
        const auto& service = platform::dbus::agentBusService();
        bus.call({service.busName, service.path, service.interface}, "Version", {}, timeout,
                 [](const platform::dbus::BusResult&) {});
    };
    agent.receiveCallbacks(callbacks);
    agent.version();  // the first call makes this client the agent's connection
    int signal = 0;
    // Blocks until one of the two blocked signals arrives; the signal number is not used, and the
    // command ends with kOk.
    sigwait(&stopSignals, &signal);
    return kOk;
}

}  // namespace

const std::vector<Command>& commands() {
    // Built once on first use and returned by reference, so findCommand can hand out pointers into
    // it for the whole run. The two numbers bound how many arguments follow the name: echo's TEXT
    // gives 1 and 1, set's two words 2 and 2, and history's DISK with up to three option pairs 1
    // and 7. The flag is true exactly for the entries whose synopsis offers --json.
    static const std::vector<Command> all{
        {"drives", "drives [--json]",
         "Prints the agent's drive table: one line per drive with its disk, model, serial number,\n"
         "connection, life remaining and health (\"low\" at or below 5 %, \"good\" above, \"unknown\"\n"
         "without a life value).\n\n"
         "  --json  the whole table as typed JSON: every record with every key, integers keep\n"
         "          their width and sign ({\"$u16\": 2})\n",
         0, 0, true, drives},
        {"info", "info [--json]",
         "Prints the agent's information: bundle identifier, version, build, build hash, process\n"
         "id and name, a fresh unique id and the time of day of the answer.\n\n"
         "  --json  the same as typed JSON\n",
         0, 0, true, info},
        {"version", "version", "Prints the agent's build version.\n", 0, 0, false, version},
        {"echo", "echo TEXT", "Sends TEXT to the agent and prints its answer (\"echo mssg: TEXT \").\n", 1, 1,
         false, echo},
        {"ready", "ready",
         "Tells the agent that the main application has read its pending update-check request;\n"
         "the agent clears the request and answers true.\n",
         0, 0, false, ready},
        {"watch", "watch [--json]",
         "Receives the agent's callbacks and prints each as it arrives, one line per event, until\n"
         "interrupted: CurrentDrives (the whole drive table, after the first enumeration and after\n"
         "every drive arrival or removal) and CheckForUpdateDialog (true for a user's request).\n"
         "The agent sends them to its newest client only: a later client takes them over.\n\n"
         "  --json  each event as one line of typed JSON: {\"event\": …, …}\n",
         0, 0, true, watch},
        {"set", "set auto-update|upload on|off",
         "Switches automatic update checks (auto-update) or the periodic upload of the drive\n"
         "history (upload) on or off. The agent keeps the setting. Switched on, a check or an\n"
         "upload pass starts at once and then once a day; switched off, no further one starts\n"
         "(uploads under way finish). Uploads go to the server of the agent's setting\n"
         "\"logUploadServer\"; without one nothing is sent.\n",
         2, 2, false, set},
        {"history", "history DISK [--attribute ID] [--svg FILE|--png FILE] [--history-folder DIR]",
         "Prints the SMART history the agent keeps of the drive DISK (a disk of `kelvane drives`):\n"
         "one line per reading with its time and the life remaining (\"-\" where the drive gave no\n"
         "life value). Rows that do not line up with the file's header are left out.\n\n"
         "  --attribute ID         the normalised and raw value of attribute ID instead\n"
         "  --png FILE, --svg FILE the same as a chart, drawn as the main application draws it\n"
         "  --history-folder DIR   where the agent keeps its history files (default: this user's;\n"
         "                         a simulated agent's is under its --root)\n",
         1, 7, false, history},
        {"update-check", "update-check",
         "Asks the agent for an update check, as the status menu's \"Check for Updates…\" does.\n"
         "While the main application runs, the agent sends CheckForUpdateDialog true to its\n"
         "newest client, which is then this command: it answers in text with the running version\n"
         "and where updates come from. A main application that is not running is opened with\n"
         "\"checkSWupdate\" set to 3 and shows the answer itself. Says which of the two happened.\n",
         0, 0, false, updateCheck},
        {"report", "report", kReportManual, 0, 0, false, report},
    };
    return all;
}

// Linear search by exact name; nullptr for an unknown name, and a found pointer stays valid
// because the table is static.
const Command* findCommand(const std::string& name) {
    for (const auto& command : commands())
        if (command.name == name) return &command;
    return nullptr;
}

// The helper command is not in the table, so its synopsis is appended after the table's.
std::string overview() {
    std::string text =
        "usage: kelvane [--timeout SECONDS] COMMAND [ARGUMENTS]\n"
        "       kelvane COMMAND --help\n\n"
        "Talks to the Kelvane agent of this session over the session bus.\n\nCommands:\n";
    for (const auto& command : commands()) text += "  " + command.synopsis + "\n";
    text += "  " + std::string(helperSynopsis()) + "\n";
    text +=
        "\nEvery call waits at most --timeout seconds (default 5).\n"
        "Exit status: 0 done, 1 the agent failed or did not answer in time, 2 wrong usage,\n"
        "3 the agent is not running on this session bus.\n";
    return text;
}

// Combines the entry's synopsis and manual with the same exit-status text that overview gives.
std::string manualPage(const Command& command) {
    return "NAME\n  kelvane " + command.name + "\n\nSYNOPSIS\n  kelvane [--timeout SECONDS] " +
           command.synopsis + "\n\nDESCRIPTION\n" + command.manual +
           "\nEXIT STATUS\n  0 done, 1 the agent failed or did not answer in time, 2 wrong usage,\n"
           "  3 the agent is not running on this session bus.\n";
}

}  // namespace kelvane::cli
