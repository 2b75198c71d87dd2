/*
 * Parses the fixture's events array into SimEvent values, then replays their labels in time order
 * to reject a script that names a node that is absent at that moment. Each event is parsed on its
 * own and keeps its place in the file. The list is then stably sorted by "at". checkLabels walks
 * the sorted list with a LabelsPresent set seeded from the initial registry. It adds labels on
 * attach, requires them on change and detach, and on detach drops the label along with every label
 * below it. Each problem throws through FixtureValue::fail, so the message starts with the event's
 * place.
 */
#include "platform/sim/sim_events.h"

#include <algorithm>

namespace kelvane::platform::sim {

namespace {

// The labelled nodes present at one moment of the script, each with its nearest labelled
// ancestor, so that a detach takes the labels below it along.
class LabelsPresent {
  public:
    bool has(const std::string& label) const { return parentOf_.count(label) != 0; }

    // A label whose parent from labelsWithParents is empty hangs directly under attachedUnder,
    // which is the attach's parent label, or "" for the root. A duplicate fails at where.
    void add(const std::vector<std::pair<std::string, std::string>>& labels, const std::string& attachedUnder,
             const FixtureValue& where) {
        for (const auto& [label, parent] : labels) {
            if (has(label)) where.fail("the id \"" + label + "\" is already present");
            parentOf_[label] = parent.empty() ? attachedUnder : parent;
        }
    }

    void remove(const std::string& label) {
        // The children are gathered first, because the recursive remove erases entries from
        // parentOf_ and would break a loop that was still iterating over it.
        std::vector<std::string> below;
        for (const auto& [other, parent] : parentOf_)
            if (parent == label) below.push_back(other);
        parentOf_.erase(label);
        for (const auto& other : below) remove(other);
    }

  private:
    // Each present label mapped to its nearest labelled ancestor, or to "" when it has none.
    std::map<std::string, std::string> parentOf_;
};

SimAttach parseAttach(const FixtureValue& attach, const RecordingPlaces& places) {
    attach.expectObject({"parent", "node", "disks"});
    SimAttach out;
    // A null "parent" counts the same as an absent one and attaches under the root. An explicit ""
    // is rejected, so "" keeps meaning the root only.
    if (attach.has("parent") && !attach.member("parent").json().is_null()) {
        out.parentLabel = attach.requiredString("parent");
        if (out.parentLabel.empty())
            attach.member("parent").fail("must name a node (or be null for the root)");
    }
    out.node = parseSimNode(attach.member("node"), places);
    if (attach.has("disks")) out.disks = parseDiskDescriptions(attach.member("disks"));
    return out;
}

SimRecordingChange parseRecordingChange(const FixtureValue& change, const RecordingPlaces& places) {
    change.expectObject({"node", "recording"});
    auto label = change.requiredString("node");
    if (label.empty()) change.member("node").fail("must name a node");
    // An empty result means the "recording" member was absent.
    auto recording = loadRecording(change, places);
    if (!recording) change.fail("\"recording\" is missing");
    return {label, std::move(*recording)};
}

SimEvent parseEvent(const FixtureValue& event, const RecordingPlaces& places) {
    event.expectObject({"at", "attach", "detach", "change"});
    SimEvent out;
    out.at = event.requiredSeconds("at");
    // Each has() is turned into 0 or 1 and the three are summed, so an event with none of the
    // three members, or with two or more, fails.
    if (int(event.has("attach")) + int(event.has("detach")) + int(event.has("change")) != 1)
        event.fail("needs exactly one of \"attach\", \"detach\" and \"change\"");
    if (event.has("attach")) {
        out.change = parseAttach(event.member("attach"), places);
    } else if (event.has("change")) {
        out.change = parseRecordingChange(event.member("change"), places);
    } else {
        // With the count equal to 1 and neither "attach" nor "change" present, "detach" must be
        // the member.
        auto label = event.requiredString("detach");
        if (label.empty()) event.member("detach").fail("must name a node");
        out.change = SimDetach{label};
    }
    return out;
}

void checkLabels(const std::vector<SimEvent>& events, const std::vector<std::string>& places,
                 const SimNode& initialRegistry, const FixtureValue& where) {
    LabelsPresent present;
    present.add(labelsWithParents(initialRegistry), "", where);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // Errors point at the event's place in the file as written, saved before the sort, and not
        // at its sorted index.
        FixtureValue at(where.json(), places[i]);
        if (auto attach = std::get_if<SimAttach>(&events[i].change)) {
            // The parent must already be present at this moment. An attach under the root skips
            // this check.
            if (!attach->parentLabel.empty() && !present.has(attach->parentLabel))
                at.fail("parent \"" + attach->parentLabel + "\" is not present at " +
                        std::to_string(events[i].at) + " s");
            present.add(labelsWithParents(attach->node), attach->parentLabel, at);
        } else if (auto change = std::get_if<SimRecordingChange>(&events[i].change)) {
            if (!present.has(change->label))
                at.fail("\"" + change->label + "\" is not present at " + std::to_string(events[i].at) + " s");
        } else {
            const auto& label = std::get<SimDetach>(events[i].change).label;
            if (!present.has(label))
                at.fail("\"" + label + "\" is not present at " + std::to_string(events[i].at) + " s");
            // Because the labels below go too, a later change or detach that names a child of this
            // node fails.
            present.remove(label);
        }
    }
}

}  // namespace

std::map<std::string, Dictionary> parseDiskDescriptions(const FixtureValue& disks) {
    if (!disks.json().is_object()) disks.fail("must be an object of BSD names");
    std::map<std::string, Dictionary> out;
    for (const auto& [bsd, description] : disks.json().items()) {
        // An empty key is reported at the "disks" object itself, since it has no usable child
        // path.
        if (bsd.empty()) disks.fail("a BSD name must not be empty");
        // Going through member(bsd) gives a bad description the path "disks/<bsd>".
        out.emplace(bsd, disks.member(bsd).asTypedDictionary());
    }
    return out;
}

std::vector<SimEvent> parseSimEvents(const FixtureValue& events, const RecordingPlaces& places,
                                     const SimNode& initialRegistry) {
    events.expectArray();
    std::vector<std::pair<SimEvent, std::string>> parsed;
    for (std::size_t i = 0; i < events.json().size(); ++i) {
        auto event = events.element(i);
        // The place is saved next to each event, so messages written after the sort still name the
        // original index.
        parsed.emplace_back(parseEvent(event, places), event.where());
    }
    // stable_sort keeps file order among equal times: events at 60, 30 and 60 come out as 30
    // first, then the two 60s as written.
    std::stable_sort(parsed.begin(), parsed.end(),
                     [](const auto& a, const auto& b) { return a.first.at < b.first.at; });
    std::vector<SimEvent> out;
    std::vector<std::string> wheres;
    for (auto& [event, where] : parsed) {
        out.push_back(std::move(event));
        wheres.push_back(std::move(where));
    }
    // The check runs on the sorted list, so labels are judged in the script's time order rather
    // than in file order.
    checkLabels(out, wheres, initialRegistry, events);
    return out;
}

}  // namespace kelvane::platform::sim
