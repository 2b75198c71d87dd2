#pragma once
// An event log for commands that run part of the agent by hand: each line goes to standard
// error at once, as it happens.

#include <cstdio>
#include <mutex>
#include <string>

#include "eventlog/ts_log.h"

namespace kelvane::probe {

class PrintingSink : public EventLogSink {
  public:
    void entry(std::string message) override {
        std::lock_guard lock(mutex_);
        std::fprintf(stderr, "%s\n", message.c_str());
    }

  private:
    std::mutex mutex_;
};

}  // namespace kelvane::probe
