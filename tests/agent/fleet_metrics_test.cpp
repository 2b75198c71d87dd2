// The drive table as Prometheus text: labels that survive any model name, values converted to
// the units the names promise, values a drive does not report left out, read errors counted.

#include "agent/fleet_metrics.h"

#include <gtest/gtest.h>

namespace kelvane::agent {
namespace {

// Builds an ATA attribute in the shape the metrics read: value and raw value as text, threshold
// fixed at 10, and isNmlFail as a u8 flag.
Value attribute(const char* value, const char* raw, int failing = 0) {
    return Dictionary{{"value", value},
                      {"threshold", "10"},
                      {"rawValue", raw},
                      {"isNmlFail", Value::u8(static_cast<std::uint8_t>(failing))}};
}

// An NVMe entry carries its number in raw as a u64, with value and threshold at zero.
Value nvmeAttribute(std::uint64_t raw) {
    return Dictionary{{"value", "0"}, {"threshold", "0"}, {"raw", Value::u64(raw)}};
}

Dictionary fleet() {
    // The model name holds a quote and a backslash, so label escaping is checked. The raw texts
    // carry trailing detail, and the expected lines take only the leading number: 8, 20123 and 31.
    Dictionary hdd{{"Drive Model", "WD \"Red\" 4TB\\x"},
                   {"Drive SN", "W1"},
                   {"isSATA", true},
                   {"isNVMe", false},
                   {"isSMART", Value::u16(1)},
                   {"vsaDict", Dictionary{{"5", attribute("1", "8 (0 0)", 1)},
                                          {"9", attribute("78", "20123:00:10.000")},
                                          {"194", attribute("31", "31, 18, 45, 0")}}}};
    // The entries are keyed by number. Entry 1 reads 306 and is expected as 33 °C (306 minus 273).
    // Entry 48 reads 1000 and is expected as 512000000 bytes (512000 per unit). Entry 128 gives
    // the 31544 power-on hours.
    Dictionary nvme{{"Drive Model", "NV"},
                    {"Drive SN", "N1"},
                    {"isSATA", false},
                    {"isNVMe", true},
                    {"isSMART", Value::u16(2)},
                    {"Drive LifeRemaining", Value::i64(97)},
                    {"Drive WearRate", 0.25},
                    {"vsaDict", Dictionary{{"0", nvmeAttribute(0)},
                                           {"1", nvmeAttribute(306)},
                                           {"48", nvmeAttribute(1000)},
                                           {"128", nvmeAttribute(31544)}}}};
    return Dictionary{{"disk1", hdd}, {"disk2", nvme}};
}

// A newline is required on both sides, so only a whole line counts and an expected line cannot
// match the start of a longer one.
bool hasLine(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos;
}

TEST(FleetMetricsTest, EveryDriveValueUnderItsLabelsInTheUnitsItsNameSays) {
    std::map<std::string, DriveReadStat> reads{
        {"disk1", {2, std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))}},
        {"disk2", {0, std::nullopt}}};
    // disk1 has two read errors and a last read at 1700000000 seconds. disk2 has none and no
    // last-read time, so no timestamp line may appear for it.
    const std::string text = fleetMetricsText(fleet(), reads);
    // In the raw string, the label value shows each quote escaped with a backslash and the
    // backslash doubled.
    const std::string hdd = R"({disk="disk1",model="WD \"Red\" 4TB\\x",serial="W1",kind="ata"})";
    const std::string nvme = R"({disk="disk2",model="NV",serial="N1",kind="nvme"})";
    const struct {
        std::string line;
    } expected[] = {
        {"kelvane_drive_temperature_celsius" + hdd + " 31"},
        {"kelvane_drive_temperature_celsius" + nvme + " 33"},  // 306 K
        {"kelvane_drive_power_on_hours" + hdd + " 20123"},
        {"kelvane_drive_power_on_hours" + nvme + " 31544"},
        {"kelvane_drive_reallocated_sectors" + hdd + " 8"},
        {"kelvane_drive_smart_status" + hdd + " 0"},  // attribute 5 at its threshold
        {"kelvane_drive_smart_status" + nvme + " 1"},
        {"kelvane_drive_data_written_bytes" + nvme + " 512000000"},
        {"kelvane_drive_life_remaining_percent" + nvme + " 97"},
        {"kelvane_drive_wear_rate_percent_per_30_days" + nvme + " 0.25"},
        {"kelvane_drive_last_read_timestamp_seconds" + hdd + " 1700000000"},
        {"kelvane_read_errors_total" + hdd + " 2"},
        {"kelvane_read_errors_total" + nvme + " 0"},
        {"# TYPE kelvane_read_errors_total counter"},
    };
    for (const auto& e : expected) EXPECT_TRUE(hasLine(text, e.line)) << e.line << "\nin\n" << text;
    // Nothing the drives do not report: no life for the HDD, no pending sectors for either.
    EXPECT_EQ(text.find("kelvane_drive_life_remaining_percent" + hdd), std::string::npos);
    // Neither drive has a pending-sector attribute, so that metric name must not appear anywhere,
    // headers included.
    EXPECT_EQ(text.find("kelvane_drive_pending_sectors"), std::string::npos);
    EXPECT_EQ(text.find("kelvane_drive_last_read_timestamp_seconds" + nvme), std::string::npos);
}

TEST(FleetMetricsTest, AnEmptyTableStillDeclaresTheErrorCounter) {
    // With no drives, the output is only the counter's HELP and TYPE lines, so the counter is
    // declared even then.
    EXPECT_EQ(
        fleetMetricsText({}, {}),
        "# HELP kelvane_read_errors_total Reads of a drive that gave no record or no SMART data, since the "
        "agent started.\n# TYPE kelvane_read_errors_total counter\n");
}

}  // namespace
}  // namespace kelvane::agent
