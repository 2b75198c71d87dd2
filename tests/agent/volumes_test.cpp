#include "agent/volumes.h"

#include <filesystem>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/sim/sim_fixture_file.h"
#include "platform/sim/sim_hardware.h"

namespace kelvane::agent {
namespace {

namespace fs = std::filesystem;

struct DriveCases {
    platform::sim::SimHardware hw{
        platform::sim::readFixtureFile(fs::path(KELVANE_SOURCE_DIR) / "fixtures/machines/drive-cases.json"),
        fs::path(KELVANE_SOURCE_DIR) / "fixtures/machines", [](std::function<void()> f) { f(); }};
};

// volBSD, volName, volType, volKind of each record, in order.
using Listed = std::tuple<std::string, std::string, std::string, std::string>;

std::vector<Listed> listed(const Array& volumes) {
    std::vector<Listed> out;
    for (const auto& v : volumes) {
        const auto& d = *v.dictionary();
        EXPECT_EQ(d.size(), 5u) << "exactly the five volume keys";
        out.emplace_back(stringAt(d, "volBSD"), stringAt(d, "volName"), stringAt(d, "volType"),
                         stringAt(d, "volKind"));
    }
    return out;
}

TEST(VolumesTest, ListsTheNamedVolumesBelowAWholeDisk) {
    DriveCases cases;
    struct Case {
        const char* disk;
        std::vector<Listed> volumes;
    };
    const Case table[] = {
        // EFI is left out.
        {"disk4", {{"disk4s2", "Data", "Mac OS Extended (Journaled)", "HFS+"}}},
        // Through the synthesized container: support volumes, a nameless volume and the snapshot
        // are left out; lower-case "preboot" is not a support volume; a volume known only by its
        // mount URL takes the URL's last component.
        {"disk0",
         {{"disk1s1", "Macintosh HD", "APFS", "APFS"},
          {"disk1s12", "My Scratch", "APFS", "APFS"},
          {"disk1s5", "Data", "APFS", "APFS"},
          {"disk1s6", "preboot", "APFS", "APFS"}}},
        {"disk2", {{"disk2s1", "Windows", "Windows NT File System (NTFS)", ""}}},
        {"disk3", {}},
        // Character order: disk5s10 before disk5s2.
        {"disk5", {{"disk5s10", "Ten", "Mac OS Extended", "HFS+"}, {"disk5s2", "Two", "APFS", "APFS"}}},
        // The logical volume has no volume name of its own and takes its group's name and type;
        // the physical volume finds the same group below it.
        {"disk6", {{"disk6s2", "Legacy HD", "Encrypted", ""}, {"disk7", "Legacy HD", "Encrypted", "HFS+"}}},
        {"disk42", {}},
    };
    for (const auto& c : table) {
        EXPECT_EQ(listed(enumerateVolumes(cases.hw.registry(), cases.hw.diskArbitration(), c.disk)),
                  c.volumes)
            << c.disk;
        EXPECT_EQ(cases.hw.registry().retainedObjectCount(), 0) << c.disk;
    }
    auto data = enumerateVolumes(cases.hw.registry(), cases.hw.diskArbitration(), "disk4");
    EXPECT_EQ(stringAt(*data.at(0).dictionary(), "content"), "48465300-0000-11AA-AA11-00306543ECAC");
    EXPECT_EQ(joinedVolumeNames(enumerateVolumes(cases.hw.registry(), cases.hw.diskArbitration(), "disk0")),
              "Macintosh HD, My Scratch, Data, preboot");
    EXPECT_EQ(joinedVolumeNames({}), "");
}

TEST(VolumesTest, ObjectsWithoutADescriptionAreSkipped) {
    DriveCases cases;
    cases.hw.diskArbitration().removeDescription("disk4s2");
    EXPECT_TRUE(enumerateVolumes(cases.hw.registry(), cases.hw.diskArbitration(), "disk4").empty());
}

TEST(VolumesTest, LastPathComponentOfMountPaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"/Volumes/Data", "Data"},
        {"/Volumes/Data/", "Data"},
        {"/", "/"},
        {"Data", "Data"},
        {"", ""},
        {"file:///Volumes/My%20Disk/", "My Disk"},
        {"file:///Volumes/100%25/", "100%"},
        {"file:///Volumes/Bad%zz", "Bad%zz"},
    };
    for (auto [path, last] : cases) EXPECT_EQ(lastPathComponent(path), last) << path;
}

}  // namespace
}  // namespace kelvane::agent
