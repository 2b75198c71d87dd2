/*
 * Walks the registry tree below one whole disk's media and turns each object into a volume record,
 * drawing on its registry properties and its Disk Arbitration description. collectDescendants
 * holds every object as a ScopedObject in one vector, which enumerateVolumes keeps alive while
 * volumeRecord reads each one. The records are then sorted by BSD name. lastPathComponent supplies
 * a name when neither Disk Arbitration nor CoreStorage gives one.
 */
#include "agent/volumes.h"

#include <algorithm>
#include <array>
#include <vector>

#include "agent/drive_record_keys.h"
#include "platform/registry_keys.h"

namespace kelvane::agent {

using platform::RegistryObject;
using platform::ScopedObject;

namespace {

// Matched exactly, letter case included: a volume the user called "preboot" is listed.
constexpr std::array<std::string_view, 13> kExcludedNames{
    "Boot OSX", "Boot OS X", "EFI",  "Preboot",  "PreBoot",    "Recovery", "Recovery HD",
    "Update",   "VM",        "xART", "Hardware", "iSCPreboot", "",
};

// The comparison is exact: names are not trimmed or case-folded.
bool excluded(std::string_view name) {
    return std::find(kExcludedNames.begin(), kExcludedNames.end(), name) != kExcludedNames.end();
}

// Unknown kinds map to an empty string rather than to the raw code.
std::string fileSystemKind(std::string_view volumeKind) {
    if (volumeKind == "hfs") return "HFS+";
    if (volumeKind == "apfs") return "APFS";
    if (volumeKind == "msdos") return "MSDOS";
    if (volumeKind == "exfat") return "ExFAT";
    return "";
}

// Every object below entry, parents before their children: the order of a recursive
// registry iterator. Each is held until the caller drops the vector.
void collectDescendants(platform::Registry& registry, RegistryObject entry, std::vector<ScopedObject>& out) {
    std::vector<RegistryObject> children = registry.getChildEntries(entry);
    std::vector<ScopedObject> held;
    held.reserve(children.size());
    for (auto child : children) held.emplace_back(registry, child);
    for (auto& child : held) {
        // The id is taken before the move, because child is empty once it is moved into out.
        // Recursing right after each push puts every parent directly before its own subtree.
        RegistryObject id = child.get();
        out.push_back(std::move(child));
        collectDescendants(registry, id, out);
    }
}

// A value of any other type, such as a number, counts as missing.
std::optional<std::string> textOf(const std::optional<Value>& value) {
    if (value && value->string()) return *value->string();
    return std::nullopt;
}

std::optional<std::string> textAt(const Dictionary& description, std::string_view key) {
    auto v = find(description, key);
    if (v && v->string()) return *v->string();
    return std::nullopt;
}

std::optional<Dictionary> volumeRecord(platform::Registry& registry,
                                       platform::DiskArbitration& diskArbitration, RegistryObject object) {
    // APFS snapshots are dropped by class name before anything else is read.
    if (registry.className(object).starts_with("AppleAPFSSnapshot")) return std::nullopt;
    auto bsd = textOf(registry.property(object, platform::reg::kBSDName));
    if (!bsd) return std::nullopt;
    auto description = diskArbitration.copyDescription(*bsd);
    if (!description) return std::nullopt;

    auto groupName = textOf(
        registry.searchProperty(object, "com.apple.corestorage.lvg.name", platform::Search::Descendants));
    auto groupType = textOf(
        registry.searchProperty(object, "com.apple.corestorage.lvg.type", platform::Search::Descendants));
    auto path = textAt(*description, platform::da::kVolumePath);

    // The name comes from the Disk Arbitration volume name, then the CoreStorage group name, then
    // the mount path's last component. With none of these the name stays empty, and the "" entry
    // in kExcludedNames drops it.
    std::string name;
    if (auto n = textAt(*description, platform::da::kVolumeName)) {
        name = *n;
    } else if (groupName) {
        name = *groupName;
    } else if (path) {
        name = lastPathComponent(*path);
    }
    if (excluded(name)) return std::nullopt;

    // The type follows the same fallback: Disk Arbitration first, then the CoreStorage group type,
    // then empty.
    std::string type = textAt(*description, platform::da::kVolumeType).value_or(groupType.value_or(""));
    return Dictionary{
        {std::string(volume::kVolBSD), Value(*bsd)},
        {std::string(volume::kVolName), Value(name)},
        {std::string(volume::kVolType), Value(type)},
        {std::string(volume::kVolKind),
         Value(fileSystemKind(textAt(*description, platform::da::kVolumeKind).value_or("")))},
        {std::string(volume::kContent),
         Value(textAt(*description, platform::da::kMediaContent).value_or(""))},
    };
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int hi = 0, lo = 0;
        // The test i + 2 < size makes sure both digits exist, and hi and lo are set inside the
        // test. "My%20Disk" becomes "My Disk", while a "%2" at the end or a "%zz" is copied
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size() && (hi = hexDigit(text[i + 1])) >= 0 &&
            (lo = hexDigit(text[i + 2])) >= 0) {
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

std::string lastPathComponent(std::string_view pathOrFileUrl) {
    constexpr std::string_view kFileScheme = "file://";
    std::string path = pathOrFileUrl.starts_with(kFileScheme)
                           ? percentDecoded(pathOrFileUrl.substr(kFileScheme.size()))
                           : std::string(pathOrFileUrl);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Trailing slashes are removed down to one character, so "/" stays the root and is returned
    // whole. "/Volumes/Data/" gives "Data", and a string without a slash is returned as it is.
    if (path == "/") return path;
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Array enumerateVolumes(platform::Registry& registry, platform::DiskArbitration& diskArbitration,
                       std::string_view wholeDiskBsd) {
    std::vector<ScopedObject> descendants;
    {
        // The media object is released at the end of this block, while its descendants stay held
        // in the vector.
        ScopedObject media(registry, registry.getMatchingService(platform::bsdNameMatching(wholeDiskBsd)));
        if (!media) return {};
        collectDescendants(registry, media.get(), descendants);
    }
    Array volumes;
    for (const auto& object : descendants) {
        if (auto record = volumeRecord(registry, diskArbitration, object.get()))
            volumes.emplace_back(std::move(*record));
    }
    // Plain character order, not numeric: disk5s10 sorts before disk5s2.
    std::stable_sort(volumes.begin(), volumes.end(), [](const Value& a, const Value& b) {
        // stringAt reads the dictionaries directly because every element here came from
        // volumeRecord. stable_sort keeps registry order for equal BSD names.
        return stringAt(*a.dictionary(), volume::kVolBSD) < stringAt(*b.dictionary(), volume::kVolBSD);
    });
    return volumes;
}

std::string joinedVolumeNames(const Array& volumes) {
    std::string joined;
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        if (i > 0) joined += ", ";
        // A separator is added even for an element that is not a dictionary, so [A, x, B] joins as
        // "A, , B".
        if (auto d = volumes[i].dictionary()) joined += stringAt(*d, volume::kVolName);
    }
    return joined;
}

}  // namespace kelvane::agent
