/*
 * Asks polkit's CheckAuthorization whether the caller of a bus connection may take an action. The
 * reply callback sets a promise that checkAuthorization blocks on, so each call returns only once
 * that callback has run or the promise is dropped.
 */
#include "platform/dbus/polkit_authority.h"

#include <sdbus-c++/sdbus-c++.h>

#include <future>
#include <map>

namespace kelvane::platform::dbus {

namespace {

// CheckAuthorizationFlags: AllowUserInteraction.
constexpr std::uint32_t kAllowUserInteraction = 1;

}  // namespace

bool PolkitAuthority::checkAuthorization(const std::string& actionId, const IpcConnection& caller) {
    const auto busName = caller.busName();
    // Without a bus name polkit cannot be asked, so this is a refusal without any call.
    if (busName.empty()) return false;
    auto decided = std::make_shared<std::promise<bool>>();
    auto decision = decided->get_future();
    bus_.callWithMessages(
        {"org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
         "org.freedesktop.PolicyKit1.Authority"},
        "CheckAuthorization",
        [&](sdbus::MethodCall& call) {
            sdbus::Struct<std::string, std::map<std::string, sdbus::Variant>> subject{
                "system-bus-name", {{"name", sdbus::Variant(busName)}}};
            // Arguments in order are the subject, the action, no details, flags that let polkit
            // ask the person to authenticate, and an empty cancellation id.
            call << subject << actionId << std::map<std::string, std::string>{} << kAllowUserInteraction
                 << std::string();
        },
        timeout_,
        [decided](sdbus::MethodReply* reply, const sdbus::Error*) {
            bool authorized = false;
            if (reply) {
                try {
                    sdbus::Struct<bool, bool, std::map<std::string, std::string>> result;
                    *reply >> result;
                    // Member 0 of polkit's (bba{ss}) result says whether the caller is authorized;
                    // the challenge flag and the details are not used.
                    authorized = std::get<0>(result);
                } catch (const sdbus::Error&) {
                    authorized = false;  // an answer of another shape decides nothing
                }
            }
            decided->set_value(authorized);
        });
    try {
        return decision.get();
    } catch (const std::future_error&) {
        // A promise dropped without a value, because the callback never ran, counts as a refusal.
        return false;
    }
}

}  // namespace kelvane::platform::dbus
