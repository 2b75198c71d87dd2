// kelvane-probe selftest DIR [--extended] [--db FILE]
//
// Runs a SMART self-test on a recorded ATA drive folder, on the virtual clock: the
// drive's scripted self-test (selftest.json in the folder) plays tick by tick without waiting.
// First the top-level read (the test takes its polling time from it), then startTest:, the
// one-second ticks, the end handler and endOfTest:. Progress lines go to standard error, one
// whenever the drive's reported status changes (and the first and last tick); the final ATA
// SMART data dictionary goes to standard output as JSON.
//
// A drive that never ends its test is followed for twice its polling time plus ten minutes, at
// most three days; then the polling stops, the result says "Did Not Finish" and the exit
// status is 1.
//
// Exit status: 0 the test ran to its end; 1 the drive could not be read or tested, or the test
// did not end; 2 bad usage, or a folder with a missing, truncated or malformed file.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "commands.h"
#include "driveaccess/ata/ts_smart.h"
#include "drivedb/drive_database.h"
#include "foundation/dispatch/dispatch.h"
#include "foundation/value_json.h"
#include "platform/sim/recorded_ata_drive.h"

namespace kelvane::probe {

namespace {

constexpr const char* kDefaultDb = "/usr/share/smartmontools/drivedb.h";

int usage(const std::string& problem) {
    std::fprintf(stderr,
                 "kelvane-probe selftest: %s\nusage: kelvane-probe selftest DIR [--extended] [--db FILE]\n",
                 problem.c_str());
    return 2;
}

// Stops the main loop when the test has ended.
class StopOnEnd : public driveaccess::SelfTestDelegate {
  public:
    explicit StopOnEnd(dispatch::Dispatcher& dispatcher) : dispatcher_(dispatcher) {}
    bool ended = false;
    void endOfTest(const std::string&) override {
        ended = true;
        dispatcher_.stop();
    }

  private:
    dispatch::Dispatcher& dispatcher_;
};

void printProgress(const Dictionary& d) {
    auto remaining = find(d, "test_remaining");
    std::fprintf(stderr, "selftest: %6.0f s  %-28s progress %5.1f %%", find(d, "test_elapsed")->toDouble(),
                 stringAt(d, "test_status").c_str(), find(d, "test_progress")->toDouble());
    if (remaining) std::fprintf(stderr, "  remaining %.0f s", remaining->toDouble());
    std::fprintf(stderr, "\n");
}

struct SelftestArgs {
    std::string folder;
    std::string db = kDefaultDb;
    bool extended = false;
};

// The command's words, checked against the files they name, or the usage error's exit status.
std::variant<SelftestArgs, int> parseSelftestArgs(const Args& args) {
    SelftestArgs parsed;
    bool dbGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--extended") {
            parsed.extended = true;
        } else if (args[i] == "--db") {
            if (i + 1 >= args.size()) return usage("--db needs a value");
            parsed.db = args[++i], dbGiven = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            return usage("unknown option " + args[i]);
        } else if (parsed.folder.empty()) {
            parsed.folder = args[i];
        } else {
            return usage("unexpected argument " + args[i]);
        }
    }
    if (parsed.folder.empty()) return usage("a recorded drive folder is needed");
    std::error_code ec;
    if (!std::filesystem::is_directory(parsed.folder, ec))
        return usage(parsed.folder + " is not a recorded drive folder (drives by name need the Linux build)");
    if (dbGiven && !std::filesystem::is_regular_file(parsed.db, ec)) {
        std::fprintf(stderr, "kelvane-probe selftest: drive database %s cannot be read\n", parsed.db.c_str());
        return 2;
    }
    return parsed;
}

}  // namespace

int selftestCommand(const Args& args) {
    const auto parsedArgs = parseSelftestArgs(args);
    if (const int* status = std::get_if<int>(&parsedArgs)) return *status;
    const auto& [folder, db, extended] = std::get<SelftestArgs>(parsedArgs);
    try {
        platform::sim::RecordedAtaComputer computer(folder);
        drivedb::DriveDatabase database(db);
        dispatch::Dispatcher dispatcher(dispatch::Dispatcher::ClockMode::Virtual);
        auto delegate = std::make_shared<StopOnEnd>(dispatcher);
        Dictionary finalTick;
        std::string lastStatus;
        bool finalPrinted = false, unfinished = false;
        {
            driveaccess::tsSMART reader(computer.registry(), computer.plugins(), database, false,
                                        &dispatcher);
            reader.setDelegate(delegate);
            reader.setTickObserver([&](const Dictionary& d) {
                auto status = stringAt(d, "test_status");
                finalPrinted = finalTick.empty() || status != lastStatus;
                if (finalPrinted) printProgress(d);
                lastStatus = status;
                finalTick = d;
            });

            platform::IOReturn status = 0;
            auto before = reader.readSATAbsd(computer.bsdName(), std::nullopt, std::nullopt, &status);
            if (before.empty()) {
                std::fprintf(stderr, "kelvane-probe selftest: %s yielded no SMART data (status %s)\n",
                             folder.c_str(), platform::ioReturnText(status).c_str());
                return 1;
            }
            auto minutes =
                find(before, extended ? "Extended self-test polling time" : "Short self-test polling time");
            reader.setDriveProperty("bsdName", Value(computer.bsdName()));
            if (auto s = reader.startTest(extended ? "Extended" : "Short"); s != 0) {
                std::fprintf(stderr, "kelvane-probe selftest: the test could not start (status %s)\n",
                             platform::ioReturnText(s).c_str());
                return 1;
            }
            const auto limit = driveaccess::selfTestFollowLimit(
                static_cast<unsigned>(std::clamp<std::int64_t>(minutes ? minutes->toInt64() : 0, 0, 0xFFFF)));
            dispatcher.runFor(limit + std::chrono::minutes(1));  // the reader ends the test at its limit
            if (!finalTick.empty() && !finalPrinted) printProgress(finalTick);
            if (!delegate->ended ||
                stringAt(reader.driveProperties(), "test_status") == driveaccess::kSelfTestDidNotFinish) {
                std::fprintf(
                    stderr,
                    "kelvane-probe selftest: the drive did not finish the test within %lld minutes; polling "
                    "stopped\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::minutes>(limit).count()));
                unfinished = true;
            }
            std::printf("%s\n", toJsonText(Value(reader.driveProperties())).c_str());
        }
        return delegate->ended && !unfinished ? 0 : 1;
    } catch (const platform::sim::RecordedDriveError& e) {
        std::fprintf(stderr, "kelvane-probe selftest: %s\n", e.what());
        return 2;
    }
}

}  // namespace kelvane::probe
