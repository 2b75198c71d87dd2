#pragma once
// A report's progress on a Linux desktop: the agent's ReportProgress signal while a report is
// collected (data type, types done, total, seconds of the current type) and ReportFinished
// with the archive's path ("" when cancelled or failed), for the client and the tray to show.

#include "platform/dbus/dbus_ipc.h"
#include "platform/report_tools.h"

namespace kelvane::platform::dbus {

class DbusReportWindow : public ReportWindow {
  public:
    explicit DbusReportWindow(DbusIpc& ipc) : ipc_(ipc) {}
    void show(const ReportProgress& progress) override;
    void hide() override {}
    void finished(const std::string& archive) override;

  private:
    DbusIpc& ipc_;
};

}  // namespace kelvane::platform::dbus
