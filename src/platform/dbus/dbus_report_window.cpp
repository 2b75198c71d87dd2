/*
 * Turns report progress and completion into the agent's service signals; done, total and seconds
 * go out as unsigned 32-bit values.
 */
#include "platform/dbus/dbus_report_window.h"

namespace kelvane::platform::dbus {

void DbusReportWindow::show(const ReportProgress& progress) {
    ipc_.emitServiceSignal("ReportProgress", {Value(progress.dataType), Value::u32(progress.done),
                                              Value::u32(progress.total), Value::u32(progress.seconds)});
}

void DbusReportWindow::finished(const std::string& archive) {
    ipc_.emitServiceSignal("ReportFinished", {Value(archive)});
}

}  // namespace kelvane::platform::dbus
