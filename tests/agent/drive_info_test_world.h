/*
 * Builds the drive-cases fixture machine as a simulated computer and wires a DriveInfo to it, with
 * SMART reads sent to RecordingReaders and the clock pinned to a fixed local time.
 * RecordingReaders logs each read as one line and returns whatever result the test stored in it
 * beforehand. Tests can therefore script the answers and also check which drives were read, with
 * which model and firmware.
 */
#pragma once
// The drive-cases computer with recording SMART readers, for the drive information tests.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "agent/drive_info.h"
#include "platform/sim/sim_fixture_file.h"
#include "platform/sim/sim_hardware.h"

namespace kelvane::agent::testing {

// Each read appends one line under the mutex, so reads from other threads keep their order.
// calls() hands back a copy taken under the same lock.
class RecordingReaders : public SmartReaders {
  public:
    Dictionary readNVMe(const std::string& bsd) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("nvme " + bsd);
        return nvmeResult;
    }
    Dictionary readSATA(const std::string& bsd, const std::string& model, const std::string& fw) override {
        std::lock_guard lock(mutex_);
        calls_.push_back("sata " + bsd + " [" + model + "] [" + fw + "]");
        return sataResult;
    }
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    Dictionary nvmeResult;
    Dictionary sataResult;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// 2024-03-05 07:08:09.129 local time.
inline std::chrono::system_clock::time_point fixedLocalTime() {
    std::tm local{};
    local.tm_year = 124;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 7;
    local.tm_min = 8;
    local.tm_sec = 9;
    // A tm_isdst of -1 lets mktime work out daylight saving itself, so the result is right in any
    // local zone. The 129 ms are added afterwards because std::tm holds only whole seconds.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(129);
}

struct DriveCasesWorld {
    // The executor runs each task at once on the caller's thread, so the simulated computer's
    // callbacks have finished when the call that caused them returns.
    platform::sim::SimHardware hw{platform::sim::readFixtureFile(std::filesystem::path(KELVANE_SOURCE_DIR) /
                                                                 "fixtures/machines/drive-cases.json"),
                                  std::filesystem::path(KELVANE_SOURCE_DIR) / "fixtures/machines",
                                  [](std::function<void()> f) { f(); }};
    RecordingReaders readers;
    // This must stay after hw and readers: members are built in declaration order, and info is
    // handed both of them.
    DriveInfo info{hw.registry(), hw.diskArbitration(), hw.naming(), readers, fixedLocalTime};

    // The registry node that publishes this property value (for changing a case).
    platform::RegistryObject node(std::string_view key, const Value& value) {
        return hw.registry().findNode(key, value);
    }
};

// Each row is keyed by its ID, so a later row with the same ID replaces the earlier one. All four
// fields are stored as text.
inline Dictionary attributeTable(
    std::initializer_list<std::tuple<const char*, const char*, const char*, const char*>> rows) {
    Dictionary table;
    for (auto [id, name, value, threshold] : rows)
        table[id] = Value(Dictionary{{"ID", Value(id)},
                                     {"attributeName", Value(name)},
                                     {"value", Value(value)},
                                     {"threshold", Value(threshold)}});
    return table;
}

}  // namespace kelvane::agent::testing
