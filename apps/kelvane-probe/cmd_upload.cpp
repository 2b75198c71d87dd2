// kelvane-probe upload --server URL [--cacert FILE] [--root DIR]: one pass of the log upload, as
// the agent makes while uploads are on, against the given server (a collector of one's own, or
// a test's), printing its event-log lines to standard error as they happen and then
//
//   {"endpoint": URL, "deviceId": ID, "files": [{"file": NAME, "error": TEXT|null,
//    "status": N|null}, ...]}
//
// one entry per history file sent, in the order the answers came.
//
// --server: "https://host[:port]" or the host alone; the path is the agent's. --cacert: trust
// these certificates instead of the system's store (every connection is verified either way).
// --root: the simulated computer under the sandbox root DIR: its history folder, and the device
// identifier kept in DIR/Library/Preferences/com.tessaro.KelvaneAgent.json. Without it, the
// agent's own history folder and settings on this computer, so the probe sends as the agent
// would, under the same device identifier.
//
// Exit status: 0 every file was answered with a 2xx status; 1 a transfer failed or was refused
// (nothing is retried); 2 bad usage or a server that is not an https host.

#include <condition_variable>
#include <cstdio>
#include <optional>
#include <string>

#include "agent/agent_names.h"
#include "agent/upload_pass.h"
#include "agent/upload_request.h"
#include "commands.h"
#include "foundation/value_json.h"
#include "platform/curl/curl_http.h"
#include "platform/linux/linux_paths.h"
#include "platform/linux/linux_software.h"
#include "platform/sim/sim_system.h"
#include "printing_log.h"

namespace kelvane::probe {

namespace {

constexpr const char* kUsage = "usage: kelvane-probe upload --server URL [--cacert FILE] [--root DIR]";

// What the transfers of one pass brought back, collected from their threads.
class Outcomes {
  public:
    void add(const std::string& file, const platform::HttpResponse& response) {
        std::lock_guard lock(mutex_);
        Dictionary outcome{
            {"file", Value(file)},
            {"error", response.error ? Value(response.error->description) : Value()},
            {"status", response.error ? Value() : Value(static_cast<std::int64_t>(response.status))}};
        allDelivered_ = allDelivered_ && !response.error && response.status >= 200 && response.status < 300;
        outcomes_.push_back(Value(std::move(outcome)));
        changed_.notify_all();
    }
    // Waits for `count` outcomes.
    Array waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return outcomes_.size() >= count; });
        return outcomes_;
    }
    bool allDelivered() const {
        std::lock_guard lock(mutex_);
        return allDelivered_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Array outcomes_;
    bool allDelivered_ = true;
};

struct Options {
    std::optional<std::string> server, caFile, root;
};

std::optional<Options> parse(const Args& args, std::string& why) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string>* target = arg == "--server"   ? &options.server
                                             : arg == "--cacert" ? &options.caFile
                                             : arg == "--root"   ? &options.root
                                                                 : nullptr;
        if (!target) {
            why = "unknown argument '" + arg + "'";
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            why = "'" + arg + "' needs a value";
            return std::nullopt;
        }
        *target = args[++i];
    }
    if (!options.server) {
        why = "--server is needed: uploads go only where they are told to";
        return std::nullopt;
    }
    return options;
}

}  // namespace

int uploadCommand(const Args& args) {
    std::string why;
    const auto options = parse(args, why);
    if (!options) return usageError(kUsage, why);
    const auto endpoint = agent::upload::endpointUrl(*options->server, why);
    if (!endpoint) return usageError(kUsage, "--server: " + why);

    std::filesystem::path historyFolder, defaultsFile;
    if (options->root) {
        historyFolder = platform::sim::SimPaths(*options->root).smartHistoryDirectory(kAgentBundleName);
        defaultsFile =
            std::filesystem::path(*options->root) / "Library/Preferences/com.tessaro.KelvaneAgent.json";
    } else {
        const auto paths = platform::linux_::LinuxPaths::forCurrentUser();
        historyFolder = paths.smartHistoryDirectory(kAgentBundleName);
        defaultsFile = paths.defaultsFile(kAgentBundleName);
    }
    platform::linux_::JsonFileDefaults defaults(defaultsFile);
    if (!defaults.loadProblem().empty())
        std::fprintf(stderr, "kelvane-probe: settings not read: %s\n", defaults.loadProblem().c_str());

    tsLog::install(std::make_shared<PrintingSink>());
    Outcomes outcomes;
    std::size_t started = 0;
    {
        platform::curl::CurlHttp http(options->caFile ? std::filesystem::path(*options->caFile)
                                                      : std::filesystem::path());
        started =
            agent::upload::uploadPass({defaults, *options->server, &http, historyFolder,
                                       [&outcomes](const std::string& file, const platform::HttpResponse& r) {
                                           outcomes.add(file, r);
                                       }});
        outcomes.waitFor(started);
    }
    tsLog::install(nullptr);

    Dictionary out{{"endpoint", Value(*endpoint)},
                   {"deviceId", Value(defaults.string(agent::names::kDeviceId))},
                   {"files", Value(outcomes.waitFor(started))}};
    std::printf("%s\n", toJsonText(Value(std::move(out))).c_str());
    return outcomes.allDelivered() ? 0 : 1;
}

}  // namespace kelvane::probe
