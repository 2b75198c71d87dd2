/*
 * Builds an ATA-style attribute table from NVMe health values already stored in a result
 * dictionary, with one row for each entry of a fixed list. Each row copies its source value
 * unchanged as "raw", whatever its type, and fills the ATA fields that have no health-log
 * counterpart with constant text.
 */
#include "driveaccess/nvme/nvme_attribute_table.h"

#include <string>
#include <string_view>

#include "driveaccess/nvme/nvme_dictionary.h"
#include "driveaccess/nvme/nvme_keys.h"

namespace kelvane::driveaccess {

namespace keys = nvme_keys;

namespace {

// Ties one table row to the health key it reads, and says whether that value is also shown as
// decimal text.
struct Row {
    std::string_view id;  // the health-log byte offset of the field, except "6"
    std::string_view attributeName;
    std::string_view rawSource;
    bool valueIsRaw;  // "value" is the source number as decimal text, else "0"
};

// Row order sets only the order of insertion, because the table is keyed by the id text, such as
// "32" for data units read.
constexpr Row kRows[] = {
    {"0", "criticalWarning", keys::kCriticalWarning, false},
    {"1", "temperature", keys::kTemperature, false},
    {"3", "availableSpare", keys::kAvailableSpare, false},
    {"4", "spareThreshold", keys::kSpareThreshold, false},
    {"5", "percentUsed", keys::kPercentUsed, true},
    {"6", "percentLeft", keys::kPercentRemaining, true},
    {"32", "dataUnitsRead", keys::kDataUnitsReadLo, false},
    {"48", "dataUnitsWrite", keys::kDataUnitsWriteLo, false},
    {"64", "hostReads", keys::kHostReadsLo, false},
    {"80", "hostWrites", keys::kHostWritesLo, false},
    {"96", "controllerBusy", keys::kControllerBusyLo, false},
    {"112", "powerCycles", keys::kPowerCyclesLo, false},
    {"128", "powerOnHours", keys::kPowerOnHoursLo, false},
    {"144", "unsafeShutdowns", keys::kUnsafeShutdownsLo, false},
    {"160", "mediaErrors", keys::kMediaErrorsLo, false},
    {"176", "lifetimeErrors", keys::kLifetimeErrorsLo, false},
};

}  // namespace

Dictionary nvmeAttributeTable(const Dictionary& health) {
    Dictionary table;
    for (const auto& row : kRows) {
        const Value* source = find(health, row.rawSource);
        // A missing source key leaves a default-constructed Value, so the row is still built and
        // its "raw" carries that value.
        const Value raw = source ? *source : Value{};
        Dictionary r;
        put(r, keys::kRowId, Value(row.id));
        put(r, keys::kRowAttributeName, Value(row.attributeName));
        // Only rows marked valueIsRaw render their number as decimal text, so percentUsed 7 gives
        // "7", while every other row shows "0".
        put(r, keys::kRowValue, Value(row.valueIsRaw ? std::to_string(raw.toUInt64()) : std::string("0")));
        put(r, keys::kRowThreshold, Value("0"));
        put(r, keys::kRowRaw, raw);
        put(r, keys::kRowRawValue, Value("0"));
        put(r, keys::kRowFmt, Value(""));
        // The ids in kRows are distinct, so no row overwrites another.
        put(table, row.id, Value(std::move(r)));
    }
    return table;
}

}  // namespace kelvane::driveaccess
