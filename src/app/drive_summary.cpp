/*
 * Builds a DriveSummary for each entry of the agent's drive table. summarizeDrive reads identity
 * fields with "-" as the fallback and formats capacity with capacityText. It then judges health
 * from the vsaDict and marks life against the low-life threshold. Health reuses attributeRows and
 * criticalWarningText, so the list and the attribute table agree on which rows fail.
 */
#include "app/drive_summary.h"

#include <cmath>
#include <cstdio>

#include "agent/drive_record_keys.h"
#include "app/attribute_rows.h"

namespace kelvane::app {

namespace {

namespace key = agent::record;

constexpr const char* kCriticalWarningId = "0";

const Dictionary& dictionaryAt(const Dictionary& record, std::string_view name) {
    static const Dictionary none;
    const Value* value = find(record, name);
    return value && value->dictionary() ? *value->dictionary() : none;
}

std::optional<std::int64_t> lifeOf(const Dictionary& record) {
    const Value* life = find(record, key::kDriveLifeRemaining);
    // Only an integer value counts; any other type leaves life unset.
    if (!life || !life->isInteger()) return std::nullopt;
    return life->toInt64();
}

void judgeHealth(DriveSummary& drive, const Dictionary& vsaDict) {
    // Order matters: an empty vsaDict ends here. After that, a nonzero NVMe critical-warning raw
    // value wins over any failing attribute.
    if (vsaDict.empty()) {
        drive.health = Health::NoSmartData;
        drive.healthText = "No SMART data";
        return;
    }
    if (drive.nvme) {
        const Value* warning = find(vsaDict, kCriticalWarningId);
        const auto bits = warning && warning->dictionary() ? find(*warning->dictionary(), "raw") : nullptr;
        if (bits && bits->toUInt64() != 0) {
            drive.health = Health::CriticalWarning;
            drive.healthText = "Critical warning: " + criticalWarningText(bits->toUInt64());
            return;
        }
    }
    std::string failing;
    for (const auto& row : attributeRows(vsaDict))
        if (row.failing) failing += (failing.empty() ? "" : ", ") + row.name;
    drive.health = failing.empty() ? Health::Passed : Health::FailingAttributes;
    drive.healthText = failing.empty() ? "Passed" : "Failing: " + failing;
}

LifeMark markFor(std::optional<std::int64_t> life, std::int64_t threshold) {
    if (!life) return LifeMark::None;
    // Critical is checked first, so it holds whatever the threshold is. With threshold 5, life 1
    // is Critical, 2 and 5 are Low, and 6 is None.
    if (*life < kCriticalLifePercent) return LifeMark::Critical;
    return *life <= threshold ? LifeMark::Low : LifeMark::None;
}

}  // namespace

DriveSummary summarizeDrive(const std::string& bsd, const Dictionary& record, std::int64_t lowLifeThreshold) {
    DriveSummary drive;
    drive.bsd = bsd;
    drive.model = stringAt(record, key::kDriveModel, "-");
    drive.serial = stringAt(record, key::kDriveSN, "-");
    drive.connection = stringAt(record, key::kDriveConnection, "-");
    const Value* capacity = find(record, key::kDriveCapacity);
    drive.capacity = capacity && capacity->isInteger() ? capacityText(capacity->toUInt64()) : "-";
    // Only the exact string "External" marks a drive as external.
    drive.external = stringAt(record, key::kDriveLocation) == "External";
    const Value* nvme = find(record, key::kIsNVMe);
    drive.nvme = nvme && nvme->toBool();
    drive.life = lifeOf(record);
    judgeHealth(drive, dictionaryAt(record, key::kVsaDict));
    drive.mark = markFor(drive.life, lowLifeThreshold);
    return drive;
}

std::vector<DriveSummary> summarizeDrives(const Dictionary& table, std::int64_t lowLifeThreshold) {
    std::vector<DriveSummary> drives;
    for (const auto& [bsd, record] : table) {
        // A table entry that is not a dictionary is summarised from an empty record, so every
        // entry gets a row.
        static const Dictionary none;
        drives.push_back(
            summarizeDrive(bsd, record.dictionary() ? *record.dictionary() : none, lowLifeThreshold));
    }
    return drives;
}

std::string capacityText(std::uint64_t bytes) {
    static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
    double amount = static_cast<double>(bytes);
    std::size_t unit = 0;
    // Dividing at 999.5 rather than 1000 avoids "1000 kB": 999,600 bytes becomes 0.9996 MB,
    // printed as "1.00" and trimmed to "1 MB".
    while (amount >= 999.5 && unit + 1 < std::size(units)) {
        amount /= 1000;
        ++unit;
    }
    char text[32];
    // Decimals keep three significant digits after rounding. Bytes (unit 0) never get decimals, so
    // 0 gives "0 B".
    const int decimals = unit == 0 || amount >= 99.95 ? 0 : amount >= 9.995 ? 1 : 2;
    std::snprintf(text, sizeof text, "%.*f", decimals, amount);
    std::string shown = text;
    // "2.00 TB" reads better as "2 TB"; "1.50 TB" as "1.5 TB".
    if (shown.find('.') != std::string::npos) {
        shown.erase(shown.find_last_not_of('0') + 1);
        if (shown.back() == '.') shown.pop_back();
    }
    return shown + " " + units[unit];
}

}  // namespace kelvane::app
