#pragma once
// The simulated computer's profiler, played from the fixture's optional "profiler" member:
//   {"heading": "Available Datatypes:",           (the list's first line; this by default)
//    "listExitStatus": 0,
//    "dataTypes": ["SPUSBDataType",               (a data type with a small document of its own)
//                  {"name": "SPStorageDataType",
//                   "output": "<?xml …" or "outputFile": "storage.spx" (relative to the fixture),
//                   "exitStatus": 0, "seconds": 3}]}
// Each run takes its "seconds" (1 by default) on the dispatcher's clock, so a whole report runs
// in milliseconds on the virtual clock, and hands its output over in reads of at most 64 KiB
// once the time has passed. A run past its time-out, or cancelled, ends with a non-zero status
// and hands over nothing. Without the member the computer has no profiler: listing fails.

#include <filesystem>
#include <mutex>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "foundation/dispatch/dispatch.h"
#include "platform/report_tools.h"

namespace kelvane::platform::sim {

struct ScriptedDataType {
    std::string name;
    std::string output;
    int exitStatus = 0;
    double seconds = 1;
};

struct ProfilerScript {
    bool installed = false;
    std::string heading = "Available Datatypes:";
    int listExitStatus = 0;
    std::vector<ScriptedDataType> dataTypes;
};

class SimProfiler : public Profiler {
  public:
    SimProfiler(dispatch::Dispatcher& dispatcher, ProfilerScript script)
        : dispatcher_(dispatcher), script_(std::move(script)) {}
    // Throws FixtureError naming what is malformed.
    static ProfilerScript scriptFromFixture(const nlohmann::json& fixture,
                                            const std::filesystem::path& fixtureFolder);
    // The small well-formed document a data type without scripted output describes itself with.
    static std::string documentFor(const std::string& dataType);

    ProcessResult listDataTypes() override;
    int describe(const std::string& dataType, int timeoutSeconds,
                 const std::function<void(std::string_view chunk)>& onData,
                 const std::atomic<bool>& cancelled) override;
    void setScript(ProfilerScript script);
    // Every data type described so far, in order, and whether its run was cancelled.
    std::vector<std::pair<std::string, bool>> runs() const;

  private:
    const ScriptedDataType* find(const std::string& dataType) const;

    dispatch::Dispatcher& dispatcher_;
    ProfilerScript script_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, bool>> runs_;
};

}  // namespace kelvane::platform::sim
