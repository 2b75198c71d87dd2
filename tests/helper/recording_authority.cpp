/*
 * Serves a fake polkit CheckAuthorization method on the bus at the given address, answering from a
 * set of allowed actions and logging every call. The constructor connects, claims the name, starts
 * the loop and then builds and registers the object through runAndWait. The registered handler and
 * the questions() and allow() calls all share allowed_ and questions_ under one mutex. The
 * destructor drops the object through the loop before stopping it.
 */
#include "recording_authority.h"

#include <map>

namespace kelvane::testing {

namespace {

constexpr const char* kAuthority = "org.freedesktop.PolicyKit1.Authority";
using Subject = sdbus::Struct<std::string, std::map<std::string, sdbus::Variant>>;
using Result = sdbus::Struct<bool, bool, std::map<std::string, std::string>>;

}  // namespace

RecordingAuthority::RecordingAuthority(const std::string& busAddress, std::set<std::string> allowed)
    : loop_(std::make_shared<platform::dbus::BusLoop>(
          sdbus::createSessionBusConnectionWithAddress(busAddress))),
      allowed_(std::move(allowed)) {
    loop_->connection->requestName("org.freedesktop.PolicyKit1");
    loop_->start();
    loop_->runAndWait([this] {
        object_ = sdbus::createObject(*loop_->connection, "/org/freedesktop/PolicyKit1/Authority");
        object_->registerMethod("CheckAuthorization")
            .onInterface(kAuthority)
            .implementedAs([this](const Subject& subject, const std::string& action,
                                  const std::map<std::string, std::string>&, std::uint32_t flags,
                                  const std::string&) {
                // The lock pairs with questions() and allow(), which the test calls from its own
                // thread while this handler answers bus calls.
                std::lock_guard lock(mutex_);
                std::string name;
                // A subject whose details map has no "name" entry is recorded with an empty name.
                if (auto it = std::get<1>(subject).find("name"); it != std::get<1>(subject).end())
                    name = it->second.get<std::string>();
                questions_.push_back({std::get<0>(subject), name, action, flags});
                // The answer is yes only for an action in the current allowed set; the other two
                // fields are always false and empty.
                return Result{allowed_.contains(action), false, {}};
            });
        object_->finishRegistration();
    });
}

RecordingAuthority::~RecordingAuthority() {
    // The object is released through the loop while the loop still runs, and only after that is
    // the loop stopped.
    loop_->runAndWait([this] { object_.reset(); });
    loop_->stop();
}

// Returns a copy taken under the lock, so the caller can read it while later calls keep appending.
std::vector<AuthorizationQuestion> RecordingAuthority::questions() {
    std::lock_guard lock(mutex_);
    return questions_;
}

// Replaces the whole set: later calls are answered by the new set, and answers already given stay
// recorded as they were.
void RecordingAuthority::allow(std::set<std::string> allowed) {
    std::lock_guard lock(mutex_);
    allowed_ = std::move(allowed);
}

}  // namespace kelvane::testing
