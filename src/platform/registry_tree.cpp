/*
 * Keeps the device registry as a map of nodes keyed by id, each with a parent id and an ordered
 * child list, rooted at id 1. Searches walk depth-first from the root through collectSubtree, so
 * among siblings the earliest added wins. Every public method takes mutex_. Retain counts live in
 * retains_, apart from the nodes, so tests can check handle balance. addNode, announce and
 * removeNode end in fire, which picks the armed handlers under the lock and hands them to deliver_
 * only after releasing it.
 */
#include "platform/registry_tree.h"

#include <algorithm>

#include "platform/registry_keys.h"

namespace kelvane::platform {

Dictionary bsdNameMatching(std::string_view bsdName) {
    return Dictionary{{reg::kBSDName, Value(bsdName)}};
}

Dictionary propertyMatching(Dictionary properties) {
    return Dictionary{{"IOPropertyMatch", Value(std::move(properties))}};
}

Dictionary wholeMediaMatching() {
    return propertyMatching({{reg::kWhole, Value(true)}});
}

Dictionary wholeMediaMatching(std::string_view content) {
    return propertyMatching({{reg::kWhole, Value(true)}, {reg::kContent, Value(content)}});
}

Dictionary wholeDiskMatching(std::string_view bsdName) {
    return propertyMatching({{reg::kBSDName, Value(bsdName)}, {reg::kWhole, Value(true)}});
}

Dictionary mediaNamedMatching(std::string_view bsdName) {
    return propertyMatching({{reg::kBSDName, Value(bsdName)}});
}

RegistryTree::RegistryTree(Deliver deliver) : deliver_(std::move(deliver)) {
    // The root's parent is kNoObject, which is what makes getParentEntry stop there and the
    // Parents search end at the root.
    nodes_[kRoot] = Node{RegistryNodeDescription{"IORegistryEntry", {}, "Root", {}}, kNoObject, {}, true};
}

// Takes no lock; every caller already holds mutex_, and a second lock on the non-recursive mutex
// would deadlock.
const RegistryTree::Node* RegistryTree::node(RegistryObject id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

RegistryObject RegistryTree::addNode(RegistryObject parent, RegistryNodeDescription description,
                                     bool notify) {
    RegistryObject id;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        auto p = nodes_.find(parent);
        // An unknown parent id puts the new node directly under the root instead of failing.
        if (p == nodes_.end()) parent = kRoot, p = nodes_.find(kRoot);
        p->second.children.push_back(id);
        nodes_[id] = Node{std::move(description), parent, {}, true};
    }
    // Fired after the lock block ends, because fire locks mutex_ itself.
    if (notify) fire(NotificationKind::FirstMatch, {id});
    return id;
}

void RegistryTree::announce(const std::vector<RegistryObject>& ids) {
    fire(NotificationKind::FirstMatch, ids);
}

// Pre-order: the node first, then each child's subtree in insertion order. A node unlinked by
// removeNode is no longer reached from the root.
void RegistryTree::collectSubtree(RegistryObject id, std::vector<RegistryObject>& out) const {
    auto n = node(id);
    if (!n) return;
    out.push_back(id);
    for (auto c : n->children) collectSubtree(c, out);
}

void RegistryTree::removeNode(RegistryObject id) {
    std::vector<RegistryObject> removed;
    {
        std::lock_guard lock(mutex_);
        // The root cannot be removed, and an unknown id is ignored.
        if (id == kRoot || !node(id)) return;
        collectSubtree(id, removed);
        auto& parent = nodes_[nodes_[id].parent];
        std::erase(parent.children, id);
        // Nodes stay in nodes_ and keep their properties; only matches() treats them as gone, so
        // property reads on held handles still work.
        for (auto r : removed) nodes_[r].attached = false;
    }
    // Handles still held by callers stay readable (as detached objects) until released.
    fire(NotificationKind::Terminated, removed);
}

// Changes a property in place; no notification fires, even if the node now meets an armed matching
// dictionary.
void RegistryTree::setProperty(RegistryObject id, std::string key, Value value) {
    std::lock_guard lock(mutex_);
    auto it = nodes_.find(id);
    if (it != nodes_.end())
        it->second.description.properties.insert_or_assign(std::move(key), std::move(value));
}

// Hands back the id without retaining it, unlike the Registry lookups.
RegistryObject RegistryTree::findNode(std::string_view key, const Value& value) const {
    std::lock_guard lock(mutex_);
    std::vector<RegistryObject> all;
    collectSubtree(kRoot, all);
    for (auto id : all) {
        auto v = find(nodes_.at(id).description.properties, key);
        if (v && *v == value) return id;
    }
    return kNoObject;
}

int RegistryTree::retainedObjectCount() const {
    std::lock_guard lock(mutex_);
    int total = 0;
    // Sums counts over all ids: two retains of one object and one of another give 3.
    for (const auto& [id, count] : retains_) total += count;
    return total;
}

// Every criterion present in matching must hold, and absent ones are not checked. An empty
// dictionary therefore matches every attached node, the root included.
bool RegistryTree::matches(const Node& n, const Dictionary& matching) const {
    if (!n.attached) return false;
    const auto& props = n.description.properties;
    if (auto cls = find(matching, "IOProviderClass")) {
        auto want = cls->stringOr();
        // Conforms when the class itself or any listed superclass equals the requested name.
        if (n.description.className != want &&
            std::find(n.description.superclasses.begin(), n.description.superclasses.end(), want) ==
                n.description.superclasses.end())
            return false;
    }
    if (auto bsd = find(matching, reg::kBSDName)) {
        auto have = find(props, reg::kBSDName);
        if (!have || !(*have == *bsd)) return false;
    }
    if (auto pm = find(matching, "IOPropertyMatch")) {
        auto want = pm->dictionary();
        // An IOPropertyMatch value that is not a dictionary matches nothing.
        if (!want) return false;
        for (const auto& [k, v] : *want) {
            auto have = find(props, k);
            if (!have || !(*have == v)) return false;
        }
    }
    return true;
}

// Caller holds mutex_. kNoObject is never counted.
void RegistryTree::retainLocked(RegistryObject id) {
    if (id != kNoObject) ++retains_[id];
}

RegistryObject RegistryTree::getMatchingService(const Dictionary& matching) {
    std::lock_guard lock(mutex_);
    std::vector<RegistryObject> all;
    collectSubtree(kRoot, all);
    for (auto id : all) {
        // Only the first match in depth-first order is retained and returned.
        if (matches(nodes_.at(id), matching)) {
            retainLocked(id);
            return id;
        }
    }
    return kNoObject;
}

std::vector<RegistryObject> RegistryTree::getMatchingServices(const Dictionary& matching) {
    std::lock_guard lock(mutex_);
    std::vector<RegistryObject> all, out;
    collectSubtree(kRoot, all);
    for (auto id : all) {
        if (matches(nodes_.at(id), matching)) {
            retainLocked(id);
            out.push_back(id);
        }
    }
    return out;
}

RegistryObject RegistryTree::getParentEntry(RegistryObject entry) {
    std::lock_guard lock(mutex_);
    auto n = node(entry);
    // At the root, or for an unknown id, nothing is retained.
    if (!n || n->parent == kNoObject) return kNoObject;
    retainLocked(n->parent);
    return n->parent;
}

std::vector<RegistryObject> RegistryTree::getChildEntries(RegistryObject entry) {
    std::lock_guard lock(mutex_);
    auto n = node(entry);
    if (!n) return {};
    // Each child is retained, so the caller releases every element of the returned list.
    for (auto c : n->children) retainLocked(c);
    return n->children;
}

std::optional<Value> RegistryTree::property(RegistryObject entry, std::string_view key) {
    std::lock_guard lock(mutex_);
    auto n = node(entry);
    if (!n) return std::nullopt;
    auto v = find(n->description.properties, key);
    return v ? std::optional<Value>(*v) : std::nullopt;
}

std::optional<Value> RegistryTree::searchProperty(RegistryObject entry, std::string_view key, Search where) {
    std::lock_guard lock(mutex_);
    auto n = node(entry);
    if (!n) return std::nullopt;
    // The entry's own value wins over any parent or descendant.
    if (auto v = find(n->description.properties, key)) return *v;
    if (where == Search::Parents) {
        // Walks up until node() finds no parent, i.e. past the root.
        for (auto p = node(n->parent); p; p = node(p->parent))
            if (auto v = find(p->description.properties, key)) return *v;
    } else if (where == Search::Descendants) {
        std::vector<RegistryObject> below;
        // The subtree list starts with the entry itself, which was already checked above; the rest
        // are searched in pre-order.
        collectSubtree(entry, below);
        for (auto id : below)
            if (auto v = find(nodes_.at(id).description.properties, key)) return *v;
    }
    return std::nullopt;
}

Dictionary RegistryTree::properties(RegistryObject entry) {
    std::lock_guard lock(mutex_);
    auto n = node(entry);
    return n ? n->description.properties : Dictionary{};
}

std::string RegistryTree::className(RegistryObject entry) {
    std::lock_guard lock(mutex_);
    auto n = node(entry);
    return n ? n->description.className : std::string{};
}

bool RegistryTree::conformsTo(RegistryObject entry, std::string_view cls) {
    std::lock_guard lock(mutex_);
    auto n = node(entry);
    if (!n) return false;
    return n->description.className == cls ||
           std::find(n->description.superclasses.begin(), n->description.superclasses.end(), cls) !=
               n->description.superclasses.end();
}

std::string RegistryTree::name(RegistryObject entry) {
    std::lock_guard lock(mutex_);
    auto n = node(entry);
    return n ? n->description.name : std::string{};
}

void RegistryTree::retain(RegistryObject object) {
    std::lock_guard lock(mutex_);
    // Unknown ids are not counted.
    if (node(object)) retainLocked(object);
}

void RegistryTree::release(RegistryObject object) {
    std::lock_guard lock(mutex_);
    auto it = retains_.find(object);
    // Releasing an unretained or unknown id is ignored. A count reaching zero is erased, so
    // retainedObjectCount sees only live handles.
    if (it == retains_.end()) return;
    if (--it->second == 0) retains_.erase(it);
}

std::vector<RegistryObject> RegistryTree::addNotification(NotificationKind kind, const Dictionary& matching,
                                                          Handler handler) {
    std::lock_guard lock(mutex_);
    // Armed notifications are never removed; each stays for the life of the tree.
    armed_.push_back(Armed{kind, matching, std::move(handler)});
    std::vector<RegistryObject> present;
    // A terminate notification returns an empty list; only first-match reports what is already
    // there.
    if (kind == NotificationKind::FirstMatch) {
        std::vector<RegistryObject> all;
        collectSubtree(kRoot, all);
        for (auto id : all)
            if (matches(nodes_.at(id), matching)) retainLocked(id), present.push_back(id);
    }
    return present;
}

// Each id that an armed notification of this kind matches is retained once per notification.
// Handlers are copied out under the lock and delivered afterwards, so a handler run synchronously
// by deliver_ can call back into the tree.
void RegistryTree::fire(NotificationKind kind, const std::vector<RegistryObject>& ids) {
    std::vector<std::pair<Handler, std::vector<RegistryObject>>> calls;
    {
        std::lock_guard lock(mutex_);
        for (const auto& armed : armed_) {
            if (armed.kind != kind) continue;
            std::vector<RegistryObject> hit;
            for (auto id : ids) {
                auto n = node(id);
                if (!n) continue;
                // A terminated node is detached already; match it on its properties as they were.
                Node probe = *n;
                probe.attached = true;
                if (matches(probe, armed.matching)) retainLocked(id), hit.push_back(id);
            }
            // A notification that none of the ids match gets no call.
            if (!hit.empty()) calls.emplace_back(armed.handler, std::move(hit));
        }
    }
    for (auto& [handler, hit] : calls) {
        deliver_([handler = handler, hit = std::move(hit)]() mutable { handler(std::move(hit)); });
    }
}

}  // namespace kelvane::platform
