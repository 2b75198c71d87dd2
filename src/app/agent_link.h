#pragma once
// The window's link to the agent on the session bus, on the shared client library: it connects
// at start and whenever the agent announces itself, exports the callbacks the agent makes
// (the drive table, update checks), notices when the agent goes away, and can start it.
// Everything it reports arrives as Qt signals on the thread that owns it.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "foundation/value.h"
#include "mainapp/agent_client.h"
#include "platform/dbus/bus_connection.h"

namespace kelvane::app {

class AgentLink : public QObject {
    Q_OBJECT
  public:
    // `bus`: the session bus, or nullptr when there is none (the link then only reports that).
    // `updateCheckReason`: the agent's "checkSWupdate" as read at launch (0, 2 or 3).
    AgentLink(std::unique_ptr<platform::dbus::BusConnection> bus, std::int64_t updateCheckReason,
              QObject* parent = nullptr);
    ~AgentLink() override;

    // Exports the callbacks and connects; call once, after the signals are connected.
    void start();
    // Asks the agent for its table again; reports agentMissing when it does not answer.
    void connectToAgent();
    // Starts the agent through the bus's activation of its name (the user unit on Linux).
    void startAgent();
    // Pass the person's choices to the agent; false when it could not be reached.
    bool setShouldUpdate(bool flag);
    bool setShouldUpload(bool flag);
    bool connected() const { return connected_; }
    const std::string& agentVersion() const { return version_; }

  Q_SIGNALS:
    void drivesChanged(const kelvane::Dictionary& drives);
    void agentMissing(const QString& why);
    void agentConnected(const QString& version);
    // true: the person asked for the check; false: an automatic check is due.
    void updateCheckRequested(bool userRequest);
    void startAgentFailed(const QString& why);

  private:
    bool agentNameOwned();
    void watchAgentName();
    void finishLaunchHandshake();
    bool passChoice(const std::function<void()>& call);
    template <typename F>
    void onOwnThread(F work);

    std::unique_ptr<platform::dbus::BusConnection> bus_;
    std::unique_ptr<mainapp::AgentClient> client_;
    std::optional<std::int64_t> pendingUpdateReason_;
    bool connected_ = false;
    bool readySent_ = false;
    std::string version_;
};

}  // namespace kelvane::app
