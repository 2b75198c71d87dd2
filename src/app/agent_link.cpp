#include "app/agent_link.h"

#include <QMetaObject>

#include "app/application_service.h"
#include "platform/dbus/bus_service.h"

namespace kelvane::app {

namespace {

using namespace std::chrono_literals;

constexpr auto kCallTimeout = 3s;
constexpr auto kActivationTimeout = 30s;
const platform::dbus::BusAddress kBusDaemon{"org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus"};
constexpr std::int64_t kUserAskedForUpdate = 3, kAutomaticUpdateDue = 2;

}  // namespace

AgentLink::AgentLink(std::unique_ptr<platform::dbus::BusConnection> bus, std::int64_t updateCheckReason,
                     QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (updateCheckReason != 0) pendingUpdateReason_ = updateCheckReason;
    if (bus_) client_ = std::make_unique<mainapp::AgentClient>(*bus_, kCallTimeout);
}

// The bus thread ends before the members go, so no callback runs into a half-destroyed link.
AgentLink::~AgentLink() {
    client_.reset();
    bus_.reset();
}

template <typename F>
void AgentLink::onOwnThread(F work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void AgentLink::start() {
    if (!bus_) {
        Q_EMIT agentMissing("There is no session bus: Kelvane cannot reach its agent.");
        return;
    }
    // The agent sees the application running while its name is owned. Another window may hold
    // it; this one still works, and the agent's newest client is whoever called last.
    claimApplicationName(*bus_);
    mainapp::AgentClient::Callbacks callbacks;
    callbacks.currentDrives = [this](const Dictionary& drives) {
        onOwnThread([this, drives] { Q_EMIT drivesChanged(drives); });
    };
    callbacks.checkForUpdateDialog = [this](bool userRequest) {
        onOwnThread([this, userRequest] { Q_EMIT updateCheckRequested(userRequest); });
    };
    callbacks.agentReady = [this] { onOwnThread([this] { connectToAgent(); }); };
    client_->receiveCallbacks(callbacks);
    watchAgentName();
    connectToAgent();
}

// The agent leaving the bus (stopped, crashed) shows as its name losing its owner.
void AgentLink::watchAgentName() {
    const std::string agentName = platform::dbus::agentBusService().busName;
    bus_->subscribe(kBusDaemon, "NameOwnerChanged", [this, agentName](platform::dbus::BusCall signal) {
        if (signal.arguments.size() < 3 || signal.arguments[0].stringOr() != agentName) return;
        if (!signal.arguments[2].stringOr().empty()) return;  // a new owner announces itself with AgentReady
        onOwnThread([this] {
            connected_ = false;
            Q_EMIT agentMissing("The Kelvane agent is not running, so your drives are not being watched.");
        });
    });
}

// Asking the bus whether the name is owned does not start the agent behind the person's back.
bool AgentLink::agentNameOwned() {
    auto answer = bus_->callAndWait(kBusDaemon, "NameHasOwner",
                                    {Value(platform::dbus::agentBusService().busName)}, kCallTimeout);
    return answer.ok() && !answer.values.empty() && answer.values[0].toBool();
}

void AgentLink::connectToAgent() {
    if (!client_) return;
    try {
        if (!agentNameOwned()) throw mainapp::AgentNotRunning();
        version_ = client_->version();  // the first call makes this window the agent's client
        auto drives = client_->drives();
        connected_ = true;
        Q_EMIT agentConnected(QString::fromStdString(version_));
        Q_EMIT drivesChanged(drives);
        finishLaunchHandshake();
    } catch (const mainapp::AgentNotRunning&) {
        connected_ = false;
        Q_EMIT agentMissing("The Kelvane agent is not running, so your drives are not being watched.");
    } catch (const mainapp::AgentCallFailed& failure) {
        connected_ = false;
        Q_EMIT agentMissing(QString("The Kelvane agent does not answer: %1").arg(failure.what()));
    }
}

// The reason the agent launched us is read once; Ready tells the agent it has been taken.
void AgentLink::finishLaunchHandshake() {
    if (readySent_) return;
    const auto reason = pendingUpdateReason_.value_or(0);
    pendingUpdateReason_.reset();
    try {
        client_->ready();
        readySent_ = true;
    } catch (const std::exception&) {
        return;  // the agent went away; it keeps its reason for the next launch
    }
    if (reason == kUserAskedForUpdate) Q_EMIT updateCheckRequested(true);
    if (reason == kAutomaticUpdateDue) Q_EMIT updateCheckRequested(false);
}

void AgentLink::startAgent() {
    if (!bus_) return;
    bus_->call(kBusDaemon, "StartServiceByName",
               {Value(platform::dbus::agentBusService().busName), Value(std::uint32_t{0})},
               kActivationTimeout, [this](const platform::dbus::BusResult& result) {
                   if (result.ok()) return;  // the agent announces itself with AgentReady
                   onOwnThread([this, why = result.errorMessage] {
                       Q_EMIT startAgentFailed(QString::fromStdString(why));
                   });
               });
}

bool AgentLink::setShouldUpdate(bool flag) {
    return passChoice([&] { client_->setShouldUpdate(flag); });
}

bool AgentLink::setShouldUpload(bool flag) {
    return passChoice([&] { client_->setShouldUpload(flag); });
}

bool AgentLink::passChoice(const std::function<void()>& call) {
    if (!client_ || !connected_) return false;
    try {
        call();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace kelvane::app
