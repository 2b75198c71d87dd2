#pragma once
// What a diagnostic report needs of the computer: the profiler that describes the system one
// data type at a time, the archiver that packs the report folder, the e-mail offer that hands
// the archive to the person's mail program, and the place the report's progress is shown.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/processes.h"

namespace kelvane::platform {

class Profiler {
  public:
    virtual ~Profiler() = default;
    // The data types as the profiler lists them: a heading line, then one data type a line,
    // each line ended by "\n".
    virtual ProcessResult listDataTypes() = 0;
    // Describes one data type as an XML property-list document within timeoutSeconds.
    // Standard output goes to onData as it becomes readable, one call per read. Blocks until the
    // run ends and returns its exit status: non-zero when it failed, ran out of time, or was
    // ended because `cancelled` became true (looked at several times a second). Cancelling
    // ends only this run: other processes of the same program are none of its business.
    virtual int describe(const std::string& dataType, int timeoutSeconds,
                         const std::function<void(std::string_view chunk)>& onData,
                         const std::atomic<bool>& cancelled) = 0;
};

class Archiver {
  public:
    virtual ~Archiver() = default;
    // Packs the regular files directly inside `folder` into a zip file at `archive`, each under
    // its own name without a folder. False, with the reason in `error`, when no complete
    // archive could be written.
    virtual bool zip(const std::filesystem::path& folder, const std::filesystem::path& archive,
                     std::string& error) = 0;
};

struct EmailMessage {
    std::vector<std::string> recipients;
    std::string subject;
    std::string body;
    std::filesystem::path attachment;
};

// The compose-e-mail offer of the desktop.
class EmailComposer {
  public:
    virtual ~EmailComposer() = default;
    // Whether a message with these items can be offered at all.
    virtual bool canCompose(const EmailMessage& message) const = 0;
    // Opens the message in the person's mail program. `done` hears, once and on any thread,
    // whether it was handed over (and otherwise why not).
    using Done = std::function<void(bool shared, const std::string& error)>;
    virtual void compose(EmailMessage message, Done done) = 0;
};

// A report's progress as the person sees it.
struct ReportProgress {
    std::string dataType;  // being collected now
    unsigned done = 0;     // data types finished
    unsigned total = 0;
    unsigned seconds = 0;  // spent on the current data type so far, at most the profiler's time-out
};

// The service manager's record of the agent, which a report carries as a file of its own where
// the system keeps that record elsewhere than in a file (systemd's journal). Without one the
// report copies the file Paths::serviceManagerLogFile() names, as "launchd.log".
class ServiceManagerLog {
  public:
    virtual ~ServiceManagerLog() = default;
    // The file's name in the report folder.
    virtual std::string fileName() const = 0;
    // Writes the record into `file`; false, with nothing written, when none could be had.
    virtual bool saveTo(const std::filesystem::path& file) = 0;
};

class ReportWindow {
  public:
    virtual ~ReportWindow() = default;
    virtual void show(const ReportProgress& progress) = 0;
    virtual void hide() = 0;
    // The report ended: the archive's path, or "" when it was cancelled or failed.
    virtual void finished(const std::string& archive) = 0;
};

}  // namespace kelvane::platform
