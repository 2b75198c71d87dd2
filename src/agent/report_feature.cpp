// The diagnostic report as the agent offers it: from the menu and from clients, always started
// on the main thread, its progress shown in the menu ("Collecting <type>… (i/N)" with a cancel
// command) while it runs.

#include "agent/agent_names.h"
#include "agent/app_delegate.h"
#include "agent/diagnostic_report.h"

namespace kelvane::agent {

namespace {

// "Collecting SPUSBDataType… (2/5)": the data type being collected and its place in the list.
std::string progressTitle(const platform::ReportProgress& progress) {
    if (progress.dataType.empty()) return "Collecting…";
    const auto place = std::min(progress.done + 1, progress.total);
    return "Collecting " + progress.dataType + "… (" + std::to_string(place) + "/" +
           std::to_string(progress.total) + ")";
}

}  // namespace

void AppDelegate::makeDiagnosticReport() {
    report_ = std::make_unique<DiagnosticReport>(DiagnosticReport::Setup{
        platform_, report_q_, report_q2_, *report_group_,
        platform_.paths->smartHistoryDirectory(platform_.bundleInfo->string("CFBundleName")),
        [this](const std::optional<platform::ReportProgress>& progress) { showReportProgress(progress); }});
}

void AppDelegate::sendReport() {
    auto main = dispatcher_.mainQueue();
    if (!main->isCurrent()) return main->async([this] { sendReport(); });
    if (report_) report_->sendReport();
}

void AppDelegate::cancelReport() {
    auto main = dispatcher_.mainQueue();
    if (!main->isCurrent()) return main->async([this] { cancelReport(); });
    if (report_) report_->cancelReport();
}

bool AppDelegate::reportRunning() const {
    return report_ && report_->running();
}

void AppDelegate::showReportProgress(const std::optional<platform::ReportProgress>& progress) {
    auto* item = statusMenu_.reportProgressItem();
    auto* cancel = statusMenu_.cancelReportItem();
    if (!item || !cancel) return;
    const auto title = progress ? progressTitle(*progress) : item->title;
    if (item->hidden == !progress && item->title == title) return;
    item->title = title;
    item->hidden = cancel->hidden = !progress;
    showMenu();
}

}  // namespace kelvane::agent
