#pragma once
// The registry part of a fixture: a tree of nodes
//   { "class": "IOMedia", "superclasses": ["IOStorage", "IOService"], "name": "disk4",
//     "properties": { "BSD Name": "disk4", "Whole": true, "Size": {"$u64": 500107862016} },
//     "children": [ ... ], "recording": "drives/ata/hdd", "id": "usb-ssd" }
// "class" is required; "name" defaults to the class (as an unnamed registry entry is called),
// "properties" to none. "recording" is a recorded drive folder that the node's SMART plug-in
// serves; "id" labels the node for scripted events. Parsed completely (recordings loaded)
// before anything is added to a registry, so a broken fixture changes nothing.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry_tree.h"
#include "platform/sim/sim_drive_plugins.h"
#include "platform/sim/sim_fixture_reader.h"
#include "platform/sim/sim_recording.h"

namespace kelvane::platform::sim {

struct SimNode {
    RegistryNodeDescription description;
    std::string label;  // "id"; empty when the node has none
    std::optional<SimRecording> recording;
    std::vector<SimNode> children;
};

// Where relative "recording" folders are looked up.
struct RecordingPlaces {
    std::filesystem::path fixtureDir;
    std::optional<std::filesystem::path> sharedFixturesDir;
};

// The recorded drive named by the object's member "recording", loaded; nothing without the
// member. Throws FixtureError when the folder is missing or unreadable.
std::optional<SimRecording> loadRecording(const FixtureValue& object, const RecordingPlaces& places);

// Throws FixtureError naming the node ("registry/children/2: \"class\" is missing").
SimNode parseSimNode(const FixtureValue& node, const RecordingPlaces& places);

// Every labelled node of the subtree with the label of its nearest labelled ancestor inside
// the subtree ("" for none), parents before children.
std::vector<std::pair<std::string, std::string>> labelsWithParents(const SimNode& node);

// The labelled and BSD-named objects of a subtree that has been added to a registry.
struct AddedNodes {
    std::vector<RegistryObject> objects;  // parents before children
    std::map<std::string, RegistryObject> labels;
};

// Adds the subtree under parent without notifications and gives its recordings to plugins.
AddedNodes addSimNode(RegistryTree& tree, RegistryObject parent, const SimNode& node,
                      SimDrivePlugins& plugins);

}  // namespace kelvane::platform::sim
