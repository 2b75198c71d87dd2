/*
 * Tests SimHardware, which builds a simulated registry, disk descriptions and SMART plug-ins from
 * a JSON machine fixture and the recorded drive folders it names. Most tests use runAtOnce, so
 * notifications run inside the call that raises them. The arrival test instead posts them to a
 * virtual-clock main queue and lets scheduled attach and detach events fire. Broken fixtures must
 * throw FixtureError naming the JSON path of the fault, and recordings are looked up beside the
 * fixture or under a shared root.
 */
#include "platform/sim/sim_hardware.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/sim/sim_fixture_file.h"

namespace kelvane::platform::sim {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The source-tree fixture root, taken from KELVANE_SOURCE_DIR.
const fs::path kFixtures = fs::path(KELVANE_SOURCE_DIR) / "fixtures";

nlohmann::json machine(const std::string& name) {
    return readFixtureFile(kFixtures / "machines" / name);
}

// A deliver function that runs each notification callback immediately on the calling thread.
RegistryTree::Deliver runAtOnce() {
    return [](std::function<void()> f) { f(); };
}

// Releases the looked-up handle before returning it. Callers can then compare it with kNoObject or
// pass it on without owing a release, and the retained count stays balanced.
RegistryObject mediaNamed(RegistryTree& tree, std::string_view bsd) {
    auto object = tree.getMatchingService(bsdNameMatching(bsd));
    tree.release(object);
    return object;
}

TEST(SimHardwareTest, DefaultMachineServesRegistryDescriptionsAndRecordedDrives) {
    SimHardware hw(machine("default.json"), kFixtures / "machines", runAtOnce());
    auto& tree = hw.registry();
    // Each of the five whole disks must appear both in the registry and in disk arbitration's
    // descriptions, under the same BSD name.
    for (auto bsd : {"disk0", "disk1", "disk2", "disk3", "disk4"}) {
        EXPECT_NE(mediaNamed(tree, bsd), kNoObject) << bsd;
        auto description = hw.diskArbitration().copyDescription(bsd);
        ASSERT_TRUE(description) << bsd;
        EXPECT_EQ(stringAt(*description, "DAMediaBSDName"), bsd);
    }
    EXPECT_FALSE(hw.diskArbitration().copyDescription("disk5"));

    // The internal drive's controller, its SMART-capable device and the bridged drives' nodes
    // serve their recordings; each plug-in only where the recording is of its kind.
    auto nvmeDevice = tree.findNode("NVMe SMART Capable", Value(true));
    // This node is never released, yet the count must be zero at the end, so findNode does not add
    // a retain.
    ASSERT_NE(nvmeDevice, kNoObject);
    std::unique_ptr<NvmeSmartInterface> nvme;
    ASSERT_EQ(hw.plugins().openNvmeSmart(nvmeDevice, nvme), kIOReturnSuccess);
    Sector health{};
    EXPECT_EQ(nvme->SMARTReadData(health), kIOReturnSuccess);
    std::unique_ptr<AtaSmartInterface> ata;
    // The NVMe node has no ATA recording, so the ATA plug-in is refused on it.
    EXPECT_EQ(hw.plugins().openAtaSmart(nvmeDevice, ata), kIOReturnUnsupported);

    // getMatchingServices retains each node it returns, and the loop releases every one after use.
    auto bridged = tree.getMatchingServices(propertyMatching({{"SMART Capable", Value(true)}}));
    ASSERT_EQ(bridged.size(), 2u);
    for (auto node : bridged) {
        EXPECT_EQ(hw.plugins().openAtaSmart(node, ata), kIOReturnSuccess);
        std::uint8_t identify[512];
        // A null size pointer is accepted when the caller does not need the copied length.
        EXPECT_EQ(ata->GetATAIdentifyData(identify, sizeof identify, nullptr), kIOReturnSuccess);
        // The plug-in is dropped before its node is released.
        ata.reset();
        tree.release(node);
    }
    EXPECT_EQ(hw.plugins().openAtaSmart(mediaNamed(tree, "disk2"), ata), kIOReturnUnsupported)
        << "a node without a recording has no SMART plug-in";
    EXPECT_EQ(tree.retainedObjectCount(), 0);
}

// What a listener sees when it hears of a whole disk: when, which, and whether the disk's
// partition can be described and its node found by label at that moment.
struct Seen {
    char action;
    std::string bsd;
    // Whole virtual seconds since the dispatcher started, read from elapsed() when the
    // notification runs.
    long long second;
    // Whether the disk's first slice (its name plus s1) had a description at that moment.
    bool described;
    bool labelled;
    // Defaulted equality lets ElementsAre compare whole records, and the stream operator prints
    // them in failure messages.
    friend bool operator==(const Seen&, const Seen&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Seen& s) {
        return out << s.action << s.bsd << " at " << s.second << " s, described " << s.described
                   << ", labelled " << s.labelled;
    }
};

// Callbacks go onto the virtual-clock main queue, so they run only while runFor drives the loop.
TEST(SimHardwareTest, ScriptedArrivalAndRemovalReachNotificationsAndDescriptions) {
    dispatch::Dispatcher dispatcher(dispatch::Dispatcher::ClockMode::Virtual);
    SimHardware hw(machine("arrivals.json"), kFixtures / "machines",
                   [&](std::function<void()> f) { dispatcher.mainQueue()->async(std::move(f)); });
    auto& tree = hw.registry();
    std::vector<Seen> seen;
    // Builds one callback for each direction. action is copied into the inner lambda because the
    // outer call returns before any notification runs; tree, seen, hw and dispatcher are captured
    // by reference and outlive it.
    auto note = [&](char action) {
        return [&, action](std::vector<RegistryObject> objects) {
            for (auto o : objects) {
                auto bsd = tree.property(o, "BSD Name").value_or(Value()).stringOr();
                seen.push_back(
                    {action, bsd,
                     std::chrono::duration_cast<std::chrono::seconds>(dispatcher.elapsed()).count(),
                     hw.diskArbitration().copyDescription(bsd + "s1").has_value(),
                     hw.labelledNode("usb-stick") != kNoObject});
                // Each delivered handle is released once it has been read.
                tree.release(o);
            }
        };
    };
    auto whole = propertyMatching({{"Whole", Value(true)}});
    // Whole disks already present come back from the registration itself; they are released at
    // once and not recorded.
    for (auto o : tree.addNotification(NotificationKind::FirstMatch, whole, note('+'))) tree.release(o);
    tree.addNotification(NotificationKind::Terminated, whole, note('-'));
    // The arrivals fixture scripts exactly two events.
    ASSERT_EQ(hw.eventCount(), 2u);
    // Armed from the running main loop, as a program does once it has started.
    dispatcher.mainQueue()->async([&] { hw.scheduleEvents(dispatcher); });
    // 180 virtual seconds covers both events. The arrival is seen at 60 s with the slice described
    // and the usb-stick node found; the removal is seen at 120 s with both already gone.
    dispatcher.runFor(180s);

    EXPECT_THAT(seen, testing::ElementsAre(Seen{'+', "disk5", 60, true, true},
                                           Seen{'-', "disk5", 120, false, false}));
    // After the removal disk5 no longer matches, while its parent usb-bus stays and the unrelated
    // disk2 keeps its description.
    EXPECT_EQ(mediaNamed(tree, "disk5"), kNoObject);
    EXPECT_NE(hw.labelledNode("usb-bus"), kNoObject) << "the parent stays";
    EXPECT_TRUE(hw.diskArbitration().copyDescription("disk2"));
    EXPECT_EQ(tree.retainedObjectCount(), 0);
}

// A small computer to break in various ways.
nlohmann::json smallMachine() {
    // A controller with one whole disk, disk2, its description, and two events: a detach at 5 s
    // and, at 9 s, a new stick attached under the bus. Each broken case below changes one thing in
    // a fresh copy.
    return nlohmann::json::parse(R"({
      "registry": {"class": "IOPlatformExpertDevice", "children": [
        {"class": "IOUSBHostController", "id": "bus", "children": [
          {"class": "IOMedia", "id": "stick", "properties": {"BSD Name": "disk2", "Whole": true}}]}]},
      "disks": {"disk2": {"DAMediaBSDName": "disk2", "DAMediaSize": {"$u64": 1000}}},
      "events": [{"at": 5, "detach": "stick"},
                 {"at": 9, "attach": {"parent": "bus", "node": {"class": "IOMedia", "id": "stick"}}}]
    })");
}

TEST(SimHardwareTest, BrokenFixturesSayWhatIsWrongAndWhere) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> breakIt;
        const char* message;
    };
    // Messages begin with the slash-joined JSON path of the fault. Events are checked in time
    // order, so moving the detach to 10 s makes the attach at 9 s meet a stick that is still
    // present.
    const Case cases[] = {
        {"not an object", [](auto& j) { j = nlohmann::json::array(); }, "the fixture must be a JSON object"},
        {"no registry", [](auto& j) { j.erase("registry"); }, "\"registry\" is missing"},
        {"class missing", [](auto& j) { j["registry"]["children"][0]["children"][0].erase("class"); },
         "registry/children/0/children/0: \"class\" is missing"},
        {"unknown member",
         [](auto& j) { j["registry"]["children"][0]["propertes"] = nlohmann::json::object(); },
         "registry/children/0: unknown member \"propertes\""},
        {"width overflow",
         [](auto& j) {
             // 70000 is larger than 65535, the largest value a $u16 can hold.
             j["registry"]["properties"] = {{"Unit", {{"$u16", 70000}}}};
         },
         "registry/properties: value 70000 does not fit $u16"},
        {"typed value as properties",
         [](auto& j) {
             // A typed-value object stands where a map of named properties belongs.
             j["registry"]["properties"] = {{"$u16", 3}};
         },
         "registry/properties: must be an object of named values"},
        {"children not a list", [](auto& j) { j["registry"]["children"] = 3; },
         "registry/children: must be an array"},
        {"missing recording", [](auto& j) { j["registry"]["recording"] = "drives/ata/no-such-drive"; },
         "registry/recording: no recorded drive folder \"drives/ata/no-such-drive\""},
        {"recording of neither kind", [](auto& j) { j["registry"]["recording"] = "drives"; },
         "registry/recording: "},
        {"duplicate id", [](auto& j) { j["registry"]["id"] = "bus"; },
         "registry: the id \"bus\" is used twice"},
        {"description not an object", [](auto& j) { j["disks"]["disk2"] = "x"; },
         "disks/disk2: must be an object"},
        {"negative time", [](auto& j) { j["events"][0]["at"] = -1; }, "events/0/at: must not be negative"},
        {"both changes", [](auto& j) { j["events"][0]["attach"] = nlohmann::json::object(); },
         "events/0: needs exactly one of \"attach\", \"detach\" and \"change\""},
        {"change of a removed node",
         [](auto& j) {
             // The stick was detached at 5 s and not yet attached again by 7 s, so it cannot be
             // changed.
             j["events"][1] = {{"at", 7},
                               {"change", {{"node", "stick"}, {"recording", "drives/nvme/worn-97"}}}};
         },
         "events/1: \"stick\" is not present at 7"},
        {"change to a missing recording",
         [](auto& j) {
             // At 1 s the stick is still present, so the only fault is the recording folder that
             // does not exist.
             j["events"][1] = {{"at", 1}, {"change", {{"node", "stick"}, {"recording", "drives/nvme/none"}}}};
         },
         "events/1/change/recording: no recorded drive folder \"drives/nvme/none\""},
        {"detach of an unknown node", [](auto& j) { j["events"][0]["detach"] = "nothing"; },
         "events/0: \"nothing\" is not present at 5"},
        {"detach twice",
         [](auto& j) {
             // A second detach at 7 s meets a stick already removed at 5 s.
             j["events"][1] = {{"at", 7}, {"detach", "stick"}};
         },
         "events/1: \"stick\" is not present at 7"},
        {"attach under a removed node", [](auto& j) { j["events"][1]["attach"]["parent"] = "stick"; },
         "events/1: parent \"stick\" is not present at 9"},
        {"attach of a present id", [](auto& j) { j["events"][0]["at"] = 10; },
         "events/1: the id \"stick\" is already present"},
    };
    for (const auto& c : cases) {
        auto j = smallMachine();
        c.breakIt(j);
        // Construction must throw FixtureError; if it does not, the case is reported as accepted.
        try {
            SimHardware hw(j, kFixtures / "machines", runAtOnce());
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const FixtureError& e) {
            // StartsWith lets a message carry detail after the tested prefix, which the case
            // ending in a bare registry/recording prefix relies on.
            EXPECT_THAT(e.what(), testing::StartsWith(c.message)) << c.name;
        }
    }
    // The unbroken machine loads, so each failure above comes from its one change.
    EXPECT_NO_THROW(SimHardware(smallMachine(), kFixtures / "machines", runAtOnce()))
        << "the unbroken machine loads";
}

// A recording path is tried under the fixture's own folder and then under the shared fixture root
// passed as the fourth argument. Without that root, the shared-relative path cannot be found from
// a temporary folder.
TEST(SimHardwareTest, RecordingsAreFoundBesideTheFixtureOrInTheSharedFixtures) {
    fs::path dir = fs::temp_directory_path() / ("kelvane-sim-hw-" + std::to_string(::getpid()));
    fs::create_directories(dir / "mine");
    fs::copy(kFixtures / "drives" / "nvme" / "default-internal", dir / "mine", fs::copy_options::recursive);
    auto j = nlohmann::json::parse(R"({"registry": {"class": "IOService", "children": [
        {"class": "IONVMeBlockStorageDevice", "recording": "mine"},
        {"class": "IONVMeBlockStorageDevice", "recording": "drives/nvme/default-internal"}]}})");
    EXPECT_THROW(SimHardware(j, dir, runAtOnce()), FixtureError) << "no shared folder above a temporary one";
    SimHardware hw(j, dir, runAtOnce(), kFixtures);
    // The root's single IOService child holds the two drive nodes in fixture order.
    auto children = hw.registry().getChildEntries(hw.registry().getChildEntries(hw.registry().root())[0]);
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(hw.plugins().recording(children[0])->folder(), dir / "mine");
    EXPECT_EQ(hw.plugins().recording(children[1])->folder(),
              kFixtures / "drives" / "nvme" / "default-internal");
    fs::remove_all(dir);
}

// identify.bin is replaced by a FIFO that has no writer. Opening it to read would block, so the
// loader has to reject it by file type before reading.
TEST(SimHardwareTest, RecordingFileThatIsNotARegularFileIsAFixtureError) {
    fs::path dir = fs::temp_directory_path() / ("kelvane-sim-fifo-" + std::to_string(::getpid()));
    fs::create_directories(dir / "drive");
    fs::copy(kFixtures / "drives" / "ata" / "hdd", dir / "drive", fs::copy_options::recursive);
    fs::remove(dir / "drive" / "identify.bin");
    ASSERT_EQ(::mkfifo((dir / "drive" / "identify.bin").c_str(), 0600), 0);  // nobody ever writes
    auto j = nlohmann::json::parse(R"({"registry": {"class": "IOService", "recording": "drive"}})");
    try {
        SimHardware hw(j, dir, runAtOnce());
        ADD_FAILURE() << "accepted";
    } catch (const FixtureError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("identify.bin is not a regular file"));
    }
    fs::remove_all(dir);
}

// wholeDiskName keeps "disk" and the digits after it and drops any slice suffix, so disk1s5s1
// gives disk1 and an empty name stays empty. unitNumber reads those digits and gives nullopt for a
// name with no digits, with a sign, or not starting with disk.
TEST(SimDriveNamingTest, WholeDiskNamesAndUnitNumbers) {
    SimDriveNaming naming;
    const std::pair<const char*, const char*> wholes[] = {
        {"disk4s2", "disk4"}, {"disk4", "disk4"}, {"disk1s5s1", "disk1"}, {"disk12s10", "disk12"}, {"", ""},
    };
    for (auto [name, whole] : wholes) EXPECT_EQ(naming.wholeDiskName(name), whole) << name;
    EXPECT_EQ(naming.unitNumber("disk4"), 4);
    EXPECT_EQ(naming.unitNumber("disk12"), 12);
    EXPECT_EQ(naming.unitNumber("disk"), std::nullopt);
    EXPECT_EQ(naming.unitNumber("disk-3"), std::nullopt);
    EXPECT_EQ(naming.unitNumber("sda"), std::nullopt);
}

}  // namespace
}  // namespace kelvane::platform::sim
