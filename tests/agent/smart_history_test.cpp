#include "agent/smart_history.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/smart_history_file_name.h"
#include "eventlog/ts_log.h"
#include "file_text.h"
#include "foundation/text/matches_predicate.h"
#include "foundation/time/local_time.h"

namespace kelvane::agent {
namespace {

namespace fs = std::filesystem;

// The fields the history reads of an attribute entry, as the ATA reader produces them (text).
Value ataAttribute(std::string id, std::string name, std::string value, std::string threshold,
                   std::string fmt, std::string raw) {
    return Dictionary{{"ID", id},   {"attributeName", name}, {"value", value}, {"threshold", threshold},
                      {"fmt", fmt}, {"rawValue", raw}};
}

Dictionary attributeTable(std::initializer_list<Value> attributes) {
    Dictionary table;
    for (const auto& a : attributes) table[a.find("ID")->stringOr()] = a;
    return table;
}

Dictionary driveRecord(std::string model, std::string serial, Dictionary attributes, std::string stamp) {
    return Dictionary{{"Drive BSD", "disk2"},
                      {"Drive Model", std::move(model)},
                      {"Drive SN", std::move(serial)},
                      {"vsaDict", std::move(attributes)},
                      {"timestamp", std::move(stamp)}};
}

using kelvane::testing::fileText;
using kelvane::testing::folderNames;

std::vector<std::string> linesOf(const fs::path& file) {
    std::vector<std::string> lines;
    std::stringstream s(fileText(file));
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

const auto kNoon = std::chrono::system_clock::time_point(std::chrono::seconds(1797076800));

struct SmartHistoryTest : ::testing::Test {
    fs::path folder =
        fs::temp_directory_path() / ("kelvane-history-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::shared_ptr<EventLogCapture> events = std::make_shared<EventLogCapture>();
    SmartHistory history{folder, [] { return kNoon; }};

    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
        tsLog::install(events);
    }
    void TearDown() override {
        tsLog::install(nullptr);
        fs::remove_all(folder);
    }
    fs::path fileOf(const std::string& model, const std::string& serial) {
        return folder / ("SMARTdata_" + model + "_" + serial + ".csv");
    }
};

TEST_F(SmartHistoryTest, NewFileGetsThreeHeaderLinesThenOneRowPerCall) {
    // Keys in the table sort as text ("1", "12", "173", "194", "5", "9"); the file sorts by number.
    const Dictionary table = attributeTable({
        ataAttribute("194", "Temperature_Celsius", "65", "0", "tempminmax", "35, 20, 50, 0"),
        ataAttribute("5", "Reallocated_Sector_Ct", "100", "10", "raw48", "0"),
        ataAttribute("12", "Power_Cycle_Count", "99", "0", "raw48", "1,234"),
        ataAttribute("1", "Raw_Read_Error_Rate", "200", "51", "raw48", "0"),
        ataAttribute("173", "Wear_Leveling_Count", "98", "0", "raw48", "12,345,678"),
        ataAttribute("9", "Power_On_Hours", "97", "0", "raw48", "12081"),
    });
    history.log_SMARTdata(
        driveRecord("Samsung SSD 860 EVO 500GB", "S3Z1NB0K123456A", table, "2026-12-12 10:00:00.25"));
    history.log_SMARTdata(
        driveRecord("Samsung SSD 860 EVO 500GB", "S3Z1NB0K123456A", table, "2026-12-12 10:05:00.26"));

    const fs::path file = fileOf("Samsung SSD 860 EVO 500GB", "S3Z1NB0K123456A");
    EXPECT_EQ(
        fileText(file),
        "time,1,5,9,12,173,194,time,1,5,9,12,173,194\n"
        ",Raw_Read_Error_Rate,Reallocated_Sector_Ct,Power_On_Hours,Power_Cycle_Count,Wear_Leveling_Count,"
        "Temperature_Celsius,,Raw_Read_Error_Rate,Reallocated_Sector_Ct,Power_On_Hours,Power_Cycle_Count,"
        "Wear_Leveling_Count,Temperature_Celsius\n"
        ",51,10,0,0,0,0,,raw48,raw48,raw48,raw48,raw48,tempminmax\n"
        "2026-12-12 10:00:00.25,200,100,97,99,98,65,2026-12-12 10:00:00.25,0,0,12081,1234,12345678,35 20 50 "
        "0\n"
        "2026-12-12 10:05:00.26,200,100,97,99,98,65,2026-12-12 10:05:00.26,0,0,12081,1234,12345678,35 20 50 "
        "0\n");
    EXPECT_EQ(events->messages(),
              std::vector<std::string>{"AGT write header new log file: " + file.string()});
}

// NVMe rows: numbers as objects or text, an empty format name, IDs that are byte offsets.
TEST_F(SmartHistoryTest, NvmeRowsAreWrittenInTheSameShape) {
    Dictionary table;
    table["160"] = Dictionary{{"ID", "160"},      {"attributeName", "mediaErrors"}, {"value", "0"},
                              {"threshold", "0"}, {"raw", Value::u64(0)},           {"rawValue", "0"},
                              {"fmt", ""}};
    table["6"] = Dictionary{{"ID", "6"},
                            {"attributeName", "percentLeft"},
                            {"value", Value::u8(97)},
                            {"threshold", Value::u8(0)},
                            {"raw", Value::u8(97)},
                            {"rawValue", "0"},
                            {"fmt", ""}};
    table["32"] = Dictionary{{"ID", "32"},       {"attributeName", "dataUnitsRead"}, {"value", "0"},
                             {"threshold", "0"}, {"raw", Value::u64(1234567)},       {"rawValue", "0"},
                             {"fmt", ""}};
    history.log_SMARTdata(driveRecord("APPLE SSD AP0512Q", "C02X1234ABCD", table, "2026-12-12 10:00:00.00"));
    EXPECT_EQ(linesOf(fileOf("APPLE SSD AP0512Q", "C02X1234ABCD")),
              (std::vector<std::string>{
                  "time,6,32,160,time,6,32,160",
                  ",percentLeft,dataUnitsRead,mediaErrors,,percentLeft,dataUnitsRead,mediaErrors",
                  ",0,0,0,,,,", "2026-12-12 10:00:00.00,97,0,0,2026-12-12 10:00:00.00,0,0,0"}));
}

TEST_F(SmartHistoryTest, DriveWithoutAttributesStillGetsAFile) {
    struct Case {
        const char* what;
        Dictionary record;
    };
    const std::vector<Case> cases = {
        {"empty table", driveRecord("USB Stick", "A1", {}, "2026-12-12 10:00:00.00")},
        {"no table",
         Dictionary{
             {"Drive Model", "USB Stick"}, {"Drive SN", "A1"}, {"timestamp", "2026-12-12 10:00:00.00"}}},
        {"table of another type", Dictionary{{"Drive Model", "USB Stick"},
                                             {"Drive SN", "A1"},
                                             {"vsaDict", "none"},
                                             {"timestamp", "2026-12-12 10:00:00.00"}}},
    };
    for (const auto& c : cases) {
        fs::remove(fileOf("USB Stick", "A1"));
        history.log_SMARTdata(c.record);
        EXPECT_EQ(fileText(fileOf("USB Stick", "A1")),
                  "time,time\n,\n,\n2026-12-12 10:00:00.00,2026-12-12 10:00:00.00\n")
            << c.what;
    }
}

TEST_F(SmartHistoryTest, RecordWithoutStampUsesTheClockAndAnEmptyRecordDoesNothing) {
    history.log_SMARTdata(Dictionary{});
    EXPECT_TRUE(folderNames(folder).empty());
    EXPECT_TRUE(events->messages().empty());

    history.log_SMARTdata(Dictionary{{"Drive Model", "M"}, {"Drive SN", "S"}, {"vsaDict", Dictionary{}}});
    const std::string stamp = timefmt::recordStamp(kNoon);
    EXPECT_EQ(linesOf(fileOf("M", "S")).back(), stamp + "," + stamp);
}

// Attribute names come from the drive database; a file begun before it was loaded names its
// attributes "Unknown" and gets its header rewritten once the names are known.
TEST_F(SmartHistoryTest, HeaderIsRepairedWhenFewerNamesAreUnknown) {
    const Dictionary unnamed = attributeTable({
        ataAttribute("1", "Unknown", "100", "6", "raw48", "0"),
        ataAttribute("9", "UNKNOWN", "99", "0", "raw48", "1,000"),
        ataAttribute("173", "Ünknöwn", "98", "0", "raw48", "7"),
    });
    const Dictionary unnamedWithOneMore = attributeTable({
        ataAttribute("1", "Unknown", "100", "6", "raw48", "0"),
        ataAttribute("9", "Unknown", "99", "0", "raw48", "1001"),
        ataAttribute("173", "Unknown", "98", "0", "raw48", "7"),
        ataAttribute("194", "Unknown", "70", "0", "raw48", "30"),
    });
    const Dictionary named = attributeTable({
        ataAttribute("1", "Raw_Read_Error_Rate", "100", "6", "raw48", "0"),
        ataAttribute("9", "Power_On_Hours", "99", "0", "raw48", "1002"),
        ataAttribute("173", "Unknown", "98", "0", "raw48", "8"),
    });
    const fs::path file = fileOf("ST1000LM048-2E7172", "WKP1ABCD");
    auto log = [&](const Dictionary& table, const std::string& stamp) {
        history.log_SMARTdata(driveRecord("ST1000LM048-2E7172", "WKP1ABCD", table, stamp));
    };
    log(unnamed, "t1");
    log(unnamedWithOneMore, "t2");  // four unknown names: more, not fewer, so nothing changes
    EXPECT_EQ(linesOf(file).size(), 5u);

    events->clear();
    log(named, "t3");
    EXPECT_EQ(linesOf(file),
              (std::vector<std::string>{
                  "time,1,9,173,time,1,9,173",
                  ",Raw_Read_Error_Rate,Power_On_Hours,Unknown,,Raw_Read_Error_Rate,Power_On_Hours,Unknown",
                  ",6,0,0,,raw48,raw48,raw48",       // line 3 as first written
                  "t1,100,99,98,t1,0,1000,7",        // same width: kept
                  "t2,100,99,98,70,t2,0,1001,7,30",  // another width: kept as well
                  "t3,100,99,98,t3,0,1002,8",
              }));
    EXPECT_EQ(events->messages(),
              (std::vector<std::string>{
                  "AGT log_SMARTdata update header attribute names file name: " + file.filename().string(),
                  "AGT log_SMARTdata update header done"}));
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{file.filename().string()});  // nothing left aside

    events->clear();
    log(named, "t4");  // the header now has one unknown name, as the row: nothing to repair
    EXPECT_TRUE(events->messages().empty());
    EXPECT_EQ(linesOf(file).size(), 7u);
}

// USB bridges that report a fixed serial, two blank-serial drives of one model: each physical
// drive keeps a history of its own, under a name that stays the same from run to run.
TEST_F(SmartHistoryTest, DrivesWithTheSameModelAndSerialKeepFilesOfTheirOwn) {
    const Dictionary table =
        attributeTable({ataAttribute("5", "Reallocated_Sector_Ct", "100", "10", "raw48", "0")});
    const Dictionary wider =
        attributeTable({ataAttribute("5", "Reallocated_Sector_Ct", "100", "10", "raw48", "0"),
                        ataAttribute("9", "Power_On_Hours", "99", "0", "raw48", "7")});
    auto record = [](std::string uuid, std::string bsd, const Dictionary& t, std::string stamp) {
        auto r = driveRecord("USB3 Bridge", "0123456789AB", t, std::move(stamp));
        r["uuid"] = std::move(uuid);
        r["Drive BSD"] = std::move(bsd);
        return r;
    };
    for (int run = 0; run < 2; ++run) {
        SmartHistory fresh{folder, [] { return kNoon; }};
        events->clear();
        fresh.log_SMARTdata(record("UUID-A", "disk4", table, "a"));
        fresh.log_SMARTdata(record("UUID-B", "disk5", wider, "b"));
        fresh.log_SMARTdata(record("UUID-A", "disk4", table, "a"));
        fresh.log_SMARTdata(record("UUID-B", "disk5", wider, "b"));
        const auto says = events->messages();
        EXPECT_EQ(
            std::count_if(says.begin(), says.end(),
                          [](auto& m) { return m.find("belongs to another drive") != std::string::npos; }),
            1)
            << "said once per run";
    }
    const auto names = folderNames(folder);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "SMARTdata_USB3 Bridge_0123456789AB.csv") << "the first drive keeps the plain name";
    EXPECT_TRUE(
        std::regex_match(names[0], std::regex("SMARTdata_USB3 Bridge_0123456789AB-[0-9A-F]{4}\\.csv")))
        << names[0];
    for (const auto& name : names) {
        const auto lines = linesOf(folder / name);
        ASSERT_EQ(lines.size(), 3u + 4u) << name;
        const char tag = name.find('-') == std::string::npos ? 'a' : 'b';
        for (std::size_t row = 3; row < lines.size(); ++row) EXPECT_EQ(lines[row][0], tag) << name;
    }
}

// The decision reads only the first 3072 bytes of the file.
TEST_F(SmartHistoryTest, HeaderCheckLooksOnlyAtTheFirst3072Bytes) {
    const Dictionary named =
        attributeTable({ataAttribute("5", "Reallocated_Sector_Ct", "100", "10", "raw48", "0")});
    const std::string row = "t0,100,t0,0\n";
    const std::string namesFrom = ",Unknown,,Unknown\n";
    const std::string header = "time,5,time,5\n" + namesFrom + ",10,,raw48\n";  // 43 bytes
    struct Case {
        const char* what;
        std::string contents;
        bool repaired;
    };
    const std::vector<Case> cases = {
        {"ordinary header", header + row, true},
        {"names line beyond the window", "time,5,time,5" + std::string(3100, ' ') + "\n" + namesFrom + row,
         false},
        {"not UTF-8", "time,5,time,5\n,Unknown\xff,,Unknown\n,10,,raw48\n" + row, false},
        // The window's last byte is the first half of "é": the window cuts the text, the text
        // itself is sound.
        {"character cut by the window's end", header + std::string(3072 - 43 - 1, 'x') + "é\n" + row, true},
    };
    for (const auto& c : cases) {
        const fs::path file = fileOf("M", "S");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.contents;
        events->clear();
        history.log_SMARTdata(driveRecord("M", "S", named, "t1"));
        const bool repaired = linesOf(file)[1] == ",Reallocated_Sector_Ct,,Reallocated_Sector_Ct";
        EXPECT_EQ(repaired, c.repaired) << c.what;
        EXPECT_EQ(events->messages().size(), c.repaired ? 2u : 0u) << c.what;
    }
}

TEST_F(SmartHistoryTest, RowAfterAnInterruptedLineStartsALineOfItsOwn) {
    const fs::path file = fileOf("M", "S");
    std::ofstream(file, std::ios::binary) << "time,time\n,\n,\nt0,t0\nt1,t";
    history.log_SMARTdata(driveRecord("M", "S", {}, "t2"));
    EXPECT_EQ(fileText(file), "time,time\n,\n,\nt0,t0\nt1,t\nt2,t2\n");
}

TEST_F(SmartHistoryTest, NamesThatCannotBeFileNamesAreMadeUsable) {
    struct Case {
        std::string model, serial, fileName;
    };
    const std::string longModel(300, 'A');
    const std::vector<Case> cases = {
        {"WDC/WD10EZEX-00BN5A0", "WD-WCC3F1234567", "SMARTdata_WDC-WD10EZEX-00BN5A0_WD-WCC3F1234567.csv"},
        {"../../etc/passwd", "1", "SMARTdata_..-..-etc-passwd_1.csv"},
        {std::string("Disk\0One", 8), "S\nN\t1", "SMARTdata_Disk-One_S-N-1.csv"},
        {"Bad\xff\xfe", "SN\x7f", "SMARTdata_Bad--_SN-.csv"},
        {"Line\u2028Break", "SN", "SMARTdata_Line-Break_SN.csv"},
    };
    for (const auto& c : cases) {
        history.log_SMARTdata(driveRecord(c.model, c.serial, {}, "t1"));
        EXPECT_TRUE(fs::exists(folder / c.fileName)) << c.fileName;
    }
    // Only the history folder holds anything, one file per drive.
    EXPECT_EQ(folderNames(folder).size(), cases.size());
    EXPECT_FALSE(fs::exists(folder.parent_path() / "etc"));

    // Over-long parts are cut to their share and told apart by a hash of the whole text.
    const std::string a = usableInFileName(longModel, kHistoryModelBytes);
    const std::string b = usableInFileName(longModel + "B", kHistoryModelBytes);
    EXPECT_EQ(a.size(), kHistoryModelBytes);
    EXPECT_EQ(a.substr(0, 151), std::string(151, 'A'));
    EXPECT_NE(a, b);
    EXPECT_EQ(usableInFileName(longModel, kHistoryModelBytes), a);  // the same drive keeps its file
    history.log_SMARTdata(driveRecord(longModel, std::string(100, '7'), {}, "t1"));
    EXPECT_TRUE(fs::exists(folder / historyFileName(longModel, std::string(100, '7'))));
    // 85 bytes are kept before the hash; byte 85 is the second half of the third "é".
    const std::string accented = usableInFileName(std::string(80, 'x') + "éééééééééé", 94);
    EXPECT_EQ(accented.substr(0, 85), std::string(80, 'x') + "éé-");
    EXPECT_EQ(accented.size(), 93u);
}

TEST_F(SmartHistoryTest, PlainNamesStayUnchangedAndReplacedOnesStayFindable) {
    // What the report and the upload pick up.
    const text::MatchesPredicate historyFiles("SMARTdata_[0-9A-Z -]{1,40}_[0-9A-Z -]{1,20}.csv");
    struct Case {
        std::string model, serial;
    };
    const std::vector<Case> plain = {{"Samsung SSD 870 EVO 1TB", "S6PUNX0R123456X"},
                                     {"ST2000DM008-2FR102", "ZFL1ABCD"},
                                     {"Crème Drive 2", "ÄÖ-12"},
                                     {" WDC  WD40EFRX ", "  WD-WCC7K1234567"}};
    for (const auto& c : plain) {
        const std::string name = historyFileName(c.model, c.serial);
        EXPECT_EQ(name, "SMARTdata_" + c.model + "_" + c.serial + ".csv");
        EXPECT_TRUE(historyFiles.evaluate(name)) << name;
    }
    EXPECT_TRUE(historyFiles.evaluate(historyFileName("WDC/WD10EZEX", "WD\tWCC")));
}

// The drive queue and the main thread write the same file; with a header repair in between,
// an unserialised rewrite would lose the rows the other thread appended meanwhile.
TEST_F(SmartHistoryTest, ConcurrentWritersLoseAndTearNoRow) {
    const Dictionary unnamed = attributeTable({ataAttribute("5", "Unknown", "100", "10", "raw48", "0"),
                                               ataAttribute("9", "Unknown", "99", "0", "raw48", "1,000")});
    const Dictionary named =
        attributeTable({ataAttribute("5", "Reallocated_Sector_Ct", "100", "10", "raw48", "0"),
                        ataAttribute("9", "Power_On_Hours", "99", "0", "raw48", "1000")});
    constexpr int kRows = 150;
    auto writer = [&](const Dictionary& table, const std::string& tag) {
        for (int i = 0; i < kRows; ++i)
            history.log_SMARTdata(driveRecord("M", "S", table, tag + std::to_string(i)));
    };
    std::thread driveQueue(writer, unnamed, "q");
    std::thread mainThread(writer, named, "m");
    driveQueue.join();
    mainThread.join();

    const auto lines = linesOf(fileOf("M", "S"));
    ASSERT_EQ(lines.size(), 3u + 2 * kRows);
    std::set<std::string> rows(lines.begin() + 3, lines.end());
    for (int i = 0; i < kRows; ++i) {
        for (const std::string tag : {"q", "m"}) {
            const std::string stamp = tag + std::to_string(i);
            EXPECT_TRUE(rows.count(stamp + ",100,99," + stamp + ",0,1000")) << stamp;
        }
    }
}

TEST_F(SmartHistoryTest, AFileThatCannotBeOpenedIsReportedAndTriedAgainNextTime) {
    const fs::path file = fileOf("M", "S");
    fs::create_directories(file);  // a folder where the file should be
    history.log_SMARTdata(driveRecord("M", "S", {}, "t1"));
    ASSERT_EQ(events->messages().size(), 1u);
    EXPECT_EQ(events->messages()[0].rfind("AGT log_SMARTdata cannot open file: " + file.string() + " (", 0),
              0u);

    fs::remove(file);
    history.log_SMARTdata(driveRecord("M", "S", {}, "t2"));
    EXPECT_EQ(fileText(file), "time,time\n,\n,\nt2,t2\n");

    // The history folder itself removed while the agent runs: it is made again.
    fs::remove_all(folder);
    history.log_SMARTdata(driveRecord("M", "S", {}, "t3"));
    EXPECT_EQ(fileText(file), "time,time\n,\n,\nt3,t3\n");
}

}  // namespace
}  // namespace kelvane::agent
