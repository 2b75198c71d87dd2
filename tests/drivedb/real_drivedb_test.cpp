// The real database: smartmontools' drivedb.h as the system's package installs it.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "drivedb/drive_database.h"
#include "drivedb_test_support.h"

namespace kelvane::drivedb {
namespace {

// Parses the installed database once for the whole suite; db_ is heap-held so it lives from
// SetUpTestSuite to TearDownTestSuite, and stays null when no installed database is found.
class RealDatabaseTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The snapshot is kept even when unreadable, so each test reports its problem detail in
        // SetUp instead of skipping.
        if (auto path = testing::realDatabase())
            db_ = new std::shared_ptr<const DriveDBSnapshot>(DriveDBSnapshot::fromFile(*path));
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        if (!db_) GTEST_SKIP() << "smartmontools' drivedb.h is not installed";
        ASSERT_TRUE((*db_)->readable()) << (*db_)->contents().problemDetail;
    }
    static const DriveDBSnapshot& db() { return **db_; }
    // The family of the entry the lookup chooses, or "-" when no entry matches.
    static std::string family(const std::string& model, const std::string& firmware) {
        const DriveEntry* e = db().lookup(model, firmware);
        return e ? e->modelFamily : "-";
    }
    static std::shared_ptr<const DriveDBSnapshot>* db_;
};
std::shared_ptr<const DriveDBSnapshot>* RealDatabaseTest::db_ = nullptr;

TEST_F(RealDatabaseTest, SeveralHundredEntriesWithTheDefaultFirst) {
    const auto& c = db().contents();
    EXPECT_GT(c.drives.size(), 300u);
    EXPECT_EQ(c.drives.front().modelFamily, "DEFAULT");
    EXPECT_EQ(c.drives.front().model, "-");
    EXPECT_GT(c.drives.front().attributes.size(), 50u);
    // version, build and date are optional; the packaged file is expected to carry an expanded
    // version line with all three.
    ASSERT_TRUE(c.version && c.build && c.date) << "the packaged file has an expanded version line";
    EXPECT_EQ(c.datebuild, *c.date + " (Revision " + *c.build + ")");
    // The default entry's names are expanded.
    EXPECT_EQ(c.drives.front().attribDict.at("5").name, "Reallocated Sector Count");
    EXPECT_EQ(c.drives.front().attribDict.at("9").name, "Power On Hours");
    EXPECT_EQ(c.drives.front().attribDict.at("179").name, "Used Reserved Block Count Total");
}

// Checks every entry and preset for what a correct parse leaves: one-line models with literals
// joined and backslashes decoded, formats without quotes, braces, spaces or newlines, and names
// without underscores.
TEST_F(RealDatabaseTest, EveryEntryIsWellFormed) {
    for (const auto& e : db().contents().drives) {
        EXPECT_FALSE(e.modelFamily.empty());
        EXPECT_FALSE(e.model.empty()) << e.modelFamily;
        EXPECT_EQ(e.model.find('\n'), std::string::npos) << e.modelFamily << ": " << e.model;
        EXPECT_EQ(e.model.find("\"\n\""), std::string::npos) << e.modelFamily << ": literals joined";
        EXPECT_EQ(e.model.find("\\\\"), std::string::npos) << e.modelFamily << ": backslashes decoded";
        EXPECT_EQ(e.modelFamily.find('\\'), std::string::npos) << e.modelFamily;
        for (const auto& p : e.attributes) {
            EXPECT_FALSE(p.id.empty()) << e.modelFamily;
            EXPECT_FALSE(p.fmt.empty()) << e.modelFamily << " " << p.id;
            EXPECT_EQ(p.fmt.find_first_of("\"} \n"), std::string::npos) << e.modelFamily << " " << p.fmt;
            if (p.name) {
                EXPECT_EQ(p.name->find_first_of("\"}\n_"), std::string::npos)
                    << e.modelFamily << " " << *p.name;
            }
        }
    }
}

// Entries whose model pattern would be lost if the comment between family and model were not
// removed as a whole.
TEST_F(RealDatabaseTest, TheWesternDigitalEntriesKeepTheirModelPattern) {
    // The six entries with a block comment between family and model (removed whole).
    EXPECT_EQ(family("WDC WD800BB-00CAA1", "17.07W17"), "Western Digital Caviar");
    EXPECT_EQ(family("WDC WD400EB-00CPF0", "06.04G06"), "Western Digital Protege");
}

TEST_F(RealDatabaseTest, WellKnownModelsOfDifferentMakers) {
    struct Case {
        const char* model;
        const char* firmware;
        const char* familyPart;
        bool solidState;
    };
    for (const Case& c : {
             Case{"ST3000DM001-1ER166", "CC25", "Seagate Barracuda", false},
             Case{"ST6000NM0024-1HT17Z", "SN02", "Seagate Enterprise Capacity", false},
             Case{"WDC WD10EZEX-08WN4A0", "01.01A01", "Western Digital Blue", false},
             Case{"HGST HUS726040ALA610", "A5GNT920", "HGST Ultrastar", false},
             Case{"TOSHIBA MG04ACA400E", "FP2A", "Toshiba", false},
             Case{"Hitachi HDS721010CLA332", "JP4OA3EA", "Hitachi Deskstar", false},
             Case{"TOSHIBA MK1637GSX", "DL032C", "Toshiba 2.5\" HDD", false},
             Case{"Samsung SSD 850 EVO 500GB", "EMT02B6Q", "Samsung", true},
             Case{"Crucial_CT500MX200SSD1", "MU03", "Crucial", true},
             Case{"INTEL SSDSC2BB600G4", "D2010355", "Intel", true},
             Case{"SATA SSD", "SBFM61.3", "Phison", true},
         }) {
        const std::string f = family(c.model, c.firmware);
        EXPECT_NE(f.find(c.familyPart), std::string::npos) << c.model << " -> " << f;
        // The presence of "SSD" in the family must agree with solidState in both directions.
        EXPECT_EQ(f.find("SSD") != std::string::npos, c.solidState) << c.model << " -> " << f;
    }
    EXPECT_EQ(family("NO SUCH DRIVE MODEL", "X"), "-");
}

// Every model and firmware of the fixture, looked up, gives the entry smartmontools' own tool
// gives (the table was made with smartctl -P showall against the same revision).
TEST_F(RealDatabaseTest, AgreesWithSmartctl) {
    // Lines starting with "#" are comments, one of which carries the revision; every other line is
    // model, firmware and expected family, separated by tabs.
    std::ifstream in(testing::fixture("smartctl_agreement.tsv"));
    ASSERT_TRUE(in);
    std::string line;
    std::string revision;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.starts_with("#")) {
            if (const auto at = line.find("$Id: drivedb.h "); at != std::string::npos) {
                // The revision is the word after "$Id: drivedb.h " (15 characters) up to the next
                // space, e.g. "... drivedb.h 5319 2022-..." gives "5319".
                revision = line.substr(at + 15, line.find(' ', at + 15) - at - 15);
                // Entries can change between revisions, so a table for another revision skips the
                // test instead of failing it.
                if (db().contents().build != revision) {
                    GTEST_SKIP() << "the table is for revision " << revision
                                 << ", the installed file is revision "
                                 << db().contents().build.value_or("?");
                }
            }
            continue;
        }
        std::istringstream fields(line);
        std::string model, firmware, expected;
        // A line with fewer fields leaves the missing strings empty, making its expected family
        // "".
        std::getline(fields, model, '\t');
        std::getline(fields, firmware, '\t');
        std::getline(fields, expected, '\t');
        EXPECT_EQ(family(model, firmware), expected) << model << " / " << firmware;
        ++checked;
    }
    // A table without a revision comment fails, since it was never checked against the installed
    // file's revision.
    ASSERT_FALSE(revision.empty());
    // Guards against a truncated or mostly commented-out table passing with few lookups.
    EXPECT_GT(checked, 400);
}

}  // namespace
}  // namespace kelvane::drivedb
