#pragma once
// User defaults of one program (its own domain) and the program's bundle information.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/value.h"

namespace kelvane::dispatch {
class Dispatcher;
}

namespace kelvane::platform {

class Defaults {
  public:
    virtual ~Defaults() = default;
    // Registered values answer for keys that were never set; they are not stored.
    virtual void registerDefaults(const Dictionary& values) = 0;
    virtual std::optional<Value> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, Value value) = 0;
    virtual void remove(std::string_view key) = 0;

    // Follows the changes another program makes to the stored values (the settings window, a
    // person with an editor): once the store holds the new values, `changed` runs on the
    // dispatcher's main queue. A later call replaces the follower. stopFollowingChanges ends it;
    // call it before the dispatcher goes. A store that cannot tell does nothing.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): the stores that follow keep the callback
    virtual void followExternalChanges(dispatch::Dispatcher& dispatcher, std::function<void()> changed) {
        (void)dispatcher;
        (void)changed;
    }
    virtual void stopFollowingChanges() {}

    // Typed reads: an absent or non-numeric value reads as 0 / false / "".
    std::int64_t integer(std::string_view key) const { return object(key).value_or(Value()).toInt64(0); }
    bool boolean(std::string_view key) const { return object(key).value_or(Value()).toBool(false); }
    std::string string(std::string_view key) const { return object(key).value_or(Value()).stringOr(); }
};

// What a store answers for a key: the value set for it, else the registered one.
inline std::optional<Value> storedOrRegistered(const Dictionary& stored, const Dictionary& registered,
                                               std::string_view key) {
    if (const auto* value = find(stored, key)) return *value;
    if (const auto* value = find(registered, key)) return *value;
    return std::nullopt;
}

class BundleInfo {
  public:
    virtual ~BundleInfo() = default;
    virtual std::optional<Value> value(std::string_view key) const = 0;
    std::string string(std::string_view key) const { return value(key).value_or(Value()).stringOr(); }
};

}  // namespace kelvane::platform
