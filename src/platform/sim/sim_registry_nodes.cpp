/*
 * Turns the fixture's registry members into a SimNode tree, then adds such a tree to a
 * RegistryTree. parseSimNode reads one node and recurses into "children". It loads each
 * "recording" folder as it goes, so every error surfaces before addSimNode touches the registry.
 * addSimNode walks the finished tree depth-first, adding nodes without notifications, attaching
 * recordings to the plug-ins and reporting the objects and labels it added. labelsWithParents
 * walks the same tree for its labels alone.
 */
#include "platform/sim/sim_registry_nodes.h"

namespace kelvane::platform::sim {

std::optional<SimRecording> loadRecording(const FixtureValue& node, const RecordingPlaces& places) {
    if (!node.has("recording")) return std::nullopt;
    auto given = node.requiredString("recording");
    auto where = node.member("recording");
    // A folder that cannot be found is reported against the "recording" member, listing the
    // fixture's folder and, when one is known, the shared fixtures folder.
    auto folder = findRecordingFolder(given, places.fixtureDir, places.sharedFixturesDir);
    if (!folder) {
        std::string looked = places.fixtureDir.string();
        if (places.sharedFixturesDir) looked += " and " + places.sharedFixturesDir->string();
        where.fail("no recorded drive folder \"" + given + "\" (looked in " + looked + ")");
    }
    // Load errors, the recorded drives' own runtime errors among them, go back out through
    // where.fail so they carry the member's place in the fixture.
    try {
        return SimRecording::load(*folder);
    } catch (const std::exception& e) {
        where.fail(e.what());
    }
}

namespace {

void collectLabels(const SimNode& node, const std::string& parentLabel,
                   std::vector<std::pair<std::string, std::string>>& out) {
    // An unlabelled node passes its parent's label down unchanged: a labelled "a" holding an
    // unlabelled node that holds "c" yields ("a", "") then ("c", "a").
    const std::string* nearest = &parentLabel;
    if (!node.label.empty()) {
        out.emplace_back(node.label, parentLabel);
        nearest = &node.label;
    }
    for (const auto& child : node.children) collectLabels(child, *nearest, out);
}

void addRecursively(RegistryTree& tree, RegistryObject parent, const SimNode& node, SimDrivePlugins& plugins,
                    AddedNodes& added) {
    RegistryObject id = tree.addNode(parent, node.description, /*notify=*/false);
    added.objects.push_back(id);
    // emplace keeps the first object stored for a label, so a duplicate label met later in the
    // walk does not replace it.
    if (!node.label.empty()) added.labels.emplace(node.label, id);
    if (node.recording) plugins.attach(id, *node.recording);
    for (const auto& child : node.children) addRecursively(tree, id, child, plugins, added);
}

}  // namespace

SimNode parseSimNode(const FixtureValue& node, const RecordingPlaces& places) {
    node.expectObject({"class", "superclasses", "name", "properties", "children", "recording", "id"});
    SimNode out;
    out.description.className = node.requiredString("class");
    if (out.description.className.empty()) node.member("class").fail("must not be empty");
    out.description.superclasses = node.optionalStrings("superclasses");
    out.description.name = node.optionalString("name", out.description.className);
    if (node.has("properties")) out.description.properties = node.typedDictionary("properties");
    out.label = node.optionalString("id");
    // An "id" that is present but empty is rejected, because an empty label stands for a node
    // without one.
    if (node.has("id") && out.label.empty()) node.member("id").fail("must not be empty");
    out.recording = loadRecording(node, places);
    if (node.has("children")) {
        auto children = node.member("children");
        children.expectArray();
        for (std::size_t i = 0; i < children.json().size(); ++i)
            out.children.push_back(parseSimNode(children.element(i), places));
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> labelsWithParents(const SimNode& node) {
    std::vector<std::pair<std::string, std::string>> out;
    collectLabels(node, "", out);
    return out;
}

AddedNodes addSimNode(RegistryTree& tree, RegistryObject parent, const SimNode& node,
                      SimDrivePlugins& plugins) {
    AddedNodes added;
    addRecursively(tree, parent, node, plugins, added);
    return added;
}

}  // namespace kelvane::platform::sim
