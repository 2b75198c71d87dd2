#pragma once
// The diagnostic report: a system profile collected data type by data type with progress and
// cancellation, the history files, the logs and the widget file saved beside it into the report
// folder, the folder zipped, and the archive offered by e-mail to support.
//
// Steps and where they run: the report starts on the main thread (listing the data types); each
// data type is collected on report_q, one after another, inside the report's group, with a
// one-second counter on report_q2; merges, the file steps and the archive follow on report_q2 in
// the order their collections ended; progress is shown from the main thread.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agent/report_files.h"
#include "foundation/dispatch/dispatch.h"
#include "platform/platform.h"

namespace kelvane::agent {

// The e-mail a report is offered with.
platform::EmailMessage reportEmail(const std::string& supportAddress, const std::filesystem::path& archive);

// Where a report's support address comes from when the setting "supportAddress" is not set.
inline constexpr const char* kDefaultSupportAddress = "support@tessaro.example";

class DiagnosticReport {
  public:
    // The profiler's own time-out for one data type, in seconds.
    static constexpr unsigned kProfilerTimeout = 240;

    struct Setup {
        platform::Platform& platform;
        dispatch::QueuePtr report_q, report_q2;
        dispatch::Group& report_group;
        std::filesystem::path smartLog;
        // Shows a running report's progress in the agent's own menu, or none; on the main thread.
        std::function<void(const std::optional<platform::ReportProgress>&)> showProgress;
    };
    explicit DiagnosticReport(Setup setup) : setup_(std::move(setup)) {}

    // Starts a report and returns while it is collected (main thread). A report that is running
    // already goes on; the request is logged and dropped.
    void sendReport();
    // Ends the running collection: this report's profiler run ends, the remaining data types are
    // skipped and the folder is deleted (any thread).
    void cancelReport();
    bool running() const { return running_.load(); }

  private:
    struct Run;
    void collect(const std::shared_ptr<Run>& run, const std::string& dataType, unsigned position);
    void merge(const std::shared_ptr<Run>& run, const std::string& output, const std::string& dataType,
               unsigned position, double firstDataSeconds, int callbacks);
    void finish(const std::shared_ptr<Run>& run);
    void saveFilesAndArchive(const std::shared_ptr<Run>& run);
    ReportFileSources fileSources() const;
    void offerEmail(const std::shared_ptr<Run>& run);
    void didShare(bool shared, const std::string& error);
    void publish(Run& run);
    void ended(const std::string& archive);
    bool prepareFolder();

    Setup setup_;
    std::atomic<bool> running_{false};
    std::shared_ptr<Run> current_;  // main thread only
};

}  // namespace kelvane::agent
