#pragma once
// An in-memory device registry: the tree both worlds fill (the simulated computer from its
// fixture, Linux from sysfs) and the drive code reads through the Registry interface.
// Thread-safe. Handles are counted, so a test can see that every object it was given was
// released again.

#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "platform/registry.h"

namespace kelvane::platform {

struct RegistryNodeDescription {
    std::string className;
    std::vector<std::string> superclasses;  // for conformsTo, nearest first
    std::string name;
    Dictionary properties;
};

class RegistryTree : public Registry {
  public:
    using Deliver = std::function<void(std::function<void()>)>;

    // deliver puts notification handlers on the main queue.
    explicit RegistryTree(Deliver deliver);

    RegistryObject root() const { return kRoot; }

    // Adds a node under parent (not retained for the caller; the id is stable). With notify, armed
    // first-match notifications that match it fire.
    RegistryObject addNode(RegistryObject parent, RegistryNodeDescription description, bool notify = true);
    // Fires armed first-match notifications for nodes added without notify (a subtree that
    // arrives as a whole is built first and announced last).
    void announce(const std::vector<RegistryObject>& nodes);
    // Removes the node and its subtree; armed terminate notifications fire for every removed node.
    void removeNode(RegistryObject node);
    void setProperty(RegistryObject node, std::string key, Value value);
    // The first node (depth-first from the root) whose property equals value; for building trees.
    RegistryObject findNode(std::string_view key, const Value& value) const;

    // How many handles the callers hold at the moment (retains minus releases).
    int retainedObjectCount() const;

    RegistryObject getMatchingService(const Dictionary& matching) override;
    std::vector<RegistryObject> getMatchingServices(const Dictionary& matching) override;
    RegistryObject getParentEntry(RegistryObject entry) override;
    std::vector<RegistryObject> getChildEntries(RegistryObject entry) override;
    std::optional<Value> property(RegistryObject entry, std::string_view key) override;
    std::optional<Value> searchProperty(RegistryObject entry, std::string_view key, Search where) override;
    Dictionary properties(RegistryObject entry) override;
    std::string className(RegistryObject entry) override;
    bool conformsTo(RegistryObject entry, std::string_view className) override;
    std::string name(RegistryObject entry) override;
    void retain(RegistryObject object) override;
    void release(RegistryObject object) override;
    std::vector<RegistryObject> addNotification(NotificationKind kind, const Dictionary& matching,
                                                Handler handler) override;

  private:
    static constexpr RegistryObject kRoot = 1;
    struct Node {
        RegistryNodeDescription description;
        RegistryObject parent = kNoObject;
        std::vector<RegistryObject> children;
        bool attached = true;
    };
    struct Armed {
        NotificationKind kind;
        Dictionary matching;
        Handler handler;
    };

    bool matches(const Node& node, const Dictionary& matching) const;
    const Node* node(RegistryObject id) const;
    void retainLocked(RegistryObject id);
    void collectSubtree(RegistryObject id, std::vector<RegistryObject>& out) const;
    void fire(NotificationKind kind, const std::vector<RegistryObject>& nodes);

    mutable std::mutex mutex_;
    Deliver deliver_;
    std::map<RegistryObject, Node> nodes_;
    std::map<RegistryObject, int> retains_;
    std::vector<Armed> armed_;
    RegistryObject nextId_ = kRoot + 1;
};

}  // namespace kelvane::platform
