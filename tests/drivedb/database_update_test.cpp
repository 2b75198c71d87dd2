// One update run on the simulated network: which sources are asked, which answers are taken,
// the version line written from a history page, what is stored and what the lookup sees.

#include <unistd.h>

#include <gtest/gtest.h>

#include "drivedb/database_replacement.h"
#include "drivedb/database_updater.h"
#include "drivedb/version_line.h"
#include "drivedb_test_support.h"
#include "eventlog/ts_log.h"
#include "platform/sim/sim_http.h"

namespace kelvane::drivedb {
namespace {

namespace fs = std::filesystem;
using platform::sim::ScriptedHttpAnswer;
using testing::drivedbText;
using testing::kExpandedVersion;
using testing::readText;

// A version line whose $Id$ keyword is not expanded. An update fills it in from the source's
// history page.
constexpr const char* kUnexpanded = "VERSION: 7.5 $Id$";

// Its host matches projectSiteHost in run, which makes it the project-site source that a system
// before 10.11 skips.
const std::string kPlainSource = "https://site.test/smartmontools/drivedb.h";
const std::string kMirrorDatabase = "https://mirror.test/smartmontools/raw/drivedb.h";
// The mirror's history page, fetched only for a source that names it as its commits URL.
const std::string kMirrorHistory = "https://mirror.test/smartmontools/commits/drivedb.h";

// A history page of the GitHub mirror's shape: newest commit first.
std::string historyPage(const std::string& revision, const std::string& date) {
    // Two entries, newest first: the requested revision and date, then revision 1. The expected
    // results therefore show that the first entry on the page is the one used.
    return "<html><li>git-svn-id: <a href=\"https://svn.test/p/smartmontools/code/trunk@" + revision +
           "\">...</a> <relative-time datetime=\"" + date +
           "T10:00:00Z\"></li>"
           "<li>git-svn-id: <a href=\"https://svn.test/p/smartmontools/code/trunk@1\">...</a> "
           "<relative-time datetime=\"2001-01-01T10:00:00Z\"></li></html>";
}

// Builds a scripted answer with a body and a MIME type, text/plain unless one is given. Status,
// filename, delay and error are set by individual tests where needed.
ScriptedHttpAnswer database(std::string body, std::string mime = "text/plain") {
    ScriptedHttpAnswer a;
    a.mimeType = std::move(mime);
    a.body = std::move(body);
    return a;
}

ScriptedHttpAnswer html(std::string body) {
    return database(std::move(body), "text/html");
}

class UpdateTest : public ::testing::Test {
  protected:
    // Sends log lines to the capture, so tests can compare the exact messages written.
    UpdateTest() { tsLog::install(log); }
    // The log hook is removed first, then the dispatcher is shut down, and only then is the folder
    // holding the stored file deleted.
    ~UpdateTest() override {
        tsLog::install(nullptr);
        dispatcher.shutdown();
        fs::remove_all(folder);
    }

    // Runs one update over the sources and returns its result.
    bool run(std::vector<DownloadSource> sources, bool osx1011 = true) {
        UpdaterSettings settings;
        settings.sources = std::move(sources);
        settings.isOSX1011 = osx1011;
        settings.projectSiteHost = "site.test";
        DatabaseUpdater updater(http, dispatcher, database_, settings);
        updater.updateDB();
        // With the virtual clock, draining moves time ten minutes ahead, past every source
        // timeout, so the run has ended before result() is read.
        dispatcher.drain(std::chrono::minutes(10));  // past every timeout of the sources
        return updater.result().value();
    }

    void store(const std::string& text) {
        // The driveDatabase folder does not exist yet in a fresh temporary folder, so it is
        // created first.
        fs::create_directories(dbPath().parent_path());
        std::ofstream(dbPath(), std::ios::binary) << text;
    }
    fs::path dbPath() const { return folder / "driveDatabase" / "drivedb.h"; }
    std::vector<std::string> messages() const { return log->messages(); }
    std::string lastMessage() const { return messages().empty() ? "" : messages().back(); }
    // Looks a model up with firmware FW1 and returns its family, or "(none)" when no entry
    // matches.
    std::string familyOf(const std::string& model) {
        auto entry = database_->lookup(model, "FW1");
        return entry ? entry->modelFamily : "(none)";
    }

    // Declaration order matters: http is built on dispatcher, and database_ is built from
    // dbPath(), which reads folder. Both must therefore come after what they use.
    dispatch::Dispatcher dispatcher{dispatch::Dispatcher::ClockMode::Virtual};
    platform::sim::SimHttp http{dispatcher};
    // The process id keeps test runs that happen at the same time from sharing one folder.
    fs::path folder = fs::temp_directory_path() / ("kelvane-update-test-" + std::to_string(::getpid()));
    std::shared_ptr<DriveDatabase> database_ = std::make_shared<DriveDatabase>(dbPath());
    std::shared_ptr<EventLogCapture> log = std::make_shared<EventLogCapture>();
};

TEST_F(UpdateTest, TheFirstSourceThatDeliversEndsTheRunAndTheLookupSeesTheNewFile) {
    store(drivedbText(kExpandedVersion, 2));
    const std::string fresh = drivedbText(kExpandedVersion, 3);
    http.answer(kPlainSource, database(fresh));
    http.answer(kMirrorDatabase, database(fresh));

    ASSERT_TRUE(run({{kPlainSource, "", ""}, {kMirrorDatabase, "", ""}}));

    // Only the first source was asked; once it delivered, the second was never contacted.
    EXPECT_EQ(http.requests(), std::vector<std::string>{kPlainSource});
    EXPECT_EQ(readText(dbPath()), fresh);
    // The lookup right after the run already reads the newly stored three-model file, without any
    // reload call in the test.
    EXPECT_EQ(familyOf("TESTMODEL-2"), "Test Family 2");
    // The version and revision in the message come from the line in kExpandedVersion. source(0) is
    // the index of the source that delivered.
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "AGT SMART database download start...",
                              "AGT SMART database download complete version 2022-02-19 (Revision 5319)  from "
                              "source(0): " +
                                  kPlainSource}));
}

TEST_F(UpdateTest, OnlyAPlainTextAnswerNamedDrivedbIsTaken) {
    struct Case {
        const char* mime;
        std::optional<std::string> name;
        long status;
        bool taken;
    };
    // An answer is taken only with status 200, a MIME type of text/plain or text/x-chdr, and a
    // filename that is either absent (then taken from the URL) or exactly drivedb.h, case
    // included.
    const Case cases[] = {
        {"text/plain", std::nullopt, 200, true},     {"text/x-chdr", "drivedb.h", 200, true},
        {"text/plain", "drivedb.h.txt", 200, false}, {"text/plain", "DRIVEDB.H", 200, false},
        {"text/html", "drivedb.h", 200, false},      {"application/octet-stream", "drivedb.h", 200, false},
        {"text/plain", "drivedb.h", 404, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mime) + " " + c.name.value_or("(from the URL)") + " " +
                     std::to_string(c.status));
        // Each case starts without a stored file, so exists() reports this case's outcome alone.
        fs::remove_all(folder);
        auto answer = database(drivedbText(kExpandedVersion, 1), c.mime);
        answer.suggestedFilename = c.name;
        answer.status = c.status;
        http.answer(kPlainSource, answer);
        EXPECT_EQ(run({{kPlainSource, "", ""}}), c.taken);
        EXPECT_EQ(fs::exists(dbPath()), c.taken);
        EXPECT_EQ(lastMessage().starts_with("AGT SMART database download complete"), c.taken);
    }
    // Only the failed status is a transfer error worth a line; a refused answer is not logged.
    const auto m = messages();
    // Of the seven cases, only the 404 leaves an error line. It gives the status twice: as the
    // code in parentheses and in the sentence after it.
    EXPECT_EQ(std::count(m.begin(), m.end(),
                         "AGT download SMART database error(404) The server answered with HTTP status 404.  "
                         "source(0): " +
                             kPlainSource),
              1);
}

TEST_F(UpdateTest, TheHistoryPageGivesTheVersionLineItsRevisionAndDate) {
    // The mirror serves the unexpanded line, so the history page is fetched to fill it in.
    http.answer(kMirrorDatabase, database(drivedbText(kUnexpanded, 1)));
    http.answer(kMirrorHistory, html(historyPage("5612", "2024-05-02")));

    ASSERT_TRUE(run({{kMirrorDatabase, kMirrorHistory, gitHubHistoryPattern("https://", "svn.test")}}));

    const std::string expectedLine =
        "VERSION: 7.5 $Id: drivedb.h 5612 2024-05-02 'https://mirror.test/smartmontools' $";
    EXPECT_EQ(readText(dbPath()), drivedbText(expectedLine, 1));
    // The stored line is parsed back, so version, build and date match what was written.
    const auto contents = database_->driveDatabase()->contents();
    EXPECT_EQ(contents.version, "7.5");
    EXPECT_EQ(contents.build, "5612");
    EXPECT_EQ(contents.date, "2024-05-02");
    EXPECT_EQ(lastMessage(),
              "AGT SMART database download complete version 2024-05-02 (Revision 5612)  from "
              "source(0): " +
                  kMirrorDatabase);
}

TEST_F(UpdateTest, ASourceWhoseHistoryFailsCountsAsFailedAndWritesNothing) {
    http.answer(kMirrorDatabase, database(drivedbText(kUnexpanded, 1)));
    auto broken = html("");
    // A transport error, code 7, on the history page, with a detail text that ends up in the log
    // line.
    broken.error = platform::HttpError{7, "Could not connect to server", "Try again later."};
    http.answer(kMirrorHistory, broken);
    http.answer(kPlainSource, database(drivedbText(kExpandedVersion, 1)));

    // Source 0's database download itself succeeds, but without its history the whole source fails
    // and source 1 is tried.
    ASSERT_TRUE(run({{kMirrorDatabase, kMirrorHistory, gitHubHistoryPattern("https://", "svn.test")},
                     {kPlainSource, "", ""}}));

    const auto m = messages();
    // A history failure is logged as a commits error and names the database URL of its source, not
    // the history URL.
    EXPECT_NE(
        std::find(
            m.begin(), m.end(),
            "AGT download SMART database commits error(7) Could not connect to server Try again later.  "
            "source(0): " +
                kMirrorDatabase),
        m.end());
    EXPECT_EQ(lastMessage(),
              "AGT SMART database download complete version 2022-02-19 (Revision 5319)  from "
              "source(1): " +
                  kPlainSource);
    EXPECT_EQ(readText(dbPath()), drivedbText(kExpandedVersion, 1));  // the second source's file
}

TEST_F(UpdateTest, ARunThatFailsEverywhereLeavesTheStoredFileAndTheDatabase) {
    const std::string old = drivedbText(kExpandedVersion, 2);
    store(old);
    ASSERT_EQ(familyOf("TESTMODEL-1"), "Test Family 1");
    auto slow = database(drivedbText(kExpandedVersion, 5));
    slow.delay = std::chrono::seconds(20);  // past the 15-second timeout
    http.answer(kPlainSource, slow);

    // The mirror URL has no scripted answer, which the simulation reports as error 7. Both sources
    // fail, so run returns false.
    EXPECT_FALSE(run({{kPlainSource, "", ""}, {kMirrorDatabase, "", ""}}));

    EXPECT_EQ(
        messages(),
        (std::vector<std::string>{
            "AGT SMART database download start...",
            "AGT download SMART database error(28) Timeout was reached  source(0): " + kPlainSource,
            "AGT download SMART database error(7) Could not connect to server  source(1): " + kMirrorDatabase,
            "AGT SMART database download failed"}));
    EXPECT_EQ(readText(dbPath()), old);
    EXPECT_EQ(familyOf("TESTMODEL-1"), "Test Family 1");
    // The three entries of the old file are still loaded after the failed run.
    EXPECT_EQ(database_->driveDatabase()->contents().drives.size(), 3u);
}

TEST_F(UpdateTest, ADatabaseMuchSmallerThanTheCurrentOneOrNoDatabaseAtAllIsRefused) {
    const std::string old = drivedbText(kExpandedVersion, 10);
    store(old);
    http.answer(kPlainSource, database(drivedbText(kExpandedVersion, 3)));
    http.answer(kMirrorDatabase, database("<p>Please sign in</p>"));

    EXPECT_FALSE(run({{kPlainSource, "", ""}, {kMirrorDatabase, "", ""}}));

    // drivedbText with 3 gives 4 entries and with 10 gives 11. 4 is less than half of 11, so
    // source 0 is refused and logged as a refusal rather than a transfer error.
    EXPECT_EQ(messages()[1],
              "AGT SMART database download refused, it holds 4 entries where the current database "
              "holds 11  source(0): " +
                  kPlainSource);
    // A sign-in page served as text/plain passes the type check but has no version line, so it is
    // refused too.
    EXPECT_EQ(messages()[2],
              "AGT SMART database download refused, not a drive database: no line contains "
              "\"VERSION:\"  source(1): " +
                  kMirrorDatabase);
    EXPECT_EQ(readText(dbPath()), old);
    EXPECT_EQ(familyOf("TESTMODEL-9"), "Test Family 9");
}

TEST(RefusalRuleTest, AtLeastHalfTheCurrentEntriesAreNeeded) {
    struct Case {
        std::size_t entries;  // of the downloaded database
        std::size_t current;
        bool refused;
    };
    // A download is refused when it has no entries or when twice its count is below the current
    // count. 4 × 2 = 8 < 10 is refused, while 5 × 2 = 10 passes. 5 × 2 = 10 < 11 is refused, while
    // 6 × 2 = 12 passes. 0 entries is refused even against 0.
    for (const auto& c : {Case{0, 0, true}, Case{1, 0, false}, Case{5, 10, false}, Case{4, 10, true},
                          Case{6, 11, false}, Case{5, 11, true}, Case{1, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries against " + std::to_string(c.current));
        // A parsed 20-model text is cut to the wanted number of entries, so only the count differs
        // between cases.
        DriveDBContents contents = parseDriveDBText(drivedbText(kExpandedVersion, 20));
        contents.drives.resize(c.entries);
        EXPECT_EQ(refusalReason(contents, c.current).has_value(), c.refused);
    }
}

TEST_F(UpdateTest, ATextWithoutTheUnexpandedVersionLineIsStoredUnchanged) {
    const std::string text = drivedbText(kExpandedVersion, 1);
    http.answer(kMirrorDatabase, database(text));
    http.answer(kMirrorHistory, html(historyPage("5612", "2024-05-02")));
    ASSERT_TRUE(run({{kMirrorDatabase, kMirrorHistory, gitHubHistoryPattern("https://", "svn.test")}}));
    // A history page is answered, but the line is already expanded, so the file is stored byte for
    // byte.
    EXPECT_EQ(readText(dbPath()), text);
}

TEST_F(UpdateTest, ASystemBefore1011NeverAsksTheProjectSite) {
    http.answer(kPlainSource, database(drivedbText(kExpandedVersion, 1)));
    http.answer(kMirrorDatabase, database(drivedbText(kExpandedVersion, 1)));
    ASSERT_TRUE(run({{kPlainSource, "", ""}, {kMirrorDatabase, "", ""}}, /*osx1011=*/false));
    // With osx1011 false, the source on projectSiteHost is skipped, and the mirror is the first
    // and only request.
    EXPECT_EQ(http.requests(), std::vector<std::string>{kMirrorDatabase});
}

TEST(Osx1011Test, VersionsCompareAsNumbers) {
    // Version parts compare as numbers: 9 < 11, so 10.9.5 comes before 10.11, even though the text
    // "10.9" sorts after "10.11".
    EXPECT_FALSE(isOSX1011("10.9.5"));
    EXPECT_FALSE(isOSX1011("10.10"));
    EXPECT_TRUE(isOSX1011("10.11"));
    EXPECT_TRUE(isOSX1011("14.2"));
    EXPECT_TRUE(isOSX1011(""));  // unknown: a current system
}

// ---- The history page and the version line ------------------------------------------------

TEST(BuildDateTest, TheNewestEntryOfAHistoryPageGivesRevisionAndDate) {
    // The mirror pattern is built from the scheme and host of the git-svn-id links. A page must
    // use that same scheme to match.
    const std::string g = gitHubHistoryPattern("https://", "svn.test");
    const std::string s = sourceForgeHistoryPattern();
    const std::string sourceForgePage =
        "<table><tr class=\"rev\"><td><div class=\"commit\"><a href=\"/p/smartmontools/code/5612/\" "
        "revision=\"5612\">[r5612]</a></div></td><td><span title=\"Thu May 02, "
        "2024\">2024-05-02</span></td></tr>"
        "<tr class=\"rev\"><td><div class=\"commit\" "
        "revision=\"5600\"></div></td><td>2024-04-01</td></tr></table>";
    struct Case {
        const char* what;
        std::string page;
        std::string pattern;
        std::optional<std::string> expected;
    };
    // The result is "revision date". A page with the prefix but neither value gives "- -", and a
    // page without the prefix gives nullopt.
    const Case cases[] = {
        {"mirror page, newest first", historyPage("5612", "2024-05-02"), g, "5612 2024-05-02"},
        {"SourceForge page", sourceForgePage, s, "5612 2024-05-02"},
        {"prefix once: the rest of the page",
         "<li>git-svn-id: <a href=\"https://svn.test/p/smartmontools/code/trunk@5612\">r</a> "
         "<relative-time datetime=\"2024-05-02T10:00:00Z\"></li>",
         g, "5612 2024-05-02"},
        {"prefix without revision or date", "git-svn-id: <a href=\"https://svn.test/p/smartmontools x", g,
         "- -"},
        {"page without the prefix", "<html>rate limit exceeded</html>", g, std::nullopt},
        {"the other scheme's page", historyPage("5612", "2024-05-02"),
         gitHubHistoryPattern("http://", "svn.test"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(builddateFromCommitslog(c.page, c.pattern), c.expected);
    }
}

TEST(VersionLineTest, TheUnexpandedLineIsRewrittenOnce) {
    const std::string url = "https://mirror.test/smartmontools/raw/drivedb.h";
    // Only the first unexpanded line is rewritten; the second copy after the comma stays as it is.
    EXPECT_EQ(rewriteVersionLine("{ \"VERSION: 7.5 $Id$\" }, VERSION: 7.5 $Id$", url, "5612 2024-05-02"),
              "{ \"VERSION: 7.5 $Id: drivedb.h 5612 2024-05-02 'https://mirror.test/smartmontools' $\" }, "
              "VERSION: 7.5 $Id$");
    // Matching ignores case, and the rewritten line is spelled VERSION and $Id. kUnknownBuildDate
    // puts "- -" where revision and date go.
    EXPECT_EQ(rewriteVersionLine("version: 7.5 $id$", url, std::string(kUnknownBuildDate)),
              "VERSION: 7.5 $Id: drivedb.h - - 'https://mirror.test/smartmontools' $");
    // An already expanded line is left alone, whatever build date is passed.
    EXPECT_EQ(rewriteVersionLine(kExpandedVersion, url, "1 2"), kExpandedVersion);
    // A URL without the part that sourcePrefix cuts off is returned whole.
    EXPECT_EQ(sourcePrefix("https://host.test/drivedb.h"), "https://host.test/drivedb.h");
}

TEST(DownloadSourcesTest, TheFourSourcesInTheirOrder) {
    const auto sources = dbsources();
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(sources[0].database, "https://www.smartmontools.org/export/HEAD/trunk/smartmontools/drivedb.h");
    // Source 0 names no history page, so nothing is fetched besides its file.
    EXPECT_EQ(sources[0].commits, "");
    EXPECT_EQ(sources[1].commits,
              "https://sourceforge.net/p/smartmontools/code/HEAD/log/?path=/trunk/smartmontools/drivedb.h/");
    EXPECT_EQ(sources[3].database,
              "https://raw.githubusercontent.com/smartmontools/smartmontools/master/smartmontools/drivedb.h");
    EXPECT_EQ(sources[3].regex, gitHubHistoryPattern("http://", "svn.code.sf.net"));
    for (const auto& source : sources) EXPECT_EQ(source.database.rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace kelvane::drivedb
