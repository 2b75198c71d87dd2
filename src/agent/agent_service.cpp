// The agent's service to the main application: the listener accepts every client, the newest
// client receives the callbacks (older ones keep being served), and the operations answer from
// any client's own queue.

#include <unistd.h>

#include "agent/agent_names.h"
#include "agent/app_delegate.h"
#include "eventlog/ts_log.h"
#include "foundation/text/uuid.h"
#include "foundation/time/local_time.h"

namespace kelvane::agent {

namespace {

// A bundle value for the information reply; "-" when the bundle lacks it.
Value bundleValueOrDash(const platform::BundleInfo& bundle, std::string_view key) {
    auto value = bundle.value(key);
    return value && value->isString() ? *value : Value("-");
}

}  // namespace

void AppDelegate::startListener() {
    listener_ = platform_.ipc->makeListener(names::kAgentService);
    listener_->setAcceptHandler([this](std::shared_ptr<platform::IpcConnection> connection,
                                       platform::IpcListener::RequestHandler& serve) {
        return listenerShouldAcceptNewConnection(std::move(connection), serve);
    });
    listener_->resume();
}

bool AppDelegate::listenerShouldAcceptNewConnection(std::shared_ptr<platform::IpcConnection> connection,
                                                    platform::IpcListener::RequestHandler& serve) {
    const auto name = connection->processName();
    const auto pid = connection->processIdentifier();
    {
        std::lock_guard lock(serviceMutex_);
        agentConn_ = std::move(connection);
    }
    serve = [this](const std::string& selector, const Array& arguments, ReplyHandler reply) {
        serveAgentRequest(selector, arguments, std::move(reply));
    };
    tsLog::entry("AGT listener new connection " + name.value_or("(null)") + "(" + std::to_string(pid) + ")");
    return true;
}

void AppDelegate::serveAgentRequest(const std::string& selector, const Array& arguments, ReplyHandler reply) {
    const Value argument = arguments.empty() ? Value() : arguments.front();
    if (selector == "version") return version(reply);
    if (selector == "agentInfo") return agentInfo(reply);
    if (selector == "echo") return echo(argument.stringOr(), reply);
    if (selector == "ready") return ready(reply);
    if (selector == "drives") return drives(reply);
    if (selector == "setShouldUpdate") return setShouldUpdate(argument.toBool());
    if (selector == "setShouldUpload") return setShouldUpload(argument.toBool());
    if (selector == "exportAgentLogAsCSV") return exportAgentLogAsCSV();
    if (selector == "checkForUpdateNow") return checkForUpdateNowFor(std::move(reply));
    if (selector == "sendReport") return sendReport();
    if (selector == "cancelReport") return cancelReport();
    // Anything else is not part of the service; a reply, if one is awaited, says nothing.
    if (reply) reply({});
}

void AppDelegate::version(const ReplyHandler& reply) {
    auto version = platform_.bundleInfo->value("CFBundleVersion");
    if (!reply) return;
    reply(version && version->isString() ? Array{*version} : Array{});
}

void AppDelegate::agentInfo(const ReplyHandler& reply) {
    const auto& bundle = *platform_.bundleInfo;
    Dictionary info{
        {"bid", bundleValueOrDash(bundle, "CFBundleIdentifier")},
        {"version", bundleValueOrDash(bundle, "CFBundleShortVersionString")},
        {"build", bundleValueOrDash(bundle, "CFBundleVersion")},
        {"hash", bundleValueOrDash(bundle, "tsBuildHash")},
        {"pid", Value(static_cast<std::int32_t>(::getpid()))},
        {"name", Value(platform_.systemInfo->processName())},
        {"uuid", Value(text::newUuidString())},
        {"tod", Value(timefmt::eventLogStamp(dispatcher_.now()))},
    };
    {
        std::lock_guard lock(serviceMutex_);
        version_info_ = info;
    }
    if (reply) reply({Value(std::move(info))});
}

void AppDelegate::echo(const std::string& message, const ReplyHandler& reply) {
    if (reply) reply({Value("echo mssg: " + message + " ")});
}

void AppDelegate::ready(const ReplyHandler& reply) {
    platform_.defaults->set(names::kCheckSWupdate, Value(std::int64_t{0}));
    if (reply) reply({Value(true)});
}

void AppDelegate::drives(const ReplyHandler& reply) {
    // A copy taken under the table's lock: never a table half-way through a change.
    if (reply) reply({Value(drivesDict_.snapshot())});
}

// A client asks for the check the status menu's command makes; it runs where the menu's does.
void AppDelegate::checkForUpdateNowFor(ReplyHandler reply) {
    dispatcher_.mainQueue()->async([this, reply = std::move(reply)] {
        const bool asked = checkForUpdateNow();
        if (reply) reply({Value(asked)});
    });
}

void AppDelegate::exportAgentLogAsCSV() {
    // Accepted so that a client calling it keeps its connection; there is nothing to export.
}

void AppDelegate::currentDrives(const Dictionary& drives) {
    if (auto connection = agentConnection()) connection->send("currentDrives", {Value(drives)});
}

void AppDelegate::checkForUpdate_dialog(bool userRequest) {
    if (auto connection = agentConnection()) connection->send("checkForUpdate_dialog", {Value(userRequest)});
}

std::shared_ptr<platform::IpcConnection> AppDelegate::agentConnection() const {
    std::lock_guard lock(serviceMutex_);
    return agentConn_;
}

Dictionary AppDelegate::versionInfo() const {
    std::lock_guard lock(serviceMutex_);
    return version_info_;
}

}  // namespace kelvane::agent
