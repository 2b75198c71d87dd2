/*
 * Decodes three SMART sectors into dictionaries: the log directory, the summary error log and the
 * self-test log. Each error-log entry is built from 12-byte command records and a 30-byte error
 * record, named through the ata_names tables. The self-test log goes through selftestDescriptors,
 * which ataSelfTestState also uses, so both read descriptors the same way. Each function checks a
 * revision value first and gives an empty or disabled result unless it is 1.
 */
#include "driveaccess/ata/smart_logs.h"

#include <algorithm>
#include <map>

#include "driveaccess/ata/ata_bytes.h"
#include "driveaccess/ata/ata_keys.h"
#include "driveaccess/ata/name_tables.h"

namespace kelvane::driveaccess {

using detail::format;
using detail::set;

namespace {

// Only these addresses are reported, in ascending order because std::map sorts its keys.
const std::map<unsigned, const char*>& logNames() {
    static const std::map<unsigned, const char*> table{
        {1, "Summary SMART Error"},
        {2, "Comprehensive SMART Error"},
        {3, "Extended Comprehensive SMART Error"},
        {4, "Device Statistics"},
        {6, "SMART Selftest"},
        {7, "Extended SMART Selftest"},
        {9, "Selective Selftest"},
        {16, "NCQ Command Error"},
        {17, "SATA Phy Event Counters"},
        {33, "Write Stream Error"},
        {34, "Read Stream Error"},
        {224, "SCT Command/Status"},
        {225, "SCT Data Transfer"},
    };
    return table;
}

// Three bytes, lowest first: 0x10, 0x20, 0x30 at lowAt give 0x302010.
std::uint32_t lba24(detail::Bytes b, std::size_t lowAt) {
    return static_cast<std::uint32_t>(b[lowAt]) | (static_cast<std::uint32_t>(b[lowAt + 1]) << 8) |
           (static_cast<std::uint32_t>(b[lowAt + 2]) << 16);
}

// The record's bytes are c[0] transport, c[1] feature, c[2] count, c[3..5] LBA, c[6] device, c[7]
// opcode and c[8..11] a millisecond timestamp; index is its position 0–4.
Dictionary commandRecord(detail::Bytes c, int index) {
    namespace k = keys;
    Dictionary r;
    set(r, k::kCommand, Value(ata_names::commandName(c[7])));
    set(r, k::kFeature, Value(ata_names::commandFeature(c[7], c[1])));
    set(r, k::kDevice, Value(format("0x%02X", unsigned(c[6]))));
    set(r, k::kTimestamp, Value(msToTime(detail::le32(c, 8))));
    set(r, k::kIndex, Value::i32(index));
    set(r, k::kTransport, Value::u8(c[0]));
    set(r, k::kCount, Value::u8(c[2]));
    set(r, k::kLba, Value::u32(lba24(c, 3)));
    return r;
}

}  // namespace

Dictionary smartLogs(const platform::Sector& dir) {
    namespace k = keys;
    // Word n holds the page count of log n, that is bytes 2n and 2n+1.
    std::uint16_t version = detail::le16(dir, 0);
    Array logs;
    Dictionary byAddress;
    if (version == 1) {
        for (const auto& [address, name] : logNames()) {
            Dictionary log;
            set(log, k::kLogAddress, Value::u16(static_cast<std::uint16_t>(address)));
            set(log, k::kPages, Value::u16(detail::le16(dir, std::size_t{2} * address)));
            set(log, k::kName, Value(name));
            // This copy has to be taken before log is moved into logs; the key is the decimal
            // address, e.g. "6".
            byAddress.insert_or_assign(std::to_string(address), Value(log));
            logs.push_back(Value(std::move(log)));
        }
    }
    // Only version 1 fills logs, so the enabled flag is 1 exactly for version 1.
    Dictionary d;
    set(d, k::kLogDirVersion, Value::u16(version));
    set(d, k::kIsEnabledLogDir, Value::i32(logs.empty() ? 0 : 1));
    set(d, k::kLogs, Value(std::move(logs)));
    set(d, k::kLogDir, Value(std::move(byAddress)));
    return d;
}

std::string msToTime(std::uint32_t ms) {
    std::uint32_t s = ms / 1000;
    // 90061500 ms gives "01:01:01:1.500": days, hours, minutes, then seconds with milliseconds.
    return format("%02d:%02d:%02d:%02.3f", int(ms / 86400000), int((s % 86400) / 3600), int((s % 3600) / 60),
                  double(s % 60) + double(ms % 1000) / 1000.0);
}

Dictionary errorLog(const platform::Sector& log) {
    namespace k = keys;
    // Any other version gives a dictionary with none of the keys below.
    if (log[0] != 1) return {};
    Array errors;
    // Five 90-byte structures start at byte 2, each holding five command records in bytes 0–59 and
    // the error record in bytes 60–89.
    for (int structure = 1; structure <= 5; ++structure) {
        auto base =
            std::span<const std::uint8_t>(log).subspan(2 + 90 * static_cast<std::size_t>(structure - 1), 90);
        auto err = base.subspan(60, 30);
        // An all-zero error record marks an unused structure; skipping it leaves gaps in the
        // indices.
        if (std::all_of(err.begin(), err.end(), [](std::uint8_t b) { return b == 0; })) continue;
        Array commands;
        for (int i = 0; i < 5; ++i)
            commands.push_back(Value(commandRecord(base.subspan(12 * static_cast<std::size_t>(i), 12), i)));
        // The entry takes its command and feature from the fifth record; find cannot miss because
        // commandRecord always sets both keys.
        const Dictionary& last = *commands.back().dictionary();
        // Error record bytes: 1 error register, 2 count, 3–5 LBA, 6 device, 7 status, 27 state,
        // 28–29 timestamp word.
        Dictionary r;
        set(r, k::kCommand, *find(last, k::kCommand));
        set(r, k::kFeature, *find(last, k::kFeature));
        set(r, k::kCmnds, Value(std::move(commands)));
        set(r, k::kError, Value(ata_names::error(err[1])));
        set(r, k::kState, Value(ata_names::state(err[27])));
        set(r, k::kDevice, Value(format("0x%02X", unsigned(err[6]))));
        set(r, k::kStatus, Value(format("0x%02X", unsigned(err[7]))));
        set(r, k::kCount, Value::u8(err[2]));
        set(r, k::kLba, Value::u32(lba24(err, 3)));
        set(r, k::kTimestamp, Value::u16(detail::le16(err, 28)));
        set(r, k::kIndex, Value::i32(structure));
        errors.push_back(Value(std::move(r)));
    }
    Dictionary d;
    set(d, k::kIsEnabledErrorLog, Value::i32(errors.empty() ? 0 : 1));
    set(d, k::kErrorLog, Value(std::move(errors)));
    set(d, k::kErrorLogVersion, Value::u8(log[0]));
    set(d, k::kErrorLogIndex, Value::u8(log[1]));
    set(d, k::kLifetimeErrors, Value::u16(detail::le16(log, 452)));
    return d;
}

std::string selftestTypeName(std::uint8_t type) {
    switch (type) {
        case 0:
            return "Offline";
        case 1:
            return "Short offline";
        case 2:
            return "Extended offline";
        case 3:
            return "Conveyance offline";
        case 4:
            return "Selective offline";
        case 127:
            return "Abort offline";
        case 129:
            return "Short captive";
        case 130:
            return "Extended captive";
        case 131:
            return "Conveyance captive";
        case 132:
            return "Selective captive";
        default:
            return format("Vendor/Reserved-(0x%02x)", unsigned(type));
    }
}

std::string selftestResultName(unsigned result) {
    static constexpr const char* kNames[] = {
        "Completed without error", "Aborted by host",    "Interrupted (host reset)", "Fatal Error",
        "Unknown Failure",         "Electrical Failure", "Servo/Seek Failure",       "Read Failure",
        "Handling Damage"};
    // Codes 0–8 index the table, 15 means in progress, and 9–14 give "Unknown".
    if (result <= 8) return kNames[result];
    if (result == 15) return "Test In Progress";
    return "Unknown";
}

std::vector<SelftestDescriptor> selftestDescriptors(const platform::Sector& log) {
    std::vector<SelftestDescriptor> descriptors;
    const std::uint16_t revision = detail::le16(log, 0);
    const unsigned index = log[508];
    // An index beyond 21 names no descriptor; such a log is read as empty.
    if (revision != 1 || index < 1 || index > 21) return descriptors;
    // Walks backward from the newest descriptor and wraps from 1 to 21, so num 1 is the newest:
    // index 3 visits 3, 2, 1, 21, 20, …, 4.
    for (unsigned num = 1, d = index; num <= 21; ++num, d = d == 1 ? 21 : d - 1) {
        // Fields: type byte 0, status byte 1, hours word at 2, checkpoint byte 4, LBA dword at 5.
        auto desc = std::span<const std::uint8_t>(log).subspan(2 + 24 * (d - 1), 24);
        SelftestDescriptor entry{
            num, desc[0], desc[1], detail::le16(desc, 2), desc[4], detail::le32(desc, 5)};
        // Empty slots are skipped but still counted by num, so the numbers can have gaps.
        if (entry.type == 0 && entry.status == 0 && entry.hours == 0 && entry.checkpoint == 0 &&
            entry.lba == 0)
            continue;
        descriptors.push_back(entry);
    }
    return descriptors;
}

bool selftestResultIsFailure(unsigned result) {
    // Codes 3–8, fatal error through handling damage, are failures; aborted or interrupted tests
    // are not.
    return result >= 3 && result <= 8;
}

Dictionary selftestLog(const platform::Sector& log) {
    namespace k = keys;
    Array results;
    for (const auto& entry : selftestDescriptors(log)) {
        const unsigned result = entry.status >> 4;
        // Status 0x73 shows "Read Failure 70%". Failures store the LBA as a number and other
        // results an empty string.
        Dictionary r;
        set(r, k::kNum, Value::i32(static_cast<std::int32_t>(entry.num)));
        set(r, k::kTestType, Value(selftestTypeName(entry.type)));
        set(r, k::kTestResultStatus,
            Value(format("%s %d%%", selftestResultName(result).c_str(),
                         int(static_cast<std::uint8_t>(100 - 10 * (entry.status & 0x0F))))));
        set(r, k::kLifetimeHours, Value::u16(entry.hours));
        set(r, k::kLBAFirstError, selftestResultIsFailure(result) ? Value::u64(entry.lba) : Value(""));
        results.push_back(Value(std::move(r)));
    }
    Dictionary d;
    set(d, k::kIsEnabledSelftestResults, Value::i32(results.empty() ? 0 : 1));
    set(d, k::kSelftestResults, Value(std::move(results)));
    set(d, k::kSelftestLogStructRev, Value::u16(detail::le16(log, 0)));
    return d;
}

}  // namespace kelvane::driveaccess
