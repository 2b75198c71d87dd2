/*
 * Holds the process-wide sink behind one mutex; the forwarding calls copy it out before they use
 * it. EventLogCapture records each entry in memory under a lock of its own.
 */
#include "eventlog/ts_log.h"

#include <atomic>

namespace kelvane {

namespace {

// Function-local statics are built on first use, so logging during static initialisation still
// finds them.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<EventLogSink>& currentSink() {
    static std::shared_ptr<EventLogSink> s;
    return s;
}

}  // namespace

// The sink is a shared_ptr copy taken under the lock and used outside it. A concurrent install
// therefore cannot destroy it mid-call, and a slow entry does not hold up install.
void tsLog::entry(std::string_view message) {
    if (auto s = sink()) s->entry(std::string(message));
}

void tsLog::install(std::shared_ptr<EventLogSink> s) {
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(s);
}

std::shared_ptr<EventLogSink> tsLog::sink() {
    std::lock_guard lock(sinkMutex());
    return currentSink();
}

void tsLog::flush() {
    if (auto s = sink()) s->flush();
}

void EventLogCapture::entry(std::string message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
}

std::vector<std::string> EventLogCapture::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

void EventLogCapture::clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}

}  // namespace kelvane
