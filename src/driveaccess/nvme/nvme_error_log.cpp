/*
 * Converts the raw Error Information log into the errorLog array and sizes the read request for
 * it. errorLogDoubleWords gives the transfer length for a number of entries. errorLogEntries walks
 * the returned bytes in 64-byte steps and builds one dictionary per entry that is in use.
 */
#include "driveaccess/nvme/nvme_error_log.h"

#include "driveaccess/nvme/nvme_bytes.h"
#include "driveaccess/nvme/nvme_dictionary.h"
#include "driveaccess/nvme/nvme_keys.h"

namespace kelvane::driveaccess {

using namespace nvme_bytes;
namespace keys = nvme_keys;

// Example: 4 entries need 4 * 16 = 64 double words, which is 256 bytes. The widening cast comes
// before the multiply, so 255 entries give 4080 without wrapping in 8 bits.
std::uint32_t errorLogDoubleWords(std::uint8_t entries) {
    return static_cast<std::uint32_t>(entries) * (kErrorLogEntrySize / 4);
}

Array errorLogEntries(std::span<const std::uint8_t> log, std::uint8_t entries) {
    Array out;
    // Both limits apply at once. With entries 3 and a 128-byte log, entries 0 and 1 are read, then
    // the buffer check ends the loop before entry 2.
    for (std::size_t i = 0; i < entries && (i + 1) * kErrorLogEntrySize <= log.size(); ++i) {
        const auto e = log.subspan(i * kErrorLogEntrySize, kErrorLogEntrySize);
        const std::uint64_t errorCount = le64(e, 0);
        if (errorCount == 0) continue;  // an unused entry
        Dictionary entry;
        put(entry, keys::kErrorCount, Value::u64(errorCount));
        put(entry, keys::kSqid, Value::u16(le16(e, 8)));
        put(entry, keys::kCmdid, Value(hexText(le16(e, 10), 4)));
        put(entry, keys::kStatus, Value(hexText(le16(e, 12), 4)));
        put(entry, keys::kPel, Value(hexText(le16(e, 14), 4)));
        put(entry, keys::kLba, Value::u64(le64(e, 16)));
        put(entry, keys::kNsid, Value(hexText(le32(e, 24), 8)));
        put(entry, keys::kVsia, Value(hexText(u8At(e, 28), 2)));
        out.emplace_back(std::move(entry));
    }
    return out;
}

}  // namespace kelvane::driveaccess
