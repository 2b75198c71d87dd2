// The helper's requests as clients send them: who must be authorised for each, its arguments,
// and the operation that serves it. A caller that is refused, or that sends arguments the
// operation does not take, gets an error and nothing is done.

#include <limits>

#include "daemon/helper_names.h"
#include "daemon/ops.h"
#include "eventlog/ts_log.h"
#include "foundation/text/format.h"

namespace kelvane::daemon {

namespace {

bool isOneOf(const std::string& selector, std::initializer_list<const char*> selectors) {
    for (const char* s : selectors)
        if (selector == s) return true;
    return false;
}

// The user id a request acts for, when it names one (the last argument of every such request).
std::optional<std::int64_t> targetUid(const std::string& selector, const Array& arguments) {
    if (!isOneOf(selector, {"installAgent", "loadAgent", "removeAgent_uid", "removeApp_uid"}))
        return std::nullopt;
    if (arguments.empty() || !arguments.back().isInteger()) return std::nullopt;
    return arguments.back().toInt64();
}

bool fitsInt32(const Value& value) {
    if (!value.isInteger()) return false;
    const auto v = value.toInt64();
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max() &&
           !(value.type() == Value::Type::U64 && value.toUInt64() > 0x7FFFFFFFull);
}

bool fitsUInt32(const Value& value) {
    return value.isInteger() && value.toInt64() >= 0 && value.toUInt64() <= 0xFFFFFFFFull;
}

// Whether the arguments are the ones the operation takes.
bool argumentsFit(const std::string& selector, const Array& a) {
    if (selector == "installAgent") return a.size() == 2 && a[0].isString() && fitsInt32(a[1]);
    if (selector == "loadAgent") return a.size() == 2 && a[0].type() == Value::Type::Bool && fitsInt32(a[1]);
    if (selector == "removeAgent_uid") return a.size() == 1 && fitsInt32(a[0]);
    if (selector == "removeApp_uid") return a.size() == 1 && fitsUInt32(a[0]);
    if (isOneOf(selector, {"readAtaDrive", "readNvmeDrive", "abortSelfTest"}))
        return a.size() == 1 && a[0].isString();
    if (selector == "startSelfTest") return a.size() == 2 && a[0].isString() && a[1].isInteger();
    return true;
}

std::int32_t int32At(const Array& arguments, size_t index) {
    return static_cast<std::int32_t>(arguments[index].toInt64());
}

}  // namespace

std::optional<std::string> ops::requiredAction(const std::string& selector, const Array& arguments,
                                               std::optional<std::uint32_t> callerUid) {
    if (isOneOf(selector, {"version", "daemonInfo"})) return std::nullopt;
    if (isOneOf(selector, {"readAtaDrive", "readNvmeDrive"})) return std::string(names::kReadSmartAction);
    if (isOneOf(selector, {"startSelfTest", "abortSelfTest"})) return std::string(names::kSelfTestAction);
    // Managing: for the caller's own account, or (as an administrator) for another's. A request
    // without a user id (the driver) is the machine's business and counts as the latter's kind
    // only through its own action.
    auto uid = targetUid(selector, arguments);
    if (uid && !(callerUid && static_cast<std::int64_t>(*callerUid) == *uid))
        return std::string(names::kManageOtherUserAction);
    return std::string(names::kManageAction);
}

void ops::serveRequest(const platform::IpcConnection& caller, const std::string& selector,
                       const Array& arguments, ReplyHandler reply) {
    if (!argumentsFit(selector, arguments)) {
        reply.fail({names::kInvalidArgs, selector + " does not take these arguments"});
        return;
    }
    if (auto action = requiredAction(selector, arguments, caller.userIdentifier())) {
        if (!world_.authority.checkAuthorization(*action, caller)) {
            tsLog::entry(text::format("DMN not authorized: %@ for %@(%d)",
                                      {Value(selector), Value(caller.processName().value_or("(null)")),
                                       Value(caller.processIdentifier())}));
            reply.fail({names::kAccessDenied, "the caller is not authorized for " + *action});
            return;
        }
    }
    if (isOneOf(selector, {"readAtaDrive", "readNvmeDrive", "startSelfTest", "abortSelfTest"}))
        return serveDriveRequest(selector, arguments, reply);
    if (selector == "version") return version(reply);
    if (selector == "daemonInfo") return daemonInfo(reply);
    if (selector == "installAgent")
        return installAgent(arguments[0].stringOr(), int32At(arguments, 1), reply);
    if (selector == "loadAgent") return loadAgent(arguments[0].toBool(), int32At(arguments, 1), reply);
    // The operations without a reply: the caller hears that the request was taken, then it runs
    // (the last two end the process).
    if (reply) reply({});
    if (selector == "loadSATDriver") return loadSATDriver();
    if (selector == "removeAgent_uid") return removeAgent_uid(int32At(arguments, 0));
    if (selector == "removeApp_uid")
        return removeApp_uid(static_cast<std::uint32_t>(arguments[0].toUInt64()));
}

}  // namespace kelvane::daemon
