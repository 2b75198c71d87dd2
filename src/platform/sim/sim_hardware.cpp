/*
 * Builds the simulated hardware from a fixture and plays its scripted events. The constructor
 * parses and checks the registry, the disk descriptions and the events before it adds anything to
 * the tree. A bad fixture therefore throws before any node, label or description is in place.
 * scheduleEvents gives the plugins a clock and starts one main-queue timer per event, and each
 * timer hands its event to apply. attach, change and detach then update the tree, the plugin
 * recordings, the descriptions and the label map together. After construction, labels_ is read and
 * written under labelsMutex_.
 */
#include "platform/sim/sim_hardware.h"
#include "platform/registry_keys.h"

#include <algorithm>
#include <chrono>
#include <set>

#include <nlohmann/json.hpp>

namespace kelvane::platform::sim {

namespace {

// This check is needed even without events, because parseSimEvents, which also rejects repeats,
// only runs when "events" is given.
void checkLabelsUnique(const SimNode& registry, const FixtureValue& where) {
    std::set<std::string> seen;
    for (const auto& [label, parent] : labelsWithParents(registry))
        if (!seen.insert(label).second) where.fail("the id \"" + label + "\" is used twice");
}

}  // namespace

SimHardware::SimHardware(const nlohmann::json& fixture, std::filesystem::path fixtureDir,
                         RegistryTree::Deliver deliver,
                         std::optional<std::filesystem::path> sharedFixturesDir)
    : tree_(std::move(deliver)) {
    FixtureValue top(fixture, "");
    if (!fixture.is_object()) top.fail("the fixture must be a JSON object");
    if (!sharedFixturesDir) sharedFixturesDir = enclosingFixturesFolder(fixtureDir);
    RecordingPlaces places{std::move(fixtureDir), std::move(sharedFixturesDir)};

    auto registryJson = top.member("registry");
    SimNode registry = parseSimNode(registryJson, places);
    checkLabelsUnique(registry, registryJson);
    std::map<std::string, Dictionary> disks;
    if (top.has("disks")) disks = parseDiskDescriptions(top.member("disks"));
    // Events are checked against the registry as parsed, before the tree holds any of it.
    if (top.has("events")) events_ = parseSimEvents(top.member("events"), places, registry);

    auto added = addSimNode(tree_, tree_.root(), registry, plugins_);
    // The constructor fills labels_ without the lock, since no timer exists yet.
    labels_ = {added.labels.begin(), added.labels.end()};
    for (auto& [bsd, description] : disks) diskArbitration_.setDescription(bsd, std::move(description));
}

SimHardware::~SimHardware() {
    // The timers' callbacks capture this, so each timer is cancelled in the destructor.
    for (auto& timer : timers_) timer->cancel();
}

void SimHardware::scheduleEvents(dispatch::Dispatcher& dispatcher) {
    // The clock reads the dispatcher through a reference, so the dispatcher must outlive every use
    // of that clock.
    plugins_.setClock([&dispatcher] { return std::chrono::duration<double>(dispatcher.elapsed()).count(); });
    auto main = dispatcher.mainQueue();
    for (const auto& event : events_) {
        auto due = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(event.at));
        // Events already due fire at once. With 90 s elapsed, an event at 60 s gets a delay of
        // zero and one at 120 s gets 30 s.
        auto delay = std::max(dispatch::Duration::zero(), due - dispatcher.elapsed());
        auto timer = std::make_unique<dispatch::TimerSource>(dispatcher);
        timer->start(main, delay, dispatch::Duration::zero(), std::chrono::milliseconds(1),
                     [this, &event] { apply(event); });
        timers_.push_back(std::move(timer));
    }
}

RegistryObject SimHardware::labelledNode(std::string_view label) const {
    std::lock_guard lock(labelsMutex_);
    auto it = labels_.find(label);
    // Gives kNoObject for a label that was never present or has been detached.
    return it == labels_.end() ? kNoObject : it->second;
}

void SimHardware::apply(const SimEvent& event) {
    if (auto attach = std::get_if<SimAttach>(&event.change)) {
        this->attach(*attach);
    } else if (auto change = std::get_if<SimRecordingChange>(&event.change)) {
        this->change(*change);
    } else {
        detach(std::get<SimDetach>(event.change));
    }
}

void SimHardware::report(const std::string& line) const {
    // Without a report callback, the skip messages are dropped.
    if (report_) report_(line);
}

void SimHardware::attach(const SimAttach& attach) {
    RegistryObject parent = tree_.root();
    if (!attach.parentLabel.empty()) {
        parent = labelledNode(attach.parentLabel);
        // The script was checked when the fixture was read; this only guards against a change
        // made behind its back (a test removing nodes itself).
        if (parent == kNoObject) {
            report("SIM attach skipped: \"" + attach.parentLabel + "\" is not present");
            return;
        }
    }
    // Descriptions first, so that whoever hears of the new media can describe it at once.
    for (const auto& [bsd, description] : attach.disks) diskArbitration_.setDescription(bsd, description);
    auto added = addSimNode(tree_, parent, attach.node, plugins_);
    {
        std::lock_guard lock(labelsMutex_);
        // insert_or_assign lets a label that is attached again point at its new object.
        for (const auto& [label, object] : added.labels) labels_.insert_or_assign(label, object);
    }
    // The new objects are announced last, once descriptions, plugin recordings and labels are all
    // in place.
    tree_.announce(added.objects);
}

void SimHardware::change(const SimRecordingChange& change) {
    RegistryObject node = labelledNode(change.label);
    if (node == kNoObject) {
        report("SIM change skipped: \"" + change.label + "\" is not present");
        return;
    }
    // This replaces the node's recording. SMART interfaces opened from now on answer from the new
    // one, and the registry node itself stays.
    plugins_.attach(node, change.recording);
}

void SimHardware::detach(const SimDetach& detach) {
    RegistryObject node = labelledNode(detach.label);
    if (node == kNoObject) {
        report("SIM detach skipped: \"" + detach.label + "\" is not present");
        return;
    }
    std::vector<RegistryObject> objects;
    std::vector<std::string> bsdNames;
    // The subtree is walked before removeNode, while its children and BSD names can still be read
    // from the tree.
    collectSubtree(node, objects, bsdNames);
    tree_.removeNode(node);
    for (auto object : objects) plugins_.detach(object);
    for (const auto& bsd : bsdNames) diskArbitration_.removeDescription(bsd);
    std::lock_guard lock(labelsMutex_);
    // Drops every label whose object lay anywhere in the removed subtree, not only the detached
    // node's own label.
    std::erase_if(labels_, [&](const auto& entry) {
        return std::find(objects.begin(), objects.end(), entry.second) != objects.end();
    });
}

void SimHardware::collectSubtree(RegistryObject entry, std::vector<RegistryObject>& objects,
                                 std::vector<std::string>& bsdNames) {
    objects.push_back(entry);
    // Only a BSD name stored as a string is collected; a node with none, or with another type,
    // adds nothing.
    if (auto bsd = tree_.property(entry, reg::kBSDName); bsd && bsd->string())
        bsdNames.push_back(*bsd->string());
    std::vector<ScopedObject> children;
    // Each child is wrapped in a ScopedObject that lives until the whole walk below it has
    // finished.
    for (auto child : tree_.getChildEntries(entry)) children.emplace_back(tree_, child);
    for (const auto& child : children) collectSubtree(child.get(), objects, bsdNames);
}

}  // namespace kelvane::platform::sim
