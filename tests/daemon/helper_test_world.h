#pragma once
// A simulated computer for the helper: the console user "ada" (501), scripted launchctl and
// kextload, the original layout under a sandbox root, an authority that says yes unless told
// otherwise, and the event log in memory.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "daemon/helper_names.h"
#include "daemon/ops.h"
#include "eventlog/ts_log.h"
#include "platform/sim/sim_helper_system.h"
#include "platform/sim/sim_software.h"

namespace kelvane::daemon::testing {

namespace fs = std::filesystem;

inline nlohmann::json helperFixture(nlohmann::json processes) {
    return {{"computerName", "Test Mac"}, {"consoleUser", {{"name", "ada"}, {"uid", 501}}},
            {"osVersion", "14.2"},        {"bundle", {{"CFBundleName", "Kelvane Agent"}}},
            {"processes", processes},     {"applications", {"com.tessaro.Kelvane"}}};
}

struct HelperWorld {
    // `processes`: the scripted programs; null for launchctl and kextload that succeed.
    explicit HelperWorld(nlohmann::json processes = nullptr, std::set<std::string> refused = {},
                         std::string buildHash = "abc1234")
        : root(fs::temp_directory_path() / ("kelvane-helper-test-" + std::to_string(::getpid()))),
          software(helperFixture(processes.is_null() ? nlohmann::json{{"/bin/launchctl", {{"exitStatus", 0}}},
                                                                      {"/sbin/kextload", {{"exitStatus", 0}}}}
                                                     : std::move(processes)),
                   root),
          system(software.processes, software.systemInfo, {"com.tessaro.Kelvane"},
                 [this](int status) { exits.push_back(status); }),
          files(root, false),
          authority(std::move(refused)) {
        fs::create_directories(root);
        platform = platform::Platform{
            .dispatcher = &dispatcher, .systemInfo = &software.systemInfo, .ipc = &software.ipc};
        tsLog::install(log);
        service = std::make_unique<ops>(daemon::HelperWorld{platform, system, files, authority},
                                        names::helperBundleInfo(buildHash), "com.tessaro.KelvaneHelper");
    }
    ~HelperWorld() {
        service.reset();
        tsLog::install(nullptr);
        dispatcher.shutdown();
        fs::remove_all(root);
    }

    // Where a path of the simulated computer is on this machine.
    fs::path at(const std::string& path) const { return files.local(path); }
    void write(const std::string& path, const std::string& content = "x") const {
        fs::create_directories(at(path).parent_path());
        std::ofstream(at(path)) << content;
    }
    std::string read(const std::string& path) const {
        std::ifstream in(at(path));
        return {std::istreambuf_iterator<char>(in), {}};
    }
    bool exists(const std::string& path) const { return files.exists(path); }
    std::vector<std::string> messages() const { return log->messages(); }
    std::vector<std::vector<std::string>> calls() const { return software.processes.calls(); }

    fs::path root;
    dispatch::Dispatcher dispatcher{dispatch::Dispatcher::ClockMode::Virtual};
    platform::sim::SimSoftware software;
    platform::sim::SimHelperSystem system;
    platform::HelperFiles files;
    platform::sim::ScriptedAuthority authority;
    platform::Platform platform;
    std::shared_ptr<EventLogCapture> log = std::make_shared<EventLogCapture>();
    std::vector<int> exits;
    std::unique_ptr<ops> service;
};

// A caller as the helper sees it: a process id, maybe a user id.
struct FakeCaller : platform::IpcConnection {
    FakeCaller(int pid, std::optional<std::uint32_t> uid) : pid_(pid), uid_(uid) {}
    void send(const std::string&, Array, ReplyHandler) override {}
    void invalidate() override {}
    int processIdentifier() const override { return pid_; }
    std::optional<std::string> processName() const override { return "Kelvane"; }
    std::optional<std::uint32_t> userIdentifier() const override { return uid_; }

  private:
    int pid_;
    std::optional<std::uint32_t> uid_;
};

// What a request answered: its values, or the error it was refused with.
struct Answer {
    std::optional<Array> values;
    std::optional<platform::IpcError> error;
};

inline Answer ask(ops& service, const platform::IpcConnection& caller, const std::string& selector,
                  Array arguments = {}) {
    Answer answer;
    service.serveRequest(
        caller, selector, arguments,
        platform::IpcReply([&](Array values) { answer.values = std::move(values); },
                           [&](platform::IpcError error) { answer.error = std::move(error); }));
    return answer;
}

}  // namespace kelvane::daemon::testing
