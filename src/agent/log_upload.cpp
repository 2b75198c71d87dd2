// The log upload: while the person allows it, every history file goes to the configured
// collecting server, one signed multipart POST per file, on a timer on the upload queue.
//
// The server is the setting "logUploadServer" ("https://host[:port]" or the host alone); there
// is no built-in one, so nothing leaves the computer until both the switch and the server are
// set. The period comes from the bundle's "TSLogUploadInterval" (a day in the shipped bundles:
// the history grows by a row every five minutes, and each pass sends every file whole); without
// a usable period the timer is not started and one line says so.

#include "agent/agent_names.h"
#include "agent/app_delegate.h"
#include "agent/timer_interval.h"
#include "agent/upload_pass.h"
#include "eventlog/ts_log.h"

namespace kelvane::agent {

void AppDelegate::setShouldUpload(bool shouldUpload) {
    tsLog::entry(std::string("AGT setShouldUpload: ") + (shouldUpload ? "1" : "0"));
    platform_.defaults->set(names::kShouldSendLogs, Value(shouldUpload));
    if (shouldUpload)
        startUploadTimer();
    else
        stopUploadTimer();
}

void AppDelegate::startUploadTimer() {
    tsLog::entry("AGT upload-data-timer start");
    std::lock_guard lock(timerMutex_);
    if (!startBundleTimer(upload_timer_, dispatcher_, upload_q_, *platform_.bundleInfo,
                          names::kUploadInterval, [this] {
                              tsLog::entry("AGT upload-data-timer event");
                              uploadFiles();
                          }))
        tsLog::entry(std::string("AGT upload-data-timer not started: no period in ") +
                     names::kUploadInterval);
}

void AppDelegate::stopUploadTimer() {
    std::lock_guard lock(timerMutex_);
    if (!upload_timer_) return;
    tsLog::entry("AGT upload-data-timer canceled");
    upload_timer_->cancel();
    upload_timer_.reset();
}

void AppDelegate::uploadFiles() {
    upload::uploadPass({*platform_.defaults, platform_.defaults->string(names::kLogUploadServer),
                        platform_.http, SMARTlog_});
}

}  // namespace kelvane::agent
