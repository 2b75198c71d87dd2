#pragma once
// The main application's side of the agent's service: every operation as a call on the session
// bus with a timeout, and the callbacks the agent makes to its newest client. The command-line
// client and the later windowed application share it.

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/value.h"
#include "platform/dbus/bus_connection.h"

namespace kelvane::mainapp {

// Nobody owns the agent's bus name: the agent is not running in this session.
class AgentNotRunning : public std::runtime_error {
  public:
    AgentNotRunning() : std::runtime_error("the Kelvane agent is not running on this session bus") {}
};

// The agent answered with an error, or not in time.
class AgentCallFailed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class AgentClient {
  public:
    AgentClient(platform::dbus::BusConnection& bus, std::chrono::milliseconds timeout);

    std::string version();
    Dictionary agentInfo();
    std::string echo(const std::string& message);
    bool ready();
    Dictionary drives();
    void setShouldUpdate(bool flag);
    void setShouldUpload(bool flag);
    // The status menu's check for updates: true when the running main application was asked
    // (through the agent's newest client), false when the agent launched it to check.
    bool checkForUpdateNow();
    // Starts a diagnostic report (its progress arrives as signals), or cancels the running one.
    void sendReport();
    void cancelReport();

    // The agent's callbacks, as the main application receives them.
    struct Callbacks {
        std::function<void(const Dictionary& drives)> currentDrives;
        std::function<void(bool userRequest)> checkForUpdateDialog;
        std::function<void()> agentReady;  // the agent (re)started and announced itself
    };
    // Exports the object the agent calls back, and listens for the agent's announcement. The
    // callbacks run on the bus thread. The agent sends them to its newest client: make a call
    // (any) to become it.
    void receiveCallbacks(const Callbacks& callbacks);

    // A report's progress as the agent signals it to everybody on the bus; the handlers run on
    // the bus thread. The archive is "" for a report that was cancelled or failed.
    struct ReportSignals {
        std::function<void(const std::string& dataType, unsigned done, unsigned total, unsigned seconds)>
            progress;
        std::function<void(const std::string& archive)> finished;
    };
    void receiveReportSignals(const ReportSignals& signals);

  private:
    Array call(const std::string& member, Array arguments = {});
    platform::dbus::BusConnection& bus_;
    std::chrono::milliseconds timeout_;
};

}  // namespace kelvane::mainapp
