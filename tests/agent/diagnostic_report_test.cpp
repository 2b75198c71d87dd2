/*
 * Tests the agent's diagnostic report, from its parts up to whole runs on a simulated computer
 * driven by a virtual clock. The unit tests cover three pieces: turning the profiler's data-type
 * listing into names, merging its plist documents newest first, and filtering and converting the
 * files the report carries. ReportWorld scripts the simulated profiler and seeds a history file,
 * the event log and the service-manager log. It also exposes the report folder, archive and menu.
 * Each whole-report test queues a report on the main queue, advances the clock, then checks the
 * log lines, archive members, composed email and report window. The remaining tests check
 * cancellation at many moments, archiver and mail failures, repeated requests and a redirected
 * report folder.
 */
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "agent/diagnostic_report.h"
#include "agent/profile_merge.h"
#include "agent/report_files.h"
#include "agent/upload_request.h"
#include "file_text.h"
#include "menu_test_world.h"
#include "platform/archive/zip_archiver.h"

namespace kelvane::agent {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::sim::ProfilerScript;
using platform::sim::ScriptedDataType;
using platform::sim::SimProfiler;

using kelvane::testing::fileText;

// Creates the parent folders first, so a test can write to simulated paths that do not exist yet;
// binary mode writes the bytes exactly as given.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Matches whole lines only, so a log line that merely starts with the text does not count.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// --- The profile: the profiler's list and the merge of its documents ------------------------

TEST(ProfileMergeTest, DataTypesAreTheListWithoutHeadingAndFinalEmptyText) {
    // The "Available Datatypes:" heading line is dropped, and a final line break yields no empty
    // name; a listing that is empty or holds only the heading gives no types.
    const struct {
        std::string listing;
        std::vector<std::string> types;
    } cases[] = {
        {"Available Datatypes:\nSPUSBDataType\nSPStorageDataType\n", {"SPUSBDataType", "SPStorageDataType"}},
        {"Available Datatypes:\n", {}},
        {"", {}},
        {"Available Datatypes:\nSPUSBDataType", {"SPUSBDataType"}},  // no final line break
    };
    for (const auto& c : cases) EXPECT_EQ(dataTypesFromList(c.listing), c.types) << c.listing;
}

// Three documents are added in the order A, B, C, and the merged text must list their entries C,
// B, A inside the first document's prologue and frame.
TEST(ProfileMergeTest, TypesAppearNewestFirstBetweenTheFirstDocumentsFrame) {
    MergedProfile profile;
    for (const auto* type : {"A", "B", "C"}) ASSERT_TRUE(profile.add(SimProfiler::documentFor(type)));
    const auto text = profile.text();
    EXPECT_TRUE(
        text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist>\n"
                         "<plist version=\"1.0\">\n<array>\n\t<dict>\n"))
        << text;
    EXPECT_TRUE(text.ends_with("\t</dict>\n</array>\n</plist>\n")) << text;
    const auto c = text.find("<string>C</string>"), b = text.find("<string>B</string>"),
               a = text.find("<string>A</string>");
    EXPECT_LT(c, b);
    EXPECT_LT(b, a);
    // Since npos is the largest size_t, c < b < a together with a being found proves all three
    // names were found.
    EXPECT_NE(a, std::string::npos);
    // The first match after position 0 equals the last match only if "<array>" occurs exactly
    // once; starts_with above already proves it occurs at least once.
    EXPECT_EQ(text.find("<array>", 1), text.rfind("<array>")) << "one frame only";
}

// add returns the byte size of the content it merged, which is 0 (false) for malformed input; the
// 60 bytes of one simulated dict also show as "0.060 KB" in the report log line of each type.
TEST(ProfileMergeTest, OutputOfSixLinesOrFewerIsMalformedAndMergesNothing) {
    MergedProfile profile;
    // Five line breaks make six lines, which is only the prologue and frame; such a document is
    // refused and the merged text stays empty.
    EXPECT_FALSE(profile.add("<?xml?>\n<!DOCTYPE plist>\n<plist>\n<array>\n</array>\n</plist>"));  // 6 lines
    EXPECT_EQ(profile.text(), "");
    ASSERT_EQ(profile.add(SimProfiler::documentFor("A")), 60u);  // the four lines of its dict
    EXPECT_FALSE(profile.add(""));
    // With a single valid document, the merged text is that document unchanged, and a later empty
    // add leaves it alone.
    EXPECT_EQ(profile.text(), SimProfiler::documentFor("A"));
}

// Names take the form prefix, model part, serial part and ".csv". The prefix and extension ignore
// case. A dot, an extra underscore, parentheses, a trailing extension, an empty model part or a
// 21-character serial each make the name fail.
TEST(ReportFilesTest, OnlyHistoryFilesOfLettersDigitsBlanksAndDashesAreReported) {
    const struct {
        const char* name;
        bool reported;
    } cases[] = {
        {"SMARTdata_Samsung SSD 870 EVO 1TB_S6PTNL0T-12.csv", true},
        {"smartdata_samsung ssd_s6ptnl0t.CSV", true},  // case is ignored
        {"SMARTdata_Crème 500_AB1.csv", true},         // so are diacritics
        {"SMARTdata_WD.Blue_X1.csv", false},
        {"SMARTdata_WD_Blue_X1.csv", false},
        {"SMARTdata_Model_SN(2).csv", false},
        {"SMARTdata_Model_SN.csv.bak", false},
        {"SMARTdata__SN.csv", false},
        {"SMARTdata_Model_123456789012345678901.csv", false},  // a serial part of 21
    };
    for (const auto& c : cases) EXPECT_EQ(upload::isHistoryFileName(c.name), c.reported) << c.name;
}

// Valid UTF-8 passes unchanged, and a leading byte-order mark is stripped. Any other byte is read
// as Latin-1, so the single byte E9 becomes the two bytes C3 A9.
TEST(ReportFilesTest, TextIsSavedAsUtf8) {
    EXPECT_EQ(asUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
    EXPECT_EQ(asUtf8("\xEF\xBB\xBFtimestamp"), "timestamp");
    EXPECT_EQ(asUtf8("Caf\xE9"), "Caf\xC3\xA9");  // Latin-1
}

// --- A whole report on a simulated computer --------------------------------------------------

struct ReportWorld : testing::MenuWorld {
    // Three data types A, B, C of `seconds` each, unless a test scripts others.
    explicit ReportWorld(std::vector<ScriptedDataType> types = {}, double seconds = 1) {
        // Each default type gets its simulated document, exit status 0 and the given duration;
        // this is the same field order the malformed-type test scripts by hand.
        if (types.empty())
            for (const auto* name : {"A", "B", "C"})
                types.push_back({name, SimProfiler::documentFor(name), 0, seconds});
        world.profiler.setScript(ProfilerScript{true, "Available Datatypes:", 0, std::move(types)});
        // Two history files are seeded, but the dot in the second's model part keeps it out of the
        // report, as the first whole-report test's log and member list show.
        writeText(smartLog() / "SMARTdata_Samsung SSD 870_S6PT.csv", "timestamp,life\n1,97\n");
        writeText(smartLog() / "SMARTdata_WD.Blue_X1.csv", "timestamp,life\n");
        // These seeded lines let a test check that the archived kelvane.log begins with the event
        // log's earlier content.
        writeText(paths().eventLogFile(), "earlier lines\n");
        writeText(paths().serviceManagerLogFile(), "service manager\n");
    }
    platform::Paths& paths() { return world.software.paths; }
    fs::path smartLog() { return app.smartLog(); }
    fs::path folder() { return paths().reportFolder(); }
    fs::path archive() { return paths().reportArchive(); }
    // Returns an empty list when the archive is missing or unreadable, so tests can check for a
    // member without first checking that the archive exists.
    std::vector<std::string> members() {
        std::string error;
        return platform::archive::zipMemberNames(archive(), error).value_or(std::vector<std::string>{});
    }
    // The request is queued rather than called, so the report starts only when a test runs the
    // dispatcher.
    void startReport() {
        world.dispatcher.mainQueue()->async([&] { app.sendReport(); });
    }
    // Runs the agent on the virtual clock for this long.
    void runFor(dispatch::Duration d) { world.dispatcher.runFor(d); }
    // Long enough for any report of these tests to end.
    void runToEnd() { runFor(10min); }
    // Returns the title of the item that follows the one titled title. It returns empty when that
    // next item is hidden, or when no item has the title or only the last one does. Tests use it
    // to read the lines under "Send a Report…".
    std::string menuTitleAfter(const std::string& title) {
        const auto menu = item().menu();
        for (size_t i = 0; i + 1 < menu.size(); ++i)
            if (menu[i].title == title) return menu[i + 1].hidden ? "" : menu[i + 1].title;
        return "";
    }
};

TEST(DiagnosticReportTest, CollectsMergesSavesZipsAndOffersTheArchiveByEmail) {
    ReportWorld w;
    writeText(w.paths().widgetDataFile(), "{}");
    w.startReport();
    w.runToEnd();

    const auto log = w.world.messages();
    // Builds the per-type log line: the index 0, 1 or 2 in parentheses, the one-letter name, a
    // fixed 29 blanks, 0.060 KB, 1.000 sec and one callback, matching the scripted one-second
    // types.
    const auto line = [](const char* type) {
        return std::string("AGT ( ") +
               (type[0] == 'A'   ? "0"
                : type[0] == 'B' ? "1"
                                 : "2") +
               ")" + type + std::string(29, ' ') + "     0.060 KB     1.000 sec  callbacks: 1";
    };
    // The order checked is: enumerate types, collect each type, save each file, zip, open the
    // email, the share callback, then delete. widget_data.json appears only because this test
    // wrote the widget file.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "AGT send report...", "AGT enumerate spx data types", line("A"), line("B"), line("C"),
                       "AGT save report files in /tmp", "AGT   system_profile.spx",
                       "AGT   SMARTdata_Samsung SSD 870_S6PT.csv", "AGT   launchd.log", "AGT   kelvane.log",
                       "AGT   widget_data.json", "AGT zip report files in /tmp ",
                       "AGT open email with attached archive",
                       "AGT sharingService:didShareItems:", "AGT delete /tmp files"}));

    EXPECT_EQ(w.archive(), w.world.root / "tmp/KelvaneReport.zip");
    EXPECT_EQ(w.members(),
              (std::vector<std::string>{"SMARTdata_Samsung SSD 870_S6PT.csv", "kelvane.log", "launchd.log",
                                        "system_profile.spx", "widget_data.json"}));
    const auto profile = platform::archive::zipMemberContents(w.archive(), "system_profile.spx").value_or("");
    // The archived profile keeps the merge's newest-first order, so C precedes A.
    EXPECT_LT(profile.find("<string>C</string>"), profile.find("<string>A</string>"));
    EXPECT_EQ(platform::archive::zipMemberContents(w.archive(), "kelvane.log").value_or("").substr(0, 14),
              "earlier lines\n");
    // After a successful share, the folder is deleted and only the archive remains.
    EXPECT_FALSE(fs::exists(w.folder())) << "shared: the folder goes, the archive stays";

    const auto mails = w.world.email.composed();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{kDefaultSupportAddress});
    EXPECT_EQ(mails[0].subject, "Kelvane report");
    EXPECT_EQ(mails[0].attachment, w.archive());
    EXPECT_TRUE(mails[0].body.ends_with("the attached report.\n\nThank you for using Kelvane!\n\n"));
    // A finished report records its archive path here; reports that end without an archive record
    // "" instead, as the later tests check.
    EXPECT_EQ(w.world.reportWindow.finishedReports(), std::vector<std::string>{w.archive().string()});
    EXPECT_FALSE(w.world.reportWindow.visible());
    EXPECT_FALSE(w.app.reportRunning());
}

// Each type takes 5 s, so at 7500 ms A is done and B has run for 2.5 s. The window shows 1 type
// done of 3 and 2 whole seconds, while the menu shows B's position as (2/3).
TEST(DiagnosticReportTest, ProgressShowsInTheMenuWithACancelCommandWhileItRuns) {
    ReportWorld w({}, 5);
    w.startReport();
    w.runFor(7500ms);  // 2.5 s into B
    EXPECT_EQ(w.menuTitleAfter("Send a Report…"), "Collecting B… (2/3)");
    EXPECT_EQ(w.menuTitleAfter("Collecting B… (2/3)"), "Cancel Report");
    const auto shown = w.world.reportWindow.shown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().dataType, "B");
    EXPECT_EQ(shown.back().done, 1u);
    EXPECT_EQ(shown.back().total, 3u);
    EXPECT_EQ(shown.back().seconds, 2u);
    EXPECT_TRUE(w.world.reportWindow.visible());
    w.runToEnd();
    // The progress item stays in the menu but is hidden, which menuTitleAfter reports as "".
    EXPECT_EQ(w.menuTitleAfter("Send a Report…"), "") << "hidden once the report is done";
}

// The cancel arrives 2.5 s into B and is taken through the menu's own command.
TEST(DiagnosticReportTest, CancellingDuringTheSecondTypeLeavesNoFolderNoArchiveAndNoEmail) {
    ReportWorld w({}, 5);
    w.startReport();
    w.runFor(7500ms);
    w.onMain([&] { w.item().choose(w.idOf("Cancel Report")); });
    w.runToEnd();

    EXPECT_FALSE(fs::exists(w.folder()));
    EXPECT_FALSE(fs::exists(w.archive()));
    EXPECT_TRUE(w.world.email.composed().empty());
    // A's run and B's run differ in their flag, and C is never run.
    EXPECT_EQ(w.world.profiler.runs(),
              (std::vector<std::pair<std::string, bool>>{{"A", false}, {"B", true}}));
    const auto log = w.world.messages();
    EXPECT_TRUE(contains(log, "AGT report canceled"));
    EXPECT_FALSE(contains(log, "AGT save report files in /tmp"));
    // A cancelled report still reports its end, with an empty archive path.
    EXPECT_EQ(w.world.reportWindow.finishedReports(), std::vector<std::string>{""});
}

// The collection runs on the report's queues while the main queue shows its progress and takes
// the cancel (named for the ThreadSanitizer pass): whenever the cancel comes, the report ends
// with the whole archive offered or with nothing, never with a folder left behind.
TEST(DiagnosticReportConcurrencyTest, ACancelAtAnyMomentLeavesTheWholeReportOrNothing) {
    // With three one-second types, these moments fall at the start, around the end of A, in the
    // middle of B, at the end of collection, just after it, and long after the report ends.
    for (std::chrono::milliseconds at : {0ms, 999ms, 1000ms, 2500ms, 3000ms, 3200ms, 3400ms, 10000ms}) {
        SCOPED_TRACE(std::to_string(at.count()) + " ms");
        ReportWorld w;  // A, B and C of a second each
        w.startReport();
        w.runFor(at);
        // This cancels through the app directly rather than through the menu, so it also works at
        // moments when the cancel item may not be shown.
        w.onMain([&] { w.app.cancelReport(); });
        w.runToEnd();
        EXPECT_FALSE(fs::exists(w.folder()));
        const bool archived = fs::exists(w.archive());
        // An email is composed exactly when an archive exists, so a cancel never leaves a partial
        // outcome of one without the other.
        EXPECT_EQ(w.world.email.composed().size(), archived ? 1u : 0u);
        if (archived) {
            EXPECT_TRUE(contains(w.members(), "system_profile.spx"));
            EXPECT_TRUE(contains(w.members(), "kelvane.log"));
        }
        EXPECT_FALSE(w.app.reportRunning());
    }
}

TEST(DiagnosticReportTest, MalformedTypeIsLoggedAndLeftOutOfAValidProfile) {
    // The broken type has five lines, too few for the merge. The failed type exits with status 1.
    // The two sit between two valid types at indices 1 and 2.
    ReportWorld w({{"A", SimProfiler::documentFor("A"), 0, 1},
                   {"SPBrokenDataType", "<?xml?>\n<plist>\n<array>\n</array>\n</plist>\n", 0, 1},
                   {"SPFailedDataType", SimProfiler::documentFor("F"), 1, 1},  // exit status 1: not logged
                   {"C", SimProfiler::documentFor("C"), 0, 1}});
    // This email script makes the share fail, so the folder is kept and its saved profile can be
    // read directly.
    w.world.email.setScript({true, false, "closed"});
    w.startReport();
    w.runToEnd();

    const auto log = w.world.messages();
    EXPECT_TRUE(contains(log, "AGT ( 1)SPBrokenDataType                xml malformed"));
    // The type that exited with status 1 leaves no per-type log line at all.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& l) { return l.starts_with("AGT ( 2)"); }),
              0);
    EXPECT_TRUE(contains(log, "AGT sharingService:didFailToShareItems:error:"));
    const auto profile = fileText(w.folder() / "system_profile.spx");
    MergedProfile expected;
    expected.add(SimProfiler::documentFor("A"));
    expected.add(SimProfiler::documentFor("C"));
    // The saved profile equals a merge of A and C alone, so neither bad type leaves a trace in it.
    EXPECT_EQ(profile, expected.text());
    EXPECT_TRUE(fs::exists(w.folder())) << "not shared: the folder stays";
}

TEST(DiagnosticReportTest, WithoutTheWidgetContainerTheReportHasNoWidgetFile) {
    ReportWorld w;
    // Removing the widget file's parent folder, not just the file, takes the widget container
    // away.
    fs::remove_all(w.paths().widgetDataFile().parent_path());  // the widget host is gone
    w.startReport();
    w.runToEnd();
    EXPECT_FALSE(contains(w.world.messages(), "AGT   widget_data.json"));
    EXPECT_EQ(w.members(), (std::vector<std::string>{"SMARTdata_Samsung SSD 870_S6PT.csv", "kelvane.log",
                                                     "launchd.log", "system_profile.spx"}));
}

// An archiver whose zip always fails with "disk full", so the report's failure path and the logged
// error detail can be checked.
struct FailingArchiver : platform::Archiver {
    bool zip(const fs::path&, const fs::path&, std::string& error) override {
        error = "disk full";
        return false;
    }
};

TEST(DiagnosticReportTest, FailedArchiveOrMissingMailProgramOffersNoEmail) {
    // Declared outside both blocks because the first world keeps a raw pointer to it.
    FailingArchiver failing;
    {
        ReportWorld w;
        w.world.platform.archiver = &failing;
        w.startReport();
        w.runToEnd();
        const auto log = w.world.messages();
        EXPECT_TRUE(contains(log, "AGT .zip failed"));
        EXPECT_TRUE(contains(log, "AGT   disk full"));
        EXPECT_FALSE(contains(log, "AGT open email with attached archive"));
        EXPECT_TRUE(w.world.email.composed().empty());
        EXPECT_EQ(w.world.reportWindow.finishedReports(), std::vector<std::string>{""});
    }
    {
        ReportWorld w;
        // This email script makes composing the email impossible, yet the archive made before that
        // step is kept.
        w.world.email.setScript({false});
        w.startReport();
        w.runToEnd();
        EXPECT_TRUE(contains(w.world.messages(), "AGT cannot create email with items provided"));
        EXPECT_TRUE(w.world.email.composed().empty());
        EXPECT_TRUE(fs::exists(w.archive()));
    }
}

// The second request comes 2 s into the first 5-s type and is dropped with one log line.
TEST(DiagnosticReportTest, ASecondRequestWhileOneRunsIsDroppedAndANewReportReplacesTheOld) {
    ReportWorld w({}, 5);
    w.startReport();
    w.runFor(2s);
    w.startReport();
    w.runFor(1s);
    const auto log = w.world.messages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "AGT report already running"), 1);
    w.runToEnd();
    // A stray file is left in the folder between reports, and the log is cleared, before a third
    // request is made.
    writeText(w.folder() / "left over", "x");
    w.world.log->clear();
    w.startReport();
    w.runToEnd();
    // Two emails are composed, from the first and third requests. The stray file is absent from
    // the new archive because each report rebuilds its folder from nothing.
    EXPECT_EQ(w.world.email.composed().size(), 2u);
    EXPECT_FALSE(contains(w.members(), "left over"));
}

TEST(DiagnosticReportTest, AFolderAnotherUserCouldRedirectIsRefused) {
    ReportWorld w;
    const auto elsewhere = w.world.root / "elsewhere";
    fs::create_directories(elsewhere);
    // The grandparent is created so that the report folder's parent can itself be a symbolic link
    // to another folder.
    fs::create_directories(w.folder().parent_path().parent_path());
    fs::create_symlink(elsewhere, w.folder().parent_path());
    w.startReport();
    w.runToEnd();
    EXPECT_TRUE(
        contains(w.world.messages(), "AGT report folder refused: " + w.folder().parent_path().string() +
                                         " is not a folder of this user's own"));
    // Nothing may be written through the link, and the report ends with no archive path.
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(w.world.reportWindow.finishedReports(), std::vector<std::string>{""});
}

}  // namespace
}  // namespace kelvane::agent
