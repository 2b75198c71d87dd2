/*
 * Tests drive-database lookup: a snapshot parsed from a fixture is queried by model and firmware.
 * The tests pin whole-string pattern matching, the "-"/"-" default entry, how a missing or empty
 * model or firmware is turned into a string, file-order precedence, and that patterns which fail
 * to compile or backtrack too long are passed over. A reference lookup that compiles every pattern
 * on each try checks the cached lookup over a grid of inputs, twice, so the second pass runs on
 * the cache. The DriveDatabase tests go through the dictionary-returning DriveLookup interface and
 * check lazy loading, republishing through unpackDriveDBFile, and that unreadable or empty files
 * yield nothing.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "drivedb/drive_database.h"
#include "drivedb_test_support.h"
#include "eventlog/ts_log.h"
#include "foundation/text/regex.h"

namespace kelvane::drivedb {
namespace {

using testing::fixture;

// Parses the edge-case database before each test and stops the test early if it is unreadable,
// printing the parser's problem detail.
class LookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_ = DriveDBSnapshot::fromFile(fixture("edge_cases.h"));
        ASSERT_TRUE(db_->readable()) << db_->contents().problemDetail;
    }
    // Gives the matched entry's family, or the marker "(none)" when lookup finds nothing, so every
    // expectation compares plain strings.
    std::string family(std::optional<std::string_view> model,
                       std::optional<std::string_view> firmware) const {
        const DriveEntry* e = db_->lookup(model, firmware);
        return e ? e->modelFamily : "(none)";
    }
    std::shared_ptr<const DriveDBSnapshot> db_;
};

// Model patterns must cover the whole model: the bare model picks the short-pattern entry, the
// same text with a suffix falls through to another entry, and a prefixed model matches nothing.
TEST_F(LookupTest, WholeModelMustMatch) {
    EXPECT_EQ(family("ST3000DM001", "CC25"), "Short Pattern");
    EXPECT_EQ(family("ST3000DM001-1ER166", "CC25"), "Seagate Example")
        << "\"ST3000DM001\" alone no longer matches a longer model";
    EXPECT_EQ(family("XST3000DM001", "CC25"), "(none)");
    EXPECT_EQ(family("MULTI ONE", "FW1"), "Multi Line Family");
    EXPECT_EQ(family("MULTI ONE TWO", "FW1"), "(none)");
}

// The default entry is found only when both model and firmware are exactly "-"; a "-" model with
// another firmware, or a dash within a longer model, finds nothing.
TEST_F(LookupTest, DefaultEntryOnlyForTheDashes) {
    EXPECT_EQ(family("-", "-"), "DEFAULT");
    EXPECT_EQ(family("-", "X"), "(none)");
    EXPECT_EQ(family("WDC-X", "-"), "(none)") << "a \"-\" inside a model is not the default entry";
}

// Firmware patterns are anchored at both ends too, so "XABC1" and "ABC1 " miss the specific entry
// and reach the entry whose firmware field is empty; "SBFM61x3" fails because the pattern needs a
// real dot.
TEST_F(LookupTest, FirmwarePatterns) {
    EXPECT_EQ(family("FWTEST", "ABC1"), "Firmware Specific");
    EXPECT_EQ(family("FWTEST", "XABC1"), "Firmware Any") << "the firmware pattern matches whole too";
    EXPECT_EQ(family("FWTEST", "ABC1 "), "Firmware Any");
    EXPECT_EQ(family("MULTI TWO", "FW2"), "Multi Line Family");
    EXPECT_EQ(family("MULTI TWO", "FW3"), "(none)");
    EXPECT_EQ(family("SATA SSD", "SBFM61.3"), "Phison Example") << "the decoded \\. matches a dot";
    EXPECT_EQ(family("SATA SSD", "SBFM61x3"), "(none)");
}

TEST_F(LookupTest, EmptyOrMissingFirmwareIsOneSpace) {
    // An empty firmware field takes every firmware, the " " of a missing one included; an
    // entry that needs particular characters does not.
    EXPECT_EQ(family("FWTEST", ""), "Firmware Any");
    EXPECT_EQ(family("FWTEST", std::nullopt), "Firmware Any");
    // The family shown is the model pattern itself, because an entry with an empty family takes
    // its model pattern as family when parsed.
    EXPECT_EQ(family("EMPTY FAMILY 42", std::nullopt), "EMPTY FAMILY [0-9]+");
    // An entry with a firmware pattern rejects the " " that a missing or empty firmware becomes.
    EXPECT_EQ(family("MULTI ONE", std::nullopt), "(none)");
    EXPECT_EQ(family("MULTI ONE", ""), "(none)");
}

// A missing model is looked up as "", which reaches the entry that accepts an empty model;
// "EMPTYMODEL" reaches the same entry.
TEST_F(LookupTest, MissingModelIsTheEmptyString) {
    EXPECT_EQ(family(std::nullopt, "X"), "Matches Empty Model");
    EXPECT_EQ(family("", std::nullopt), "Matches Empty Model");
    EXPECT_EQ(family("EMPTYMODEL", std::nullopt), "Matches Empty Model");
}

// More than one entry accepts "TWIN 1"; entries are tried in file order and the earlier one is
// returned.
TEST_F(LookupTest, FirstMatchWins) {
    EXPECT_EQ(family("TWIN 1", "A"), "First Of Twins");
}

// An entry whose pattern does not compile is skipped rather than ending the search, so both models
// go on to a later entry.
TEST_F(LookupTest, PatternThatDoesNotCompileIsPassedOver) {
    EXPECT_EQ(family("BROKEN[", "A"), "After Broken");
    EXPECT_EQ(family("BROKEN", "A"), "After Broken");
}

// A nested-repetition pattern gets input that makes it backtrack; the lookup must give up on that
// entry, reach a later plain entry, and log the failure only once over two lookups. The capture is
// installed before and uninstalled after, so only this test's messages are counted.
TEST(PatternBoundTest, PatternThatBacktracksForeverIsPassedOverAndLoggedOnce) {
    auto capture = std::make_shared<EventLogCapture>();
    tsLog::install(capture);
    const auto db = DriveDBSnapshot::fromFile(fixture("catastrophic_pattern.h"));
    ASSERT_TRUE(db->readable()) << db->contents().problemDetail;
    for (int lookup = 0; lookup < 2; ++lookup) {
        const DriveEntry* entry = db->lookup("WDC WD40EFRX-68N32N0 SOME MORE TEXT HERE", "81.00A81");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->modelFamily, "Plain Entry");
    }
    tsLog::install(nullptr);
    const auto messages = capture->messages();
    ASSERT_EQ(messages.size(), 1u) << "once per entry, not once per lookup";
    // The message names both the failing pattern and the family of the entry that holds it.
    EXPECT_NE(messages[0].find("\"(.+)+!\" of the entry \"Nested Repetition\""), std::string::npos)
        << messages[0];
}

TEST_F(LookupTest, EscapedQuoteFamilyAndBlockCommentEntryMatch) {
    EXPECT_EQ(family("TOSHIBA MK1637GSX", "DL032C"), "Toshiba 2.5\" HDD Example");
    EXPECT_EQ(family("WDC WD800BB-00CAA1", "17.07W17"), "Western Digital Example");
}

// lookupIndex gives the position in file order, so the default entry, first in the file, is 0; no
// match gives nullopt.
TEST_F(LookupTest, LookupIndexAndDefaultEntry) {
    EXPECT_EQ(db_->lookupIndex("-", "-"), 0u);
    EXPECT_EQ(db_->lookupIndex("NOTHING", "X"), std::nullopt);
    ASSERT_NE(db_->defaultEntry(), nullptr);
    EXPECT_EQ(db_->defaultEntry()->modelFamily, "DEFAULT");
}

// The reference: the plain lookup (whole-string matches), compiling both patterns anew at each
// try, with no cache. The cached lookup must agree with it everywhere.
const DriveEntry* referenceLookup(const DriveDBContents& db, const std::optional<std::string>& model,
                                  const std::optional<std::string>& firmware) {
    // A missing model becomes "" and a missing or empty firmware becomes " ", the same
    // normalisation the tests above expect from the cached lookup.
    const std::string m = model.value_or("");
    const std::string f = (!firmware || firmware->empty()) ? " " : *firmware;
    for (const auto& e : db.drives) {
        if (!text::Regex(e.model).matchesWhole(m)) continue;
        // An entry whose firmware field was empty takes any firmware without its stored pattern
        // being tried.
        if (e.firmwareFieldEmpty || text::Regex(e.firmware).matchesWhole(f)) return &e;
    }
    return nullptr;
}

// Every model is crossed with every firmware and the returned pointers are compared, so both
// lookups must land on the very same element of the snapshot's drives.
TEST_F(LookupTest, CachedPatternsGiveTheSameResultsAsCompilingEachTime) {
    const std::vector<std::optional<std::string>> models{std::nullopt,
                                                         "",
                                                         "-",
                                                         "ST3000DM001",
                                                         "ST3000DM001-1ER166",
                                                         "FWTEST",
                                                         "MULTI ONE",
                                                         "SATA SSD",
                                                         "BROKEN[",
                                                         "TWIN",
                                                         "LAST MODEL",
                                                         "nothing at all",
                                                         "MULTI TWO",
                                                         "MULTI",
                                                         "TOSHIBA MK1637GSX",
                                                         "EMPTY FAMILY 42",
                                                         "WDC WD800BB-00CAA1"};
    // Missing, empty, a lone space and "-" are the firmware forms the normalisation and the
    // default entry treat specially.
    const std::vector<std::optional<std::string>> firmwares{std::nullopt, "",    " ",       "-",
                                                            "ABC1",       "FW2", "SBFM61.3"};
    for (int round = 0; round < 2; ++round) {  // the second round runs on the filled cache
        for (const auto& m : models) {
            for (const auto& f : firmwares) {
                EXPECT_EQ(db_->lookup(m, f), referenceLookup(db_->contents(), m, f))
                    << m.value_or("(nil)") << " / " << f.value_or("(nil)");
            }
        }
    }
}

// Through DriveLookup an entry comes back as a dictionary with the eight keys the parser emits,
// presets keyed by id under "attribDict". A missing model and firmware still match, since they
// become "" and " ".
TEST(DriveDatabaseTest, DriveLookupInterfaceGivesTheEntryDictionaries) {
    DriveDatabase database(fixture("edge_cases.h"));
    DriveLookup& lookup = database;
    const auto entry = lookup.lookupDriveModel(std::string("WORKED ONE"), std::string("X"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->size(), 8u);
    EXPECT_EQ(entry->at("modelfamily"), Value("Worked Examples One"));
    EXPECT_EQ(entry->at("attribDict").find("197")->find("name")->stringOr(), "Total Pending Sectors");
    const auto fallback = lookup.defaultEntry();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->at("modelfamily"), Value("DEFAULT"));
    EXPECT_EQ(fallback->at("attribDict").find("9")->find("fmt")->stringOr(), "raw24(raw8)");
    EXPECT_FALSE(lookup.lookupDriveModel(std::string("NOTHING"), std::nullopt));
    const auto none = lookup.lookupDriveModel(std::nullopt, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->at("modelfamily"), Value("Matches Empty Model"));
}

// Answers are remembered for the life of one database: a download that renames a family must be
// seen at the next read, and remembering many models must not mix their answers up.
TEST(DriveDatabaseTest, RememberedAnswersBelongToOneDatabase) {
    // The process id in the name keeps concurrent runs of this test from sharing one file.
    const auto path = std::filesystem::path(::testing::TempDir()) /
                      ("kelvane-remembered-answers-" + std::to_string(::getpid()) + ".h");
    const std::string first = testing::drivedbText(testing::kExpandedVersion, 3);
    auto store = [&](const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
    auto familyOf = [](const EntryDictionary& entry) {
        return entry ? entry->at("modelfamily").stringOr() : std::string("(none)");
    };
    store(first);
    DriveDatabase database(path);
    EXPECT_EQ(familyOf(database.lookupDriveModel(std::string("TESTMODEL-1"), std::nullopt)), "Test Family 1");

    // After six hundred unmatched models have been asked for, known models asked before and after
    // must still get their own families, so evicted or overwritten answers would show up here.
    for (int i = 0; i < 600; ++i)  // many more models than are remembered
        EXPECT_EQ(familyOf(database.lookupDriveModel("UNKNOWN-" + std::to_string(i), std::nullopt)),
                  "(none)");
    EXPECT_EQ(familyOf(database.lookupDriveModel(std::string("TESTMODEL-2"), std::string(""))),
              "Test Family 2");
    EXPECT_EQ(familyOf(database.lookupDriveModel(std::string("TESTMODEL-1"), std::nullopt)), "Test Family 1");

    std::string renamed = first;
    // 13 is the length of "Test Family 1"; the closing quote found with it is left in place, so
    // the field becomes "Renamed Family" with its quote intact.
    renamed.replace(renamed.find("Test Family 1\""), 13, "Renamed Family");
    store(renamed);
    // Re-parsing must discard answers remembered from the old database, or TESTMODEL-1 would still
    // report its old family.
    ASSERT_TRUE(database.unpackDriveDBFile());
    EXPECT_EQ(familyOf(database.lookupDriveModel(std::string("TESTMODEL-1"), std::nullopt)),
              "Renamed Family");
    EXPECT_EQ(familyOf(database.defaultEntry()), "DEFAULT");
    std::filesystem::remove(path);
}

// driveDatabase parses on first call and returns the same shared snapshot afterwards;
// unpackDriveDBFile replaces it, so pointer identity tells old from new.
TEST(DriveDatabaseTest, LazyLoadOnFirstUse) {
    DriveDatabase database(fixture("edge_cases.h"));
    const auto first = database.driveDatabase();
    ASSERT_TRUE(first->readable());
    EXPECT_EQ(database.driveDatabase(), first) << "parsed once, then kept";
    EXPECT_TRUE(database.unpackDriveDBFile());
    EXPECT_NE(database.driveDatabase(), first) << "a re-parse publishes a new database";
}

// The handle returned by lookup shares ownership of its snapshot, so reading it after
// unpackDriveDBFile has published a new one is still valid.
TEST(DriveDatabaseTest, TypedEntrySurvivesARepublish) {
    DriveDatabase database(fixture("edge_cases.h"));
    const auto entry = database.lookup("LAST MODEL", std::nullopt);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(database.unpackDriveDBFile());
    EXPECT_EQ(entry->modelFamily, "Last Entry") << "the old snapshot lives as long as its entry";
}

// For a missing, non-text or version-less file, unpacking fails, nothing is found, not even the
// "-" entry, and no default exists, yet driveDatabase still returns a snapshot whose dictionary is
// empty.
TEST(DriveDatabaseTest, UnreadableDatabaseFindsNothing) {
    for (const char* name : {"does_not_exist.h", "binary.bin", "no_version.h"}) {
        DriveDatabase database(fixture(name));
        EXPECT_FALSE(database.unpackDriveDBFile()) << name;
        EXPECT_FALSE(database.lookupDriveModel(std::string("-"), std::string("-"))) << name;
        EXPECT_FALSE(database.defaultEntry()) << name;
        EXPECT_TRUE(database.driveDatabase()->toDictionary().empty()) << name;
    }
}

// A readable file with no entries unpacks successfully, but with no entries there is nothing to
// serve as the default or to match "-".
TEST(DriveDatabaseTest, EmptyListHasNoDefaultEntry) {
    DriveDatabase database(fixture("no_entries.h"));
    EXPECT_TRUE(database.unpackDriveDBFile()) << "readable, though empty";
    EXPECT_FALSE(database.defaultEntry());
    EXPECT_EQ(database.defaultDriveEntry(), nullptr);
    EXPECT_FALSE(database.lookupDriveModel(std::string("-"), std::string("-")));
}

}  // namespace
}  // namespace kelvane::drivedb
