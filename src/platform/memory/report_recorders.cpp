/*
 * Records offered e-mails and report-window calls in memory for later inspection. The e-mail
 * composer answers from a replaceable script; each class guards its fields with a mutex and
 * returns copies.
 */
#include "platform/memory/report_recorders.h"

namespace kelvane::platform::memory {

// The message is ignored; only the script decides.
bool RecordingEmailComposer::canCompose(const EmailMessage&) const {
    std::lock_guard lock(mutex_);
    return script_.available;
}

void RecordingEmailComposer::compose(EmailMessage message, Done done) {
    std::optional<bool> shared;
    std::string error;
    {
        std::lock_guard lock(mutex_);
        // The message is recorded before the script is consulted, even when no answer will come.
        composed_.push_back(std::move(message));
        shared = script_.shared;
        error = script_.error;
    }
    // With shared empty, done is never called, as if the message stayed open; the error goes only
    // with false, and done runs on the caller's thread after the lock is released.
    if (shared && done) done(*shared, *shared ? std::string() : error);
}

void RecordingEmailComposer::setScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

std::vector<EmailMessage> RecordingEmailComposer::composed() const {
    std::lock_guard lock(mutex_);
    return composed_;
}

void RecordingReportWindow::show(const ReportProgress& progress) {
    std::lock_guard lock(mutex_);
    shown_.push_back(progress);
    // Stays visible until hide; every progress shown is kept in order.
    visible_ = true;
}

void RecordingReportWindow::hide() {
    std::lock_guard lock(mutex_);
    visible_ = false;
}

void RecordingReportWindow::finished(const std::string& archive) {
    std::lock_guard lock(mutex_);
    finished_.push_back(archive);
}

std::vector<ReportProgress> RecordingReportWindow::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

bool RecordingReportWindow::visible() const {
    std::lock_guard lock(mutex_);
    return visible_;
}

std::vector<std::string> RecordingReportWindow::finishedReports() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

}  // namespace kelvane::platform::memory
