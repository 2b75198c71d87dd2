// kelvane-probe drivedb, end to end, as a user runs it.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "drivedb_test_support.h"

#ifdef KELVANE_PROBE_PATH

namespace kelvane::drivedb {
namespace {

namespace fs = std::filesystem;

// Outcome of one probe run: status stays -1 when the pipe could not be opened, out holds
// everything the child wrote to standard output and err what it wrote to standard error.
struct ProbeRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Wraps s in single quotes for the shell so paths and model names with spaces reach the probe as
// one argument; each embedded quote becomes '\'' (close, escaped quote, reopen), e.g. it's becomes
// 'it'\''s'.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Runs the probe's drivedb subcommand through the shell with every argument quoted, reading
// standard output through the pipe and sending standard error to a temporary file named after this
// process's id, which is read back and removed once the child has exited.
ProbeRun probe(const std::vector<std::string>& args) {
    const fs::path errFile = fs::temp_directory_path() / ("kelvane-probe-err-" + std::to_string(::getpid()));
    std::string command = quote(KELVANE_PROBE_PATH) + " drivedb";
    for (const auto& a : args) command += " " + quote(a);
    command += " 2>" + quote(errFile.string());
    ProbeRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    // A failed popen leaves status at -1, so every caller's status check fails rather than an
    // empty output passing as success.
    if (!pipe) return run;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // A normal exit gives the exit code; death by a signal gives 128 plus the signal number, e.g.
    // 9 gives 137; any other status gives 128.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    // Read only after pclose has waited for the child, so the error file is complete.
    run.err = testing::readText(errFile);
    fs::remove(errFile);
    return run;
}

// Throws when the output is not JSON, which fails the calling test.
nlohmann::json json(const ProbeRun& run) {
    return nlohmann::json::parse(run.out);
}

TEST(ProbeDrivedbTest, FixtureEntryAsJsonWithVersionKeys) {
    const ProbeRun run = probe({"MULTI TWO", "FW2", "--db", testing::fixture("edge_cases.h").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto j = json(run);
    EXPECT_EQ(j["version"], "7.3");
    EXPECT_EQ(j["build"], "5319");
    EXPECT_EQ(j["date"], "2022-02-19");
    EXPECT_EQ(j["datebuild"], "2022-02-19 (Revision 5319)");
    const auto& e = j["entry"];
    ASSERT_TRUE(e.is_object());
    // Exactly eight keys, so a key added to or dropped from the entry's JSON shows up here.
    EXPECT_EQ(e.size(), 8u);
    EXPECT_EQ(e["modelfamily"], "Multi Line Family");
    EXPECT_EQ(e["model"], "MULTI (ONE|TWO)");
    EXPECT_EQ(e["firmware"], "FW1|FW2");
    // The warning arrives decoded: the escaped quotes are plain quotes and the line breaks are
    // real newlines.
    EXPECT_EQ(
        e["warning"],
        "First line of the warning\nsecond line with \"quotes\"\nsee https://www.smartmontools.org/ticket/1")
        << "plain text";
    EXPECT_EQ(e["attributes"].size(), 2u);
    EXPECT_EQ(e["attribDict"]["9"]["fmt"], "halfmin2hour");
    // An entry without firmware bugs gives empty strings for both keys, not null.
    EXPECT_EQ(e["firmwarebug"], "");
    EXPECT_EQ(e["firmwarebugDescription"], "");
}

TEST(ProbeDrivedbTest, NoMatchPrintsNullEntry) {
    const ProbeRun run = probe({"NO SUCH DRIVE", "--db", testing::fixture("edge_cases.h").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(json(run)["entry"].is_null());
    EXPECT_EQ(json(run)["version"], "7.3");
}

// When the version line cannot be split, version, build and date are null while datebuild puts "-"
// in place of each missing part.
TEST(ProbeDrivedbTest, AbsentVersionKeysAreNull) {
    const ProbeRun run = probe({"SOME MODEL", "--db", testing::fixture("unmatched_version.h").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto j = json(run);
    EXPECT_TRUE(j["version"].is_null());
    EXPECT_TRUE(j["build"].is_null());
    EXPECT_TRUE(j["date"].is_null());
    EXPECT_EQ(j["datebuild"], "- (Revision -)");
    EXPECT_EQ(j["entry"]["modelfamily"], "Some Family");
}

// Each bad file must end the probe with status 2, nothing on standard output, and standard error
// naming the general problem, the specific reason and the file's path.
TEST(ProbeDrivedbTest, BadDatabaseFilesEndWithAClearMessage) {
    const fs::path dir = fs::temp_directory_path() / ("kelvane-probe-bad-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream random(dir / "random.bin", std::ios::binary);
        // A fixed start value, so random.bin holds the same 100000 bytes on every run.
        unsigned state = 12345;
        for (int i = 0; i < 100000; ++i) {
            state = state * 1103515245u + 12345u;
            // The conversion to char keeps bits 16 to 23 of the state as the byte.
            random.put(static_cast<char>(state >> 16));
        }
        std::ofstream empty(dir / "empty.h");
        std::ofstream html(dir / "page.html");
        html << "<html><body>404 Not Found</body></html>\n";
    }
    struct Case {
        fs::path file;
        const char* says;
    };
    for (const Case& c :
         {Case{testing::fixture("binary.bin"), "not UTF-8"}, Case{dir / "random.bin", "not UTF-8"},
          Case{dir / "empty.h", "VERSION:"}, Case{dir / "page.html", "VERSION:"},
          Case{testing::fixture("no_version.h"), "VERSION:"},
          Case{testing::fixture("truncated_version.h"), "version entry"},
          Case{testing::fixture("no_entries.h"), "no drive entries"}, Case{dir / "missing.h", "No such file"},
          Case{dir, "not a regular file"}}) {
        // The model is never reached; the database must be refused before any lookup.
        const ProbeRun run = probe({"ST3000DM001", "--db", c.file.string()});
        EXPECT_EQ(run.status, 2) << c.file;
        EXPECT_TRUE(run.out.empty()) << c.file;
        EXPECT_NE(run.err.find("not a usable drive database"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.file.string()), std::string::npos) << run.err;
    }
    fs::remove_all(dir);
}

// Status 2 for no model, three positional arguments, --db without a value, and an unknown option,
// whose name must appear in the error text.
TEST(ProbeDrivedbTest, UsageErrors) {
    EXPECT_EQ(probe({}).status, 2);
    EXPECT_EQ(probe({"A", "B", "C"}).status, 2);
    EXPECT_EQ(probe({"A", "--db"}).status, 2);
    const ProbeRun unknown = probe({"A", "--bogus"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("--bogus"), std::string::npos);
}

// "-" as model and firmware matches the entry whose model pattern is "-", the DEFAULT entry.
TEST(ProbeDrivedbTest, DashModelReachesTheDefaultEntry) {
    const ProbeRun run = probe({"-", "-", "--db", testing::fixture("edge_cases.h").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json(run)["entry"]["modelfamily"], "DEFAULT");
}

// A database stored under --root is used ahead of the system copy, and the JSON's database key
// reports the file that was read.
TEST(ProbeDrivedbTest, StoredDatabaseUnderTheRootComesBeforeTheSystemCopy) {
    const fs::path root = fs::temp_directory_path() / ("kelvane-probe-root-" + std::to_string(::getpid()));
    const fs::path stored = root / "Users/Shared/Tessaro/Kelvane Agent/driveDatabase/drivedb.h";
    fs::create_directories(stored.parent_path());
    fs::copy_file(testing::fixture("edge_cases.h"), stored, fs::copy_options::overwrite_existing);
    const ProbeRun run = probe({"WORKED ONE", "--root", root.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json(run)["database"], stored.string());
    EXPECT_EQ(json(run)["entry"]["modelfamily"], "Worked Examples One");
    // The root is removed before the second run, so nothing is stored there and the probe has to
    // fall back to the installed copy.
    fs::remove_all(root);

    // Nothing stored under the root: the system's smartmontools copy.
    if (!testing::realDatabase()) GTEST_SKIP() << "smartmontools is not installed";
    const ProbeRun fallback = probe({"ST3000DM001-1ER166", "CC25", "--root", root.string()});
    ASSERT_EQ(fallback.status, 0) << fallback.err;
    EXPECT_EQ(json(fallback)["database"], testing::realDatabase()->string());
}

// Runs against the installed database; every test skips when none is installed.
class ProbeRealDatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::realDatabase()) GTEST_SKIP() << "smartmontools is not installed";
    }
    // The matched entry's family, or "(null)" when nothing matched, so failure messages show what
    // the lookup found.
    static std::string family(const ProbeRun& run) {
        const auto j = json(run);
        return j["entry"].is_null() ? "(null)" : j["entry"]["modelfamily"].get<std::string>();
    }
};

TEST_F(ProbeRealDatabaseTest, SeagateHardDiskIsNotAnSsd) {
    const ProbeRun run = probe({"ST6000NM0024-1HT17Z", "SN02"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string f = family(run);
    EXPECT_NE(f.find("Seagate"), std::string::npos) << f;
    EXPECT_EQ(f.find("SSD"), std::string::npos) << f;
    const auto j = json(run);
    EXPECT_TRUE(j["version"].is_string());
    EXPECT_TRUE(j["build"].is_string());
    EXPECT_TRUE(j["date"].is_string());
    // datebuild is built from date and build in exactly this shape.
    EXPECT_EQ(j["datebuild"],
              j["date"].get<std::string>() + " (Revision " + j["build"].get<std::string>() + ")");
}

TEST_F(ProbeRealDatabaseTest, PhisonSsdIsRecognised) {
    const ProbeRun run = probe({"SATA SSD", "SBFM61.3"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(family(run).find("Phison"), std::string::npos) << family(run);
}

TEST_F(ProbeRealDatabaseTest, EscapedQuoteInAFamilyShowsAsAQuote) {
    const ProbeRun run = probe({"TOSHIBA MK1637GSX", "DL032C"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(family(run).find("2.5\" HDD"), std::string::npos) << family(run);
    // No backslash may survive decoding of the escaped quote.
    EXPECT_EQ(family(run).find('\\'), std::string::npos) << family(run);
}

TEST_F(ProbeRealDatabaseTest, NothingMatchesPrintsNull) {
    const ProbeRun run = probe({"NO SUCH DRIVE MODEL 1234", "X"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(json(run)["entry"].is_null());
}

}  // namespace
}  // namespace kelvane::drivedb

#endif  // KELVANE_PROBE_PATH
