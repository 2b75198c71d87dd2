// The drive table as the client prints it: columns line up, and health follows the life value
// and the threshold (at the threshold a drive is already low).

#include "mainapp/drive_table_text.h"

#include <gtest/gtest.h>

namespace kelvane::mainapp {
namespace {

Value drive(const std::string& model, std::optional<std::int64_t> life) {
    Dictionary record{{"Drive Model", Value(model)},
                      {"Drive SN", Value("SN-" + model)},
                      {"Drive Connection", Value("SATA")}};
    if (life) record["Drive LifeRemaining"] = Value::i64(*life);
    return Value(record);
}

TEST(DriveTableTextTest, HealthFollowsLifeAndThreshold) {
    Dictionary drives{
        {"disk0", drive("Worn", 5)}, {"disk1", drive("Fine", 6)}, {"disk2", drive("Silent", {})}};
    // The wear trend shows where the agent derived one.
    auto& fine = *drives["disk1"].dictionary();
    fine["Drive WearRate"] = 0.5;
    fine["Drive LifeForecast"] = "2027-03-01";
    EXPECT_EQ(driveTableText(drives, 5),
              "DISK   MODEL   SERIAL     CONNECTION  LIFE  HEALTH   WEAR/30D  FORECAST\n"
              "disk0  Worn    SN-Worn    SATA        5%    low      -         -\n"
              "disk1  Fine    SN-Fine    SATA        6%    good     0.50      2027-03-01\n"
              "disk2  Silent  SN-Silent  SATA        -     unknown  -         -\n");
    EXPECT_EQ(driveTableSummary(drives), "3 drives: disk0 5%, disk1 6%, disk2 -");
}

TEST(DriveTableTextTest, AnEmptyTableSaysSo) {
    EXPECT_EQ(driveTableText({}, 5), "No drives.\n");
    EXPECT_EQ(driveTableSummary({}), "0 drives");
}

}  // namespace
}  // namespace kelvane::mainapp
