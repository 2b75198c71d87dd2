// The helper's start-up, its listener and the requests that tell who it is or load the driver.

#include "daemon/ops.h"

#include <unistd.h>

#include "daemon/helper_names.h"
#include "eventlog/ts_log.h"
#include "foundation/text/format.h"
#include "foundation/text/uuid.h"
#include "foundation/time/local_time.h"

namespace kelvane::daemon {

namespace {

// A bundle value for the information reply; "-" when the bundle lacks it.
Value valueOrDash(const Dictionary& bundle, const char* key) {
    // Only a string value is passed through. A present key holding a number or any other type also
    // becomes "-".
    auto it = bundle.find(key);
    return it != bundle.end() && it->second.isString() ? it->second : Value("-");
}

// A bundle value as the version line shows it: a missing one formats as nothing does.
Value valueOrNull(const Dictionary& bundle, const char* key) {
    auto it = bundle.find(key);
    // Unlike valueOrDash, any type is kept as it is, and only a missing key becomes the empty
    // Value.
    return it != bundle.end() ? it->second : Value();
}

}  // namespace

ops::ops(HelperWorld world, Dictionary bundleInfo, const std::string& processName)
    : world_(world), b_info_(std::move(bundleInfo)) {
    // This is built in the body, after b_info_ is set, because buildVersionInfo reads b_info_. Its
    // uuid and "tod" are taken once here, so daemonInfo answers the same values for the life of
    // the process.
    version_info_ = buildVersionInfo(processName);
}

ops::~ops() = default;

Dictionary ops::buildVersionInfo(const std::string& processName) const {
    return {
        {"bid", valueOrDash(b_info_, "CFBundleIdentifier")},
        {"version", valueOrDash(b_info_, "CFBundleShortVersionString")},
        {"build", valueOrDash(b_info_, "CFBundleVersion")},
        {"hash", valueOrDash(b_info_, "tsBuildHash")},
        {"pid", Value(static_cast<std::int32_t>(::getpid()))},
        {"name", Value(processName)},
        {"uuid", Value(text::newUuidString())},
        {"tod", Value(timefmt::eventLogStamp(world_.platform.dispatcher->now()))},
    };
}

void ops::startListener() {
    listener_ = world_.platform.ipc->makeListener(names::kHelperService);
    listener_->setAcceptHandler([this](std::shared_ptr<platform::IpcConnection> connection,
                                       platform::IpcListener::RequestHandler& serve) {
        // Every connection is accepted. Whether a caller may do anything is decided per request in
        // serveRequest, not here.
        return listenerShouldAcceptNewConnection(std::move(connection), serve);
    });
    listener_->resume();
}

bool ops::listenerShouldAcceptNewConnection(std::shared_ptr<platform::IpcConnection> connection,
                                            platform::IpcListener::RequestHandler& serve) {
    // The name and pid are read before the connection is moved into conn_, which leaves the
    // parameter empty.
    const auto name = connection->processName();
    const auto pid = connection->processIdentifier();
    // A second owner of the connection, kept by the serve closure, so a request can still name its
    // caller after conn_ moves on to a newer connection.
    std::shared_ptr<platform::IpcConnection> caller = connection;
    {
        // conn_ is also read by connection() from other connections' queues, so it changes only
        // under mutex_.
        std::lock_guard lock(mutex_);
        conn_ = std::move(connection);
    }
    serve = [this, caller](const std::string& selector, const Array& arguments, ReplyHandler reply) {
        // Each connection stays served after a newer one has replaced it in conn_.
        serveRequest(*caller, selector, arguments, std::move(reply));
    };
    tsLog::entry(
        text::format("DMN listener new connection %@(%d)", {Value(name.value_or("(null)")), Value(pid)}));
    return true;
}

std::shared_ptr<platform::IpcConnection> ops::connection() const {
    std::lock_guard lock(mutex_);
    return conn_;
}

// A missing bundle value gives an empty Value, which formats as nothing where the information
// reply would show "-".
void ops::version(const ReplyHandler& reply) {
    const auto line = text::format(
        "bid: %@  version: %@  build: %@  hash: %@",
        {valueOrNull(b_info_, "CFBundleIdentifier"), valueOrNull(b_info_, "CFBundleShortVersionString"),
         valueOrNull(b_info_, "CFBundleVersion"), valueOrNull(b_info_, "tsBuildHash")});
    // The line is logged even when the caller wants no reply.
    tsLog::entry(text::format("DMN daemon version: %@ ", {Value(line)}));
    // The reply handler may be empty, and then only the log entry remains.
    if (reply) reply({Value(line)});
}

void ops::daemonInfo(const ReplyHandler& reply) {
    // The dictionary is the one built at construction, not recomputed per request.
    if (reply) reply({Value(version_info_)});
}

void ops::loadSATDriver() {
    // The text doubles as the "not found" marker and as the logged value when no candidate exists.
    std::string driver = "file not found";
    // The first existing path in driverPaths order wins, and later candidates are not checked.
    for (const auto& candidate : world_.system.places().driverPaths) {
        if (world_.files.exists(candidate)) {
            driver = candidate;
            break;
        }
    }
    // With no existing candidate nothing is loaded, and the log shows "file not found".
    if (driver != "file not found") world_.system.loadDriver(driver);
    tsLog::entry(text::format("DMN load driver  %@", {Value(driver)}));
}

}  // namespace kelvane::daemon
