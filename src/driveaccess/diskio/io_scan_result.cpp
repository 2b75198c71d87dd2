/*
 * Renders a scan result as the seven-key dictionary and counts a scan's errors per disk. The
 * oldest-first records are reversed into a newest-first list and folded into a per-disk summary
 * holding each disk's first time and its number of errors.
 */
#include "driveaccess/diskio/io_scan_result.h"

#include <algorithm>

#include "driveaccess/diskio/io_scan_keys.h"

namespace kelvane::driveaccess::diskio {
namespace {

Array newestFirst(const std::vector<IoErrorRecord>& oldestFirst) {
    Array errors;
    errors.reserve(oldestFirst.size());
    // Walking the records in reverse turns oldest-first into newest-first, and the earlier reserve
    // sizes the array once.
    for (auto it = oldestFirst.rbegin(); it != oldestFirst.rend(); ++it) errors.push_back(toValue(*it));
    return errors;
}

// Per disk: the first record met in log order is its oldest, so its time stays.
Dictionary errorsPerDisk(const std::vector<IoErrorRecord>& oldestFirst) {
    Dictionary perDisk;
    for (const IoErrorRecord& record : oldestFirst) {
        // The subscript inserts a null value for a disk not yet seen, which the next test picks
        // up.
        Value& entry = perDisk[record.disk];
        if (entry.isNull()) {
            // Only a disk's first record sets its time: sda at 10:00 and then sda at 11:00 give
            // time 10:00 and count 2.
            entry = Dictionary{{std::string(keys::kTime), Value(record.time)},
                               {std::string(keys::kCount), Value::u64(0)}};
        }
        Value& count = (*entry.dictionary())[std::string(keys::kCount)];
        count = Value::u64(count.toUInt64() + 1);
    }
    return perDisk;
}

}  // namespace

// Names are compared exactly, so the caller must pass the same form the records carry.
std::uint64_t IoScanResult::errorsOn(std::string_view disk) const {
    return static_cast<std::uint64_t>(
        std::count_if(errors.begin(), errors.end(), [&](const IoErrorRecord& r) { return r.disk == disk; }));
}

Value toValue(const IoScanResult& result, const std::string& testDate) {
    Dictionary d;
    d[std::string(keys::kTestDate)] = testDate;
    d[std::string(keys::kTestResult)] = std::string(result.passed() ? keys::kPassed : keys::kFailed);
    // Gives the pass or fail of testResult again, as a 32-bit 1 or 0.
    d[std::string(keys::kIsPass)] = Value::i32(result.passed() ? 1 : 0);
    d[std::string(keys::kTotalLines)] = Value::u64(result.totalLines);
    // Counts every record, including several on the same disk.
    d[std::string(keys::kTotalErrors)] = Value::u64(result.errors.size());
    d[std::string(keys::kErrors)] = newestFirst(result.errors);
    d[std::string(keys::kErrorDict)] = errorsPerDisk(result.errors);
    return d;
}

}  // namespace kelvane::driveaccess::diskio
