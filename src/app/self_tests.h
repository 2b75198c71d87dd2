#pragma once
// A drive's self-tests through Kelvane's privileged helper on the system bus (StartSelfTest,
// AbortSelfTest): polkit asks the person for an administrator's password, the helper tells the
// drive. The drive then runs the test by itself; its progress and result are the drive's own
// state, read through the helper (ReadAtaDrive, ReadNvmeDrive) every few seconds while a test
// runs, and the reading stops when the drive no longer reports one. Answers arrive as Qt signals
// on the thread that owns the object; the window never waits for the password dialog.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QTimer>

#include "app/drive_logs.h"

#include "foundation/value.h"
#include "platform/dbus/bus_connection.h"

namespace kelvane::app {

// The helper's test codes.
enum class SelfTestKind : std::uint8_t { Short = 1, Extended = 2, Conveyance = 3 };

class SelfTests : public QObject {
    Q_OBJECT
  public:
    // `systemBus`: nullptr when there is none.
    explicit SelfTests(std::unique_ptr<platform::dbus::BusConnection> systemBus, QObject* parent = nullptr);
    ~SelfTests() override;

    // Why this drive cannot run a self-test from here, in words; "" when it can.
    std::string unavailableReason(const Dictionary& record);
    // Why the helper cannot read this drive's logs; "" when it can.
    std::string logsUnavailableReason(const Dictionary& record);
    // Both follow the drive afterwards: a started test's progress, a stopped one's result.
    void start(const std::string& disk, bool nvme, SelfTestKind kind);
    void abort(const std::string& disk, bool nvme);
    // Reads the drive's logs once (logsRead); a test found running is then followed.
    void readLogs(const std::string& disk, bool nvme);
    // How often a running test is looked at (a few seconds; tests make it shorter).
    void setPollInterval(std::chrono::milliseconds interval);
    // The drive whose test is being followed; "" when none.
    const std::string& followedDisk() const { return followed_.disk; }

  Q_SIGNALS:
    void answered(const QString& message, bool succeeded);
    void logsRead(const QString& disk, const kelvane::app::DriveLogs& logs);

  private:
    struct Followed {
        std::string disk;
        bool nvme = false;
        bool sawRunning = false;
        int quietReads = 0;  // reads since the start that showed no test yet
        bool readPending = false;
    };
    bool helperAnswers();
    void ask(const std::string& method, Array arguments, std::string whenDone, bool abort,
             std::function<void()> onSuccess = nullptr);
    void follow(const std::string& disk, bool nvme);
    void took(const std::string& disk, bool nvme, const DriveLogs& logs);

    std::unique_ptr<platform::dbus::BusConnection> bus_;
    std::optional<bool> helperAnswers_;
    QTimer poll_;
    Followed followed_;
};

// The drive's status in the helper's answer; nullopt when the call itself failed.
std::optional<std::uint64_t> helperStatus(const platform::dbus::BusResult& result);
// What a person reads for the helper's answer: `whenDone` for success, else why not.
std::string selfTestOutcome(const platform::dbus::BusResult& result, const std::string& whenDone, bool abort);

}  // namespace kelvane::app
