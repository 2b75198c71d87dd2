/*
 * Tests loadDrives and TimelineProvider against JSON files written into a per-process temporary
 * folder. Each drive record is built by record(), and the presence and type of its "Drive
 * LifeRemaining" member decide whether the drive is kept. Failed loads return no drives, a failure
 * line naming the file URL, and a detail naming the cause. The timeline test fixes the clock and
 * counts locator calls, to show which provider calls read the file.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "widget/drive_loader.h"
#include "widget/timeline_provider.h"

namespace kelvane::widget {
namespace {

// lifeMember is spliced in after the closing quote of "Drive BSD", so it must be empty or begin
// with ", ".
std::string record(const std::string& bsd, const std::string& lifeMember) {
    return R"({"uuid": "u-)" + bsd + R"(", "Drive Model": "M", "Drive Location": "Internal",
               "Drive volNames": "V", "Drive BSD": ")" +
           bsd + "\"" + lifeMember + R"(, "vsaDict": {"5": {"value": 100}}, "Drive Capacity": 12})";
}

struct DriveLoaderTest : ::testing::Test {
    // The pid keeps parallel test processes apart; the blanks in the name are what the file URL
    // test needs escaped.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kelvane widget test " + std::to_string(::getpid()));
    std::filesystem::path file = folder / "data.json";
    void SetUp() override { std::filesystem::create_directories(folder); }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::vector<std::string> bsdNames() {
        std::vector<std::string> names;
        for (const auto& d : loadDrives(file).drives) names.push_back(d.driveBSD);
        return names;
    }
};

TEST_F(DriveLoaderTest, KeepsDrivesWithLifeSortedByCodePoint) {
    // disk4 has no life member and disk5 has a null life, so both are dropped.
    write("{\"disk2\": " + record("disk2", R"(, "Drive LifeRemaining": 4)") + ", \"disk10\": " +
          record("disk10", R"(, "Drive LifeRemaining": 97)") + ", \"disk4\": " + record("disk4", "") +
          ", \"disk5\": " + record("disk5", R"(, "Drive LifeRemaining": null)") +
          ", \"disk0\": " + record("disk0", R"(, "Drive LifeRemaining": 88)") + "}");
    auto loaded = loadDrives(file);
    EXPECT_EQ(loaded.failure, "");
    // Code-point order compares '1' (0x31) with '2' (0x32), so disk10 comes before disk2.
    EXPECT_EQ(bsdNames(), (std::vector<std::string>{"disk0", "disk10", "disk2"}));
    // The fields in order are uuid, model, location, volume names, BSD name and life, taken from
    // record() with life 88.
    EXPECT_EQ(loaded.drives[0], (Drive{"u-disk0", "M", "Internal", "V", "disk0", 88}));
}

TEST_F(DriveLoaderTest, EveryDriveWithoutLifeOrAnEmptyTableGivesNoDrives) {
    // Neither a table of drives without life nor an empty object counts as a failure.
    for (auto text : {"{\"disk4\": " + record("disk4", "") + "}", std::string("{}")}) {
        write(text);
        auto loaded = loadDrives(file);
        EXPECT_EQ(loaded.failure, "");
        EXPECT_TRUE(loaded.drives.empty());
    }
}

TEST_F(DriveLoaderTest, UnreadableOrUndecodableFilesFailWithTheFileUrl) {
    // The folder's name has blanks, which a file URL escapes.
    std::string url = "file://" + folder.string() + "/data.json";
    // Each blank becomes %20, so "kelvane widget test 42" becomes "kelvane%20widget%20test%2042".
    for (std::size_t at; (at = url.find(' ')) != std::string::npos;) url.replace(at, 1, "%20");
    const std::string failure = "Failed to decode " + url + ".";
    struct Case {
        const char* what;
        std::optional<std::string> contents;  // nullopt: no file
        const char* detail;
    };
    const Case cases[] = {
        {"no file yet", std::nullopt, "the file cannot be read"},
        {"half a file", R"({"disk0": {"uuid": "u")", "parse error"},
        {"a number beyond every number type", "[[1111111181e1111111111111111]]", "out_of_range"},
        {"not an object", "[1, 2]", "the file is not a JSON object"},
        {"a record that is not an object", R"({"disk0": 3})", "drive \"disk0\" is not an object"},
        {"a member missing", R"({"disk0": {"uuid": "u"}})", "drive \"disk0\" has no \"Drive Model\""},
        {"a number where text belongs",
         R"({"disk0": {"uuid": 7, "Drive Model": "M", "Drive Location": "Internal", "Drive volNames": "",
                       "Drive BSD": "disk0"}})",
         "\"uuid\" of drive \"disk0\" is not text"},
        {"a life that is not an integer",
         "{\"disk0\": " + record("disk0", R"(, "Drive LifeRemaining": "50")") + "}",
         "\"Drive LifeRemaining\" of drive \"disk0\" is not an integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file first keeps the previous case's file from being read in the "no file
        // yet" case.
        std::filesystem::remove(file);
        if (c.contents) write(*c.contents);
        auto loaded = loadDrives(file);
        EXPECT_TRUE(loaded.drives.empty());
        // Every case shares one failure line; only the detail tells them apart.
        EXPECT_EQ(loaded.failure, failure);
        EXPECT_NE(loaded.detail.find(c.detail), std::string::npos) << loaded.detail;
    }
}

TEST_F(DriveLoaderTest, NoContainerIsItsOwnFailure) {
    // Without a located container there is no file URL, hence a failure line of its own.
    auto loaded = loadDrives(std::nullopt);
    EXPECT_EQ(loaded.failure, "Failed to locate container url.");
    EXPECT_TRUE(loaded.drives.empty());
}

TEST_F(DriveLoaderTest, TimelineHasOneEntryOfTheLoadedDrivesAndNeverRefreshes) {
    write("{\"disk0\": " + record("disk0", R"(, "Drive LifeRemaining": 88)") + "}");
    // A fixed clock, so every entry's date can be compared exactly.
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    int locates = 0;
    std::vector<std::string> failures;
    TimelineProvider provider(
        [&]() -> std::optional<std::filesystem::path> {
            ++locates;
            return file;
        },
        [&](const std::string& failure, const std::string&) { failures.push_back(failure); },
        [at] { return at; });

    auto placeholder = provider.placeholder();
    // The locator counter shows that the placeholder never reads the file.
    EXPECT_EQ(locates, 0) << "the placeholder never reads the file";
    EXPECT_EQ(placeholder.date, at);
    EXPECT_EQ(placeholder.drives, std::vector<Drive>{sampleDrive()});

    auto timeline = provider.timeline();
    EXPECT_EQ(timeline.policy, ReloadPolicy::Never);
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_EQ(timeline.entries[0].date, at);
    ASSERT_EQ(timeline.entries[0].drives.size(), 1u);
    // A fresh snapshot from an unchanged file gives the timeline's drives again.
    EXPECT_EQ(provider.snapshot().drives, timeline.entries[0].drives);

    write("not json");
    EXPECT_TRUE(provider.snapshot().drives.empty()) << "a broken file shows an empty entry";
    // Only this snapshot failed, since the timeline and the earlier snapshot read valid JSON, so
    // exactly one failure was reported.
    EXPECT_EQ(failures.size(), 1u);
}

}  // namespace
}  // namespace kelvane::widget
