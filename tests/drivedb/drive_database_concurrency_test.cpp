// Lookups racing re-parses: a re-parse builds its database aside and publishes it whole, so a
// lookup sees the old database or the new one, never a part of either. Run under
// ThreadSanitizer (KELVANE_SANITIZER=thread) this also proves the absence of data races.

#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "drivedb/drive_database.h"
#include "drivedb_test_support.h"

namespace kelvane::drivedb {
namespace {

namespace fs = std::filesystem;

// Throws when the text is absent, so a changed fixture stops the test in SetUp instead of leaving
// the two versions identical.
std::string replaceOnce(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("not in the fixture: " + from);
    return text.replace(at, from.size(), to);
}

// Writes `text` to `path` the way a download is stored: whole, by renaming a new file over it.
void storeAtomically(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".new";
    {
        // The inner scope closes the stream, flushing the whole text, before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // The rename replaces the target in one step, so a re-parse reads either the old text or the
    // new one, never a half-written file.
    fs::rename(temporary, path);
}

class ConcurrencyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name give each test and each run its own folder.
        dir_ = fs::temp_directory_path() / ("kelvane-drivedb-race-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        path_ = dir_ / "drivedb.h";
        versionA_ = testing::readText(testing::fixture("edge_cases.h"));
        // Version B: another version line, one entry fewer, and the last entry renamed.
        versionB_ =
            replaceOnce(versionA_, "VERSION: 7.3 $Id: drivedb.h 5319", "VERSION: 7.4 $Id: drivedb.h 5400");
        versionB_ = replaceOnce(versionB_, "\"Last Entry\"", "\"Last Entry B\"");
        // With this entry removed, B has 20 entries against A's 21. The twin lookup below accepts
        // the family of either twin.
        versionB_ = replaceOnce(versionB_,
                                "  { \"First Of Twins\",\n    \"TWIN.*\",\n    \"\", \"\", \"\"\n  },\n", "");
        storeAtomically(path_, versionA_);
    }
    void TearDown() override {
        // The error_code overload keeps cleanup from throwing when the folder is already gone.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    fs::path path_;
    std::string versionA_;
    std::string versionB_;
};

// The whole of one snapshot agrees with itself: its version and its entries come from one file.
bool consistent(const DriveDBSnapshot& db) {
    // Each version is tied to its build, entry count and last family. A mix of fields from both
    // files matches neither branch and returns false.
    const auto& c = db.contents();
    if (!c.readable()) return false;
    if (c.version == "7.3")
        return c.build == "5319" && c.drives.size() == 21 && c.drives.back().modelFamily == "Last Entry";
    if (c.version == "7.4")
        return c.build == "5400" && c.drives.size() == 20 && c.drives.back().modelFamily == "Last Entry B";
    return false;
}

TEST_F(ConcurrencyTest, LookupsNeverSeeAHalfBuiltDatabase) {
    DriveDatabase database(path_);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::atomic<long> lookups{0};

    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // Four readers loop until the writer is done, counting mismatches in failures rather than
        // asserting inside the thread.
        readers.emplace_back([&] {
            while (!done.load()) {
                // The snapshot stays held for the whole round, so a re-parse that publishes a new
                // one does not change what this round checks.
                const auto snapshot = database.driveDatabase();
                if (!consistent(*snapshot)) ++failures;
                const auto last = database.lookup("LAST MODEL", std::nullopt);
                if (!last || (last->modelFamily != "Last Entry" && last->modelFamily != "Last Entry B"))
                    ++failures;
                const auto twin = database.lookupDriveModel(std::string("TWIN 7"), std::string("X"));
                if (!twin) {
                    ++failures;
                } else {
                    const std::string family = twin->at("modelfamily").stringOr();
                    if (family != "First Of Twins" && family != "Second Of Twins") ++failures;
                }
                const auto fallback = database.defaultEntry();
                // The default entry has ten attributes in both versions, so any other count is a
                // failure.
                if (!fallback || fallback->at("attributes").array()->size() != 10) ++failures;
                ++lookups;
            }
        });
    }

    std::thread writer([&] {
        // Even rounds store B and odd rounds store A. The last round, 199, stores A, which is why
        // the final version is 7.3.
        for (int i = 0; i < 200; ++i) {
            storeAtomically(path_, i % 2 == 0 ? versionB_ : versionA_);
            // Re-parses the file just stored; a false return counts as a failure.
            if (!database.unpackDriveDBFile()) ++failures;
        }
        // Readers check done only between rounds, so each one finishes its current round before it
        // exits.
        done = true;
    });
    writer.join();
    for (auto& r : readers) r.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(lookups.load(), 0);
    EXPECT_TRUE(consistent(*database.driveDatabase()));
    EXPECT_EQ(database.driveDatabase()->contents().version, "7.3") << "the last re-parse read version A";
}

TEST_F(ConcurrencyTest, ConcurrentFirstLookupsShareOneParse) {
    DriveDatabase database(path_);
    constexpr int kThreads = 8;
    // The barrier releases all eight threads together, so their first requests overlap.
    std::barrier start(kThreads);
    std::vector<std::shared_ptr<const DriveDBSnapshot>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // Even threads ask for the snapshot directly and odd threads do a lookup first, so
            // both paths race to start the first parse.
            if (t % 2 == 0) {
                seen[t] = database.driveDatabase();
            } else {
                (void)database.lookup("FWTEST", "ABC1");
                seen[t] = database.driveDatabase();
            }
        });
    }
    for (auto& t : threads) t.join();
    // All eight pointers must be equal: one snapshot is built and shared by every thread.
    for (const auto& s : seen) EXPECT_EQ(s, seen.front()) << "one parse, one database for all";
    EXPECT_TRUE(consistent(*seen.front()));
}

TEST_F(ConcurrencyTest, PatternCacheFilledFromManyThreadsAtOnce) {
    // One snapshot is shared by all threads, and its pattern cache is filled by the concurrent
    // lookups.
    const auto db = DriveDBSnapshot::fromFile(path_);
    constexpr int kThreads = 8;
    std::barrier start(kThreads);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < 50; ++i) {
                const DriveEntry* e = db->lookup("NOTHING MATCHES THIS", "X");  // walks every entry
                const DriveEntry* f = db->lookup("FWTEST", "ABC1");
                // Each thread does 50 rounds, and any wrong answer in any round is counted.
                if (e != nullptr || !f || f->modelFamily != "Firmware Specific") ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace kelvane::drivedb
