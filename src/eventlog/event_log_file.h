#pragma once
// The event log on disk: one shared text file that every process of the product appends to.
// The caller's thread only creates the file when it is missing (with its header); ordinary
// lines are written by the process's one serial event queue, in call order, each with the
// time at which it is written.

#include <atomic>
#include <mutex>

#include "eventlog/ts_log.h"
#include "foundation/dispatch/dispatch.h"
#include "platform/paths.h"
#include "platform/system_info.h"

namespace kelvane {

class EventLogFile : public EventLogSink {
  public:
    EventLogFile(const platform::Paths& paths, const platform::SystemInfo& system,
                 dispatch::Dispatcher& dispatcher);
    void entry(std::string message) override;
    void flush() override;

  private:
    void removeAbandonedDrafts();
    void createWithHeader();
    dispatch::QueuePtr eventQueue();

    const platform::Paths& paths_;
    const platform::SystemInfo& system_;
    dispatch::Dispatcher& dispatcher_;
    std::once_flag queueOnce_;
    std::atomic<unsigned> draftCounter_{0};  // distinct header drafts for racing threads
    dispatch::QueuePtr queue_;
};

}  // namespace kelvane
