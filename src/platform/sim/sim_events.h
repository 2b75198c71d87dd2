#pragma once
// Scripted hardware changes of a fixture, the "events" member:
//   [ { "at": 60,  "attach": { "parent": "usb-bus", "node": { ...subtree... },
//                              "disks": { "disk5": { ...description... } } } },
//     { "at": 120, "detach": "usb-stick" },
//     { "at": 600, "change": { "node": "nvme-device", "recording": "drives/nvme/worn-97" } } ]
// "at" is in seconds from the start of the run; "parent" names a labelled node ("id"), null or
// absent for the registry's root. A detach removes the labelled node with its subtree and the
// disk descriptions of every BSD name in it. A change makes the drive behind a labelled node
// answer from another recording from then on (a drive that wore while the agent ran); its
// registry node stays. Events at the same time happen in file order.
//
// Labels are checked along the script: a parent, a detached or a changed node must be present at that
// moment (in the fixture's registry or attached earlier, and not detached since), and no label
// may be present twice.

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/sim/sim_registry_nodes.h"

namespace kelvane::platform::sim {

struct SimAttach {
    std::string parentLabel;  // empty: the registry's root
    SimNode node;
    std::map<std::string, Dictionary> disks;
};

struct SimDetach {
    std::string label;
};

struct SimRecordingChange {
    std::string label;
    SimRecording recording;
};

struct SimEvent {
    double at = 0;  // seconds
    std::variant<SimAttach, SimDetach, SimRecordingChange> change;
};

// The "disks" member: BSD name → Disk Arbitration description (typed JSON).
std::map<std::string, Dictionary> parseDiskDescriptions(const FixtureValue& disks);

// Sorted by time (stably). Throws FixtureError.
std::vector<SimEvent> parseSimEvents(const FixtureValue& events, const RecordingPlaces& places,
                                     const SimNode& initialRegistry);

}  // namespace kelvane::platform::sim
