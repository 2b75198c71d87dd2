#pragma once
// The event log: one shared, append-only text file with one timestamped line per noteworthy
// event. tsLog::entry may be called from any thread and never fails.
//
// The writer is process-wide (every process has one event queue and one file); tests and
// tools install their own sink and reset it afterwards.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class EventLogSink {
  public:
    virtual ~EventLogSink() = default;
    virtual void entry(std::string message) = 0;
    // Blocks until every entry handed over so far is written.
    virtual void flush() {}
};

class tsLog {
  public:
    static void entry(std::string_view message);
    // Installs the process's sink; nullptr drops every entry (the state of a fresh process).
    static void install(std::shared_ptr<EventLogSink> sink);
    static std::shared_ptr<EventLogSink> sink();
    static void flush();
};

// Keeps the messages in memory, in call order; for tests and tools.
class EventLogCapture : public EventLogSink {
  public:
    void entry(std::string message) override;
    std::vector<std::string> messages() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

}  // namespace kelvane
