/*
 * Tests the text parser for the drive database, mostly against the edge-case fixture, which
 * parseDriveDBText turns into a DriveDBContents holding version keys and a file-ordered list of
 * entries. The tests pin how entries are cut out (text before the version entry ignored, block and
 * line comments removed, string pieces across lines joined), how escapes are decoded, how presets
 * and firmware-bug options are read, and how contents convert to a dictionary. readDriveDBFile
 * cases cover unreadable, non-UTF-8 and malformed files, each with its LoadProblem and a detail.
 * Small texts built on versionEntry check single rules, CRLF line endings and linear time on a
 * large input.
 */
#include "drivedb/drivedb_parser.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "drivedb_test_support.h"

namespace kelvane::drivedb {
namespace {

using testing::fixture;
using testing::readText;

// Keeps the raw text as well as the parsed contents, so a test can edit the text and parse it
// again for comparison.
class EdgeCasesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        text_ = readText(fixture("edge_cases.h"));
        ASSERT_FALSE(text_.empty());
        db_ = parseDriveDBText(text_);
        ASSERT_TRUE(db_.readable()) << db_.problemDetail;
    }
    // Finds the first entry with that family and throws if there is none, so a missing entry fails
    // the test instead of reading past the list.
    const DriveEntry& entry(const std::string& family) const {
        for (const auto& e : db_.drives) {
            if (e.modelFamily == family) return e;
        }
        throw std::runtime_error("no entry " + family);
    }
    bool has(const std::string& family) const {
        return std::any_of(db_.drives.begin(), db_.drives.end(),
                           [&](const DriveEntry& e) { return e.modelFamily == family; });
    }
    std::string text_;
    DriveDBContents db_;
};

// The version line is split into version, build and date; datebuild joins the date with the build
// written as "(Revision <build>)".
TEST_F(EdgeCasesTest, VersionKeys) {
    EXPECT_EQ(db_.line, "VERSION: 7.3 $Id: drivedb.h 5319 2022-02-19");
    EXPECT_EQ(db_.version, "7.3");
    EXPECT_EQ(db_.build, "5319");
    EXPECT_EQ(db_.date, "2022-02-19");
    EXPECT_EQ(db_.datebuild, "2022-02-19 (Revision 5319)");
}

// All twenty-one entries are kept in file order, with the "-"/"-" default entry first, carrying
// its warning text.
TEST_F(EdgeCasesTest, EveryEntryInFileOrderWithTheDefaultFirst) {
    ASSERT_EQ(db_.drives.size(), 21u);
    EXPECT_EQ(db_.drives.front().modelFamily, "DEFAULT");
    EXPECT_EQ(db_.drives.front().model, "-");
    EXPECT_EQ(db_.drives.front().firmware, "-");
    EXPECT_EQ(db_.drives.front().warning.text, "Default settings");
    EXPECT_EQ(db_.drives[1].modelFamily, "Worked Examples One");
    EXPECT_EQ(db_.drives.back().modelFamily, "Last Entry");
}

// Presets keep file order in "attributes" and are also keyed by id in "attribDict".
TEST_F(EdgeCasesTest, DefaultEntryPresets) {
    const DriveEntry& d = db_.drives.front();
    ASSERT_EQ(d.attributes.size(), 10u) << "the commented line between presets is gone";
    EXPECT_EQ(d.attributes[0], (AttributePreset{"1", "raw48", "Raw Read Error Rate"}));
    EXPECT_EQ(d.attributes[1], (AttributePreset{"6", "raw48", "Read Channel Margin"}))
        << "drive type ignored";
    EXPECT_EQ(d.attributes[2], (AttributePreset{"9", "raw24(raw8)", "Power On Hours"}));
    EXPECT_EQ(d.attribDict.at("178").name, "Used Reserved Block Count Chip");
    EXPECT_EQ(d.attribDict.at("179").name, "Used Reserved Block Count Total");
    EXPECT_EQ(d.attribDict.at("209").name, "Offline Seek Performance");
    EXPECT_EQ(d.attribDict.at("232").name, "Available Reserved Space");
    EXPECT_EQ(d.attributes.back(), (AttributePreset{"254", "raw48", "Free Fall Sensor"}));
}

// Names come out fully expanded and byte-exact; a preset given no name keeps name as nullopt, and
// the firmware-bug description is the bug name, a colon, a line feed, then its text.
TEST_F(EdgeCasesTest, WorkedExamplesAreByteExact) {
    const DriveEntry& one = entry("Worked Examples One");
    EXPECT_EQ(one.attribDict.at("9"), (AttributePreset{"9", "min2hour", "Power On Minutes"}));
    EXPECT_EQ(one.attribDict.at("197"), (AttributePreset{"197", "raw48", "Total Pending Sectors"}));
    EXPECT_EQ(one.attribDict.at("194"), (AttributePreset{"194", "increasing", std::nullopt})) << "no name";
    EXPECT_EQ(one.attribDict.at("12").name, "Power Cycle Count");
    EXPECT_EQ(one.attribDict.at("230").name, "Unknown Apple Attribute");
    EXPECT_EQ(one.firmwareBug, "samsung3");
    EXPECT_EQ(one.firmwareBugDescription, "samsung3:\nFixes completed-selftest reported as in-progress");

    const DriveEntry& two = entry("Worked Examples Two");
    EXPECT_EQ(two.attribDict.at("194"), (AttributePreset{"194", "tempminmax", "Temperature \xE2\x84\x83"}))
        << "the table's trailing space is trimmed away";
    EXPECT_EQ(two.attribDict.at("12").name, "Power Cycle Count") << "\"Pwr \" and \" Ct \" expanded";
    EXPECT_EQ(two.attribDict.at("198"), (AttributePreset{"198", "raw48", "Total Offline Uncorrectable"}));
    EXPECT_EQ(two.attribDict.at("188"), (AttributePreset{"188", "raw16", std::nullopt}));
    EXPECT_EQ(two.attribDict.at("240"), (AttributePreset{"240", "msec24hour32", std::nullopt}));
    EXPECT_EQ(two.attribDict.at("3"), (AttributePreset{"3", "sec2hour", "Power On Seconds"}));
    EXPECT_EQ(two.attribDict.at("4"), (AttributePreset{"4", "halfmin2hour", "Power On Half Minutes"}));
    EXPECT_EQ(two.attribDict.at("190"), (AttributePreset{"190", "temp10x", "Temperature \xE2\x84\x83 x10"}));
    EXPECT_EQ(two.attribDict.at("191"), (AttributePreset{"191", "raw48", "Unknown Attribute"}));
    EXPECT_EQ(two.attribDict.at("192").name, "Emergency Retract Cycle Count");
    EXPECT_EQ(two.attribDict.at("195").name, "Offline Scan UNC Sector Count");
    EXPECT_EQ(two.attribDict.at("196").name, "Write Error Count");
    EXPECT_EQ(two.attribDict.at("199").name, "Detected TA Count");
    EXPECT_EQ(two.firmwareBug, "");
    EXPECT_EQ(two.firmwareBugDescription, "");
}

// A name present but empty serialises as "name": "", while an absent name leaves the key out, so
// toDictionary must keep the two cases apart.
TEST_F(EdgeCasesTest, LoadUnloadHasAPresentEmptyName) {
    const AttributePreset& p = entry("Worked Examples Two").attribDict.at("193");
    EXPECT_EQ(p.fmt, "raw24/raw24");
    ASSERT_TRUE(p.name.has_value());
    EXPECT_EQ(*p.name, "");
    const Dictionary d = p.toDictionary();
    ASSERT_TRUE(d.count("name"));
    EXPECT_EQ(d.at("name"), Value(""));
    EXPECT_FALSE(entry("Worked Examples Two").attribDict.at("188").toDictionary().count("name"));
}

TEST_F(EdgeCasesTest, PresetDetails) {
    const DriveEntry& e = entry("Preset Details");
    // The same id twice: both in "attributes", the later one in "attribDict".
    ASSERT_GE(e.attributes.size(), 2u);
    EXPECT_EQ(e.attributes[0], (AttributePreset{"5", "raw48", "First Of Two"}));
    EXPECT_EQ(e.attributes[1], (AttributePreset{"5", "raw16(raw16)", "Second Of Two"}));
    EXPECT_EQ(e.attribDict.at("5"), e.attributes[1]);
    // Byte-order suffixes stay in "fmt".
    EXPECT_EQ(e.attribDict.at("170"),
              (AttributePreset{"170", "raw24/raw24:z54z10", "Bad Block Count Erl/Lat"}));
    EXPECT_EQ(e.attribDict.at("241").fmt, "raw48:54321");
    // Two spaces inside a name are kept as they stand, not collapsed.
    EXPECT_EQ(e.attribDict.at("187").name, "Reported  Uncorrectable Errors");
    EXPECT_EQ(e.attribDict.at("211").name, "Unknown Apple Attribute");
    EXPECT_EQ(e.attribDict.at("242").name, "Lifetime Remaining%");
    // A preset without a comma (only an id) is skipped.
    EXPECT_FALSE(e.attribDict.count("7"));
    EXPECT_EQ(e.attributes.size(), 7u);
    // Several "-F": the last one is kept.
    EXPECT_EQ(e.firmwareBug, "nologdir");
    EXPECT_EQ(e.firmwareBugDescription, "nologdir:\nAvoids reading GP/SMART Log Directories");
}

// An unrecognised -F value is still stored, and its description puts a generic sentence after the
// same "name:" and line feed prefix.
TEST_F(EdgeCasesTest, UnknownFirmwareBugIsKeptWithAPlainDescription) {
    const DriveEntry& e = entry("Unknown Firmware Bug");
    EXPECT_EQ(e.firmwareBug, "mystery");
    EXPECT_EQ(e.firmwareBugDescription, "mystery:\nNo description known for this firmware bug fix");
}

// An empty family takes the model pattern, an empty firmware field is stored as "." with
// firmwareFieldEmpty set, and an entry without warning or presets yields empty values.
TEST_F(EdgeCasesTest, EmptyFamilyBecomesTheModelPatternAndEmptyFirmwareTheDot) {
    const DriveEntry& e = entry("EMPTY FAMILY [0-9]+");
    EXPECT_EQ(e.model, "EMPTY FAMILY [0-9]+");
    EXPECT_EQ(e.firmware, ".");
    EXPECT_TRUE(e.firmwareFieldEmpty);
    EXPECT_EQ(e.warning.text, "");
    EXPECT_TRUE(e.attributes.empty());
    EXPECT_TRUE(e.attribDict.empty());
}

// The model pattern and the firmware alternatives come from fields written over several lines, and
// the warning carries the default TextStyle, whose size and colour the later expectations spell
// out.
TEST_F(EdgeCasesTest, FieldsSpanningLinesAreJoined) {
    const DriveEntry& e = entry("Multi Line Family");
    EXPECT_EQ(e.model, "MULTI (ONE|TWO)") << "the trailing comment after the field is gone";
    EXPECT_EQ(e.firmware, "FW1|FW2");
    EXPECT_FALSE(e.firmwareFieldEmpty);
    EXPECT_EQ(
        e.warning.text,
        "First line of the warning\nsecond line with \"quotes\"\nsee https://www.smartmontools.org/ticket/1")
        << "joints become line feeds, \\\" becomes \", the URL's :// is no comment";
    EXPECT_EQ(e.warning.style, TextStyle{}) << "system font 11, red";
    EXPECT_EQ(e.warning.style.systemFontSize, 11.0);
    EXPECT_EQ(e.warning.style.foreground, TextStyle::Color::Red);
    EXPECT_EQ(e.attribDict.at("9").fmt, "halfmin2hour");
    EXPECT_EQ(e.attribDict.at("194").fmt, "temp10x");
}

// Escapes are decoded in family and firmware alike; the firmware keeps one backslash before the
// dot, so as a pattern it accepts only a literal dot.
TEST_F(EdgeCasesTest, EscapesAreDecodedInEveryField) {
    EXPECT_TRUE(has("Toshiba 2.5\" HDD Example")) << "family with 2.5\\\" shows 2.5\"";
    EXPECT_EQ(entry("Phison Example").firmware, "S[89AB]FM[0-9][0-9]\\.[0-9]") << "\\\\. becomes \\.";
}

// Block-comment text near this entry is removed whole, so none of it leaks into the model or
// firmware.
TEST_F(EdgeCasesTest, BlockCommentIsRemovedWhole) {
    const DriveEntry& e = entry("Western Digital Example");
    EXPECT_EQ(e.model, "WDC WD[0-9]+BB-.*");
    EXPECT_EQ(e.firmware, ".");
}

// The final entry is followed by the list's closing brace; that brace is cut off, so its last
// preset still parses.
TEST_F(EdgeCasesTest, TheLastEntryLosesItsClosingBrace) {
    const DriveEntry& e = entry("Last Entry");
    ASSERT_EQ(e.attributes.size(), 2u);
    EXPECT_EQ(e.attributes[1], (AttributePreset{"12", "raw48", "Power Cycle Count"}));
}

// Options other than -v and -F in the presets field are left as unparsed text: they add no presets
// and set no firmware bug.
TEST_F(EdgeCasesTest, OtherOptionsStayTrailingTextAndAreIgnored) {
    const DriveEntry& e = entry("USB: Example Enclosure; Example Bridge");
    EXPECT_TRUE(e.attributes.empty());
    EXPECT_EQ(e.firmwareBug, "");
}

// A comma added after one escaped-quote piece of a warning turns that entry into one the parser
// rejects; every other entry and the version must come out unchanged. The guard checks that the
// replaced text occurs exactly once.
TEST_F(EdgeCasesTest, QuoteCommaInAWarningDropsExactlyThatEntry) {
    const std::string from = R"(second line with \"quotes\"\n")";
    const std::string to = R"(second line with \"quotes\",\n")";
    const std::size_t at = text_.find(from);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(text_.find(from, at + 1), std::string::npos) << "the change is made in one place";
    std::string changed = text_;
    changed.replace(at, from.size(), to);

    const DriveDBContents other = parseDriveDBText(changed);
    ASSERT_TRUE(other.readable());
    std::vector<DriveEntry> expected;
    for (const auto& e : db_.drives) {
        if (e.modelFamily != "Multi Line Family") expected.push_back(e);
    }
    ASSERT_EQ(expected.size(), db_.drives.size() - 1);
    EXPECT_EQ(other.drives, expected);
    EXPECT_EQ(other.version, db_.version);
}

// The database dictionary has six top-level keys, each entry dictionary exactly eight, and a
// plain-text warning serialises as a bare string.
TEST_F(EdgeCasesTest, DatabaseDictionary) {
    const Dictionary d = db_.toDictionary();
    EXPECT_EQ(d.size(), 6u);
    EXPECT_EQ(d.at("line"), Value("VERSION: 7.3 $Id: drivedb.h 5319 2022-02-19"));
    EXPECT_EQ(d.at("version"), Value("7.3"));
    EXPECT_EQ(d.at("build"), Value("5319"));
    EXPECT_EQ(d.at("date"), Value("2022-02-19"));
    EXPECT_EQ(d.at("datebuild"), Value("2022-02-19 (Revision 5319)"));
    const Array& drives = *d.at("drives").array();
    ASSERT_EQ(drives.size(), 21u);
    const Dictionary& first = *drives[1].dictionary();
    EXPECT_EQ(first.size(), 8u) << "exactly eight keys";
    for (const char* k : {"modelfamily", "model", "firmware", "warning", "attributes", "attribDict",
                          "firmwarebug", "firmwarebugDescription"}) {
        EXPECT_TRUE(first.count(k)) << k;
    }
    EXPECT_EQ(first.at("attributes").array()->size(), 5u);
    EXPECT_EQ(first.at("attribDict").find("9")->find("name")->stringOr(), "Power On Minutes");
    EXPECT_EQ(first.at("warning"), Value("")) << "plain text";
}

// When the version line does not fit the expected pattern, line, version, build and date stay
// unset and are left out of the dictionary, while datebuild uses "-" for both of its parts.
TEST(DriveDBParserTest, VersionLineNotMatchingThePatternLeavesTheKeysOut) {
    const DriveDBContents db = readDriveDBFile(fixture("unmatched_version.h"));
    ASSERT_TRUE(db.readable());
    EXPECT_FALSE(db.line || db.version || db.build || db.date);
    EXPECT_EQ(db.datebuild, "- (Revision -)");
    ASSERT_EQ(db.drives.size(), 2u);
    const Dictionary d = db.toDictionary();
    EXPECT_FALSE(d.count("line") || d.count("version") || d.count("build") || d.count("date"));
    EXPECT_EQ(d.at("datebuild"), Value("- (Revision -)"));
}

// Each malformed file gives its own LoadProblem with a non-empty detail, no drives and an empty
// dictionary; an empty fixture name points at the folder itself, which reads as Unreadable.
TEST(DriveDBParserTest, MalformedFilesAreUnreadable) {
    struct Case {
        const char* file;
        LoadProblem problem;
    };
    for (const Case& c :
         {Case{"no_version.h", LoadProblem::NoVersionEntry},
          Case{"truncated_version.h", LoadProblem::TruncatedVersionEntry},
          Case{"binary.bin", LoadProblem::NotUtf8}, Case{"does_not_exist.h", LoadProblem::Unreadable}}) {
        const DriveDBContents db = readDriveDBFile(fixture(c.file));
        EXPECT_FALSE(db.readable()) << c.file;
        EXPECT_EQ(db.problem, c.problem) << c.file;
        EXPECT_FALSE(db.problemDetail.empty()) << c.file;
        EXPECT_TRUE(db.drives.empty()) << c.file;
        EXPECT_TRUE(db.toDictionary().empty()) << c.file << ": no \"drives\" key";
    }
    EXPECT_EQ(readDriveDBFile(fixture("")).problem, LoadProblem::Unreadable) << "a folder";
}

// Unlike an unreadable file, a readable file without entries still has the "drives" key, holding
// an empty array.
TEST(DriveDBParserTest, ReadableFileWithoutEntriesGivesAnEmptyList) {
    const DriveDBContents db = readDriveDBFile(fixture("no_entries.h"));
    ASSERT_TRUE(db.readable());
    EXPECT_TRUE(db.drives.empty());
    const Dictionary d = db.toDictionary();
    ASSERT_TRUE(d.count("drives"));
    EXPECT_TRUE(d.at("drives").array()->empty());
}

// Builds a version entry in the usual five-field form, version line then "-" model and firmware,
// which the small texts below need before any real entry.
std::string versionEntry() {
    return "{ \"VERSION: 7.3 $Id: drivedb.h 5319 2022-02-19 17:48:34Z chrfranke $\",\n\"-\", \"-\",\n"
           "\"Version information\",\n\"\"\n},\n";
}

// An entry-like text before the version entry is ignored, and the version entry itself is not
// listed among drives, so only "A" remains.
TEST(DriveDBParserTest, TextBeforeTheVersionLineIsIgnoredAndTheFourLinesAfterItGo) {
    const std::string text = "garbage { \"not\", \"an\", \"entry\", \"\", \"\" },\n" + versionEntry() +
                             "{ \"A\", \"B\", \"\", \"\", \"\" },\n";
    const DriveDBContents db = parseDriveDBText(text);
    ASSERT_TRUE(db.readable());
    ASSERT_EQ(db.drives.size(), 1u);
    EXPECT_EQ(db.drives[0].modelFamily, "A");
}

// Stray closing braces, text that is not an entry, and an entry with only four quoted fields are
// all skipped; only the five-field entry survives.
TEST(DriveDBParserTest, EmptyCandidatesAndNonEntriesAreSkipped) {
    const std::string text = versionEntry() +
                             "},\n},\n{ \"A\", \"B\", \"\", \"\", \"\" },\n},\n"
                             "not an entry\n},\n{ \"only\", \"four\", \"pieces\", \"\" },\n";
    const DriveDBContents db = parseDriveDBText(text);
    ASSERT_TRUE(db.readable());
    ASSERT_EQ(db.drives.size(), 1u);
    EXPECT_EQ(db.drives[0].model, "B");
}

// Adding '\r' before each '\n' must change neither entries nor version, so files with Windows line
// endings read the same.
TEST(DriveDBParserTest, WindowsLineEndingsParseTheSame) {
    std::string text = readText(fixture("edge_cases.h"));
    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    const DriveDBContents a = parseDriveDBText(text);
    const DriveDBContents b = parseDriveDBText(crlf);
    EXPECT_EQ(a.drives, b.drives);
    EXPECT_EQ(a.version, b.version);
}

// The file text holds two backslashes before n, which decode to one backslash and an n, not a line
// feed; the \n ending the piece "one" is dropped, and joining it to "two" supplies the single line
// feed.
TEST(DriveDBParserTest, NewlineEscapesAreDroppedAndDoubledBackslashesKept) {
    const std::string text =
        versionEntry() + "{ \"Fam\", \"A\\\\nB\", \"\",\n\"one\\n\"\n\"two\",\n\"-v 1,raw48,X\" },\n";
    const DriveDBContents db = parseDriveDBText(text);
    ASSERT_EQ(db.drives.size(), 1u);
    EXPECT_EQ(db.drives[0].model, "A\\nB") << "a literal backslash then n";
    EXPECT_EQ(db.drives[0].warning.text, "one\ntwo");
}

// A one-line block comment and a // line between two pieces of a field vanish, so "AB" and "CD"
// join to "ABCD"; the entry inside the multi-line block comment is never read.
TEST(DriveDBParserTest, SingleLineBlockCommentAndCommentLinesBetweenLiterals) {
    const std::string text = versionEntry() +
                             "/* one line */\n{ \"Fam\",\n\"AB\"\n// between\n\"CD\",\n\"\", \"\", \"\" },\n"
                             "/*\n * inside\n{ \"Hidden\", \"H\", \"\", \"\", \"\" },\n */\n"
                             "{ \"After\", \"X\", \"\", \"\", \"\" },\n";
    const DriveDBContents db = parseDriveDBText(text);
    ASSERT_EQ(db.drives.size(), 2u);
    EXPECT_EQ(db.drives[0].model, "ABCD");
    EXPECT_EQ(db.drives[1].modelFamily, "After") << "an entry inside a block comment is commented out";
}

// An escaped quote or backslash becomes one character and \? and \' lose their backslash, while \d
// and \t stay as written so pattern escapes survive; a lone trailing backslash is kept and empty
// input gives empty output.
TEST(DriveDBParserTest, DecodeStringEscapes) {
    EXPECT_EQ(decodeStringEscapes(R"(2.5\" HDD)"), "2.5\" HDD");
    EXPECT_EQ(decodeStringEscapes(R"(S9FM01\\.8)"), R"(S9FM01\.8)");
    EXPECT_EQ(decodeStringEscapes(R"(a\\\\b)"), R"(a\\b)");
    EXPECT_EQ(decodeStringEscapes(R"(\d\t\?\')"), R"(\d\t?')");
    EXPECT_EQ(decodeStringEscapes(R"(trailing\)"), R"(trailing\)");
    EXPECT_EQ(decodeStringEscapes(""), "");
}

// A field ending in an escaped quote keeps the quote, which must not be taken for the field's
// closing quote.
TEST(DriveDBParserTest, EscapedQuoteAtTheEndOfAFieldStays) {
    const std::string text = versionEntry() + "{ \"Size 2.5\\\"\", \"M\", \"\", \"\", \"\" },\n";
    const DriveDBContents db = parseDriveDBText(text);
    ASSERT_EQ(db.drives.size(), 1u);
    EXPECT_EQ(db.drives[0].modelFamily, "Size 2.5\"");
}

TEST(DriveDBParserTest, NoQuadraticBlowUpOnALargeDatabase) {
    // 20,000 entries (about 25 times the real database) parse in one pass; this would take
    // minutes with per-line removal from the front of a list.
    std::string text = versionEntry();
    for (int i = 0; i < 20000; ++i) {
        // Each entry has a trailing // comment, a presets field split over two pieces and an
        // abbreviated name, so every parsing stage runs for every entry.
        text += "  { \"Family " + std::to_string(i) + "\", // comment\n    \"MODEL" + std::to_string(i) +
                "\",\n    \"\", \"\",\n    \"-v 9,minutes \"\n    \"-v 12,raw48,Pwr_Cycle_Ct\"\n  },\n";
    }
    const DriveDBContents db = parseDriveDBText(text);
    ASSERT_EQ(db.drives.size(), 20000u);
    // The last entry shows that parsing reached the end of the text, with its abbreviated name
    // expanded.
    EXPECT_EQ(db.drives[19999].attribDict.at("12").name, "Power Cycle Count");
}

}  // namespace
}  // namespace kelvane::drivedb
