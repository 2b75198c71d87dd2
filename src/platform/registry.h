#pragma once
// The device registry, shaped like the I/O Kit registry the drive code was designed against:
// objects are handles that the caller retains and releases, properties are property-list
// values, and the IOService plane gives every entry one parent. Both worlds (the simulated
// computer and the Linux sysfs view) present their devices through this one interface.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/value.h"

namespace kelvane::platform {

using RegistryObject = std::uint32_t;  // 0 is "no object"
inline constexpr RegistryObject kNoObject = 0;

// Where a property search looks, besides the entry itself.
enum class Search { EntryOnly, Parents, Descendants };

enum class NotificationKind { FirstMatch, Terminated };

// Matching dictionaries understood by every registry:
//   { "IOPropertyMatch": { key: value, ... } }   every listed property equal
//   { "BSD Name": name }                         what bsdNameMatching() builds
//   either may add { "IOProviderClass": class }   entry's class conforms to it
Dictionary bsdNameMatching(std::string_view bsdName);
Dictionary propertyMatching(Dictionary properties);
// The whole disks (not their partitions); of one partition-map content; of one BSD name.
Dictionary wholeMediaMatching();
Dictionary wholeMediaMatching(std::string_view content);
Dictionary wholeDiskMatching(std::string_view bsdName);
// The media of one BSD name, whole or not, by its property.
Dictionary mediaNamedMatching(std::string_view bsdName);

class Registry {
  public:
    virtual ~Registry() = default;

    // All returned objects are retained once for the caller, who releases each of them.
    virtual RegistryObject getMatchingService(const Dictionary& matching) = 0;
    virtual std::vector<RegistryObject> getMatchingServices(const Dictionary& matching) = 0;
    virtual RegistryObject getParentEntry(RegistryObject entry) = 0;  // kNoObject at the root
    virtual std::vector<RegistryObject> getChildEntries(RegistryObject entry) = 0;

    virtual std::optional<Value> property(RegistryObject entry, std::string_view key) = 0;
    virtual std::optional<Value> searchProperty(RegistryObject entry, std::string_view key, Search where) = 0;
    virtual Dictionary properties(RegistryObject entry) = 0;
    virtual std::string className(RegistryObject entry) = 0;
    virtual bool conformsTo(RegistryObject entry, std::string_view className) = 0;
    virtual std::string name(RegistryObject entry) = 0;

    virtual void retain(RegistryObject object) = 0;
    virtual void release(RegistryObject object) = 0;

    // Arms a notification. The handler runs on the main queue with the newly matched (or
    // terminated) objects, each retained for it. Entries present when a first-match
    // notification is armed are returned here (retained), as an armed iterator's first drain.
    using Handler = std::function<void(std::vector<RegistryObject> objects)>;
    virtual std::vector<RegistryObject> addNotification(NotificationKind kind, const Dictionary& matching,
                                                        Handler handler) = 0;
};

// Releases a handle when it goes out of scope.
class ScopedObject {
  public:
    ScopedObject(Registry& registry, RegistryObject object) : registry_(&registry), object_(object) {}
    ScopedObject(const ScopedObject&) = delete;
    ScopedObject& operator=(const ScopedObject&) = delete;
    ScopedObject(ScopedObject&& other) noexcept : registry_(other.registry_), object_(other.release()) {}
    ~ScopedObject() {
        if (object_ != kNoObject) registry_->release(object_);
    }
    RegistryObject get() const { return object_; }
    explicit operator bool() const { return object_ != kNoObject; }
    RegistryObject release() {
        auto o = object_;
        object_ = kNoObject;
        return o;
    }

  private:
    Registry* registry_;
    RegistryObject object_;
};

}  // namespace kelvane::platform
