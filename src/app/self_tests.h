#pragma once
// A drive's self-tests through Kelvane's privileged helper on the system bus (StartSelfTest,
// AbortSelfTest): polkit asks the person for an administrator's password, the helper tells the
// drive. The drive then runs the test by itself. Answers arrive as a Qt signal on the thread
// that owns the object; the window never waits for the password dialog.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "foundation/value.h"
#include "platform/dbus/bus_connection.h"

namespace kelvane::app {

enum class SelfTestKind : std::uint8_t { Short = 1, Extended = 2 };

class SelfTests : public QObject {
    Q_OBJECT
  public:
    // `systemBus`: nullptr when there is none.
    explicit SelfTests(std::unique_ptr<platform::dbus::BusConnection> systemBus, QObject* parent = nullptr);
    ~SelfTests() override;

    // Why this drive cannot run a self-test from here, in words; "" when it can.
    std::string unavailableReason(const Dictionary& record);
    void start(const std::string& disk, SelfTestKind kind);
    void abort(const std::string& disk);

  Q_SIGNALS:
    void answered(const QString& message, bool succeeded);

  private:
    bool helperAnswers();
    void ask(const std::string& method, Array arguments, std::string whenDone, bool abort);

    std::unique_ptr<platform::dbus::BusConnection> bus_;
    std::optional<bool> helperAnswers_;
};

// The drive's status in the helper's answer; nullopt when the call itself failed.
std::optional<std::uint64_t> helperStatus(const platform::dbus::BusResult& result);
// What a person reads for the helper's answer: `whenDone` for success, else why not.
std::string selfTestOutcome(const platform::dbus::BusResult& result, const std::string& whenDone, bool abort);

}  // namespace kelvane::app
