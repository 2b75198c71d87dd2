// A drive's history as the client prints it: the life of each reading by the record's own rule,
// or one attribute's values; an attribute the file lacks is an error, not an empty table.

#include "mainapp/history_table_text.h"

#include <gtest/gtest.h>

namespace kelvane::mainapp {
namespace {

agent::HistoryFile history() {
    agent::HistoryFile file;
    file.header = *agent::parseHistoryHeader("time,9,231,time,9,231",
                                             ",Power On Hours,SSD Life Left,,Power On Hours,SSD Life Left",
                                             ",0,0,,raw48,raw48");
    for (const char* line : {"2026-12-01 10:00:00.00,99,88,2026-12-01 10:00:00.00,2345,88",
                             "2026-12-02 10:00:00.00,99,87,2026-12-02 10:00:00.00,2369,87"})
        file.rows.push_back(*agent::parseHistoryRow(line, file.header));
    return file;
}

TEST(HistoryTableTextTest, LifeByDefaultOrOneAttribute) {
    std::string error;
    EXPECT_EQ(historyTableText(history(), false, std::nullopt, error),
              "TIME                    LIFE\n"
              "2026-12-01 10:00:00.00  88%\n"
              "2026-12-02 10:00:00.00  87%\n");
    EXPECT_EQ(historyTableText(history(), false, "9", error),
              "Attribute 9 Power On Hours (threshold 0)\n"
              "TIME                    VALUE  RAW\n"
              "2026-12-01 10:00:00.00  99     2345\n"
              "2026-12-02 10:00:00.00  99     2369\n");
    EXPECT_FALSE(historyTableText(history(), false, "5", error));
    EXPECT_EQ(error, "the history has no attribute 5");
}

}  // namespace
}  // namespace kelvane::mainapp
