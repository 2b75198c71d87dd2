/*
 * Reads bytes 362–376 of the SMART data sector into the capabilities dictionary and its two
 * display tables, "capArray" and "selftests". The standalone helpers turn single bytes into status
 * names, a percentage, a polling time and a duration text. capabilities() fills d with the sector
 * flags before building capArray, because each row looks its flag up in d first and only then in
 * the identify dictionary. A reordering would leave the sector-derived rows empty.
 */
#include "driveaccess/ata/capabilities.h"

#include "driveaccess/ata/ata_bytes.h"
#include "driveaccess/ata/ata_keys.h"

namespace kelvane::driveaccess {

using detail::format;
using detail::set;

// Bit 7 is the auto off-line flag, read separately below, so each status and its bit-7 twin share
// a name. 3 has no twin: 131 gives "Reserved".
std::string offlineCollectionStatusName(std::uint8_t b) {
    switch (b) {
        case 0:
        case 128:
            return "Never Started";
        case 2:
        case 130:
            return "Completed";
        case 3:
            return "In Progress";
        case 4:
        case 132:
            return "Suspended by Host";
        case 5:
        case 133:
            return "Aborted by Host";
        case 6:
        case 134:
            return "Aborted by Device";
        default:
            return "Reserved";
    }
}

// Nibbles 9 to 14 give "Unknown".
std::string selfTestStatusName(unsigned nibble) {
    static constexpr const char* kNames[] = {"Pass",
                                             "Aborted",
                                             "Interrupted By Reset",
                                             "Unknown Error",
                                             "Unknown Failure",
                                             "Electrical Failure",
                                             "Servo/Seek Failure",
                                             "Read Failure",
                                             "Handling Damage"};
    if (nibble <= 8) return kNames[nibble];
    if (nibble == 15) return "Test In Progress";
    return "Unknown";
}

std::uint8_t selfTestPercentage(std::uint8_t byte363) {
    // A low nibble of 3 gives 70. The result is unsigned, so a nibble above 10 wraps instead of
    // going negative.
    return static_cast<std::uint8_t>(100 - 10 * (byte363 & 0x0F));
}

std::uint16_t extendedPollingMinutes(const platform::Sector& smartData) {
    // 0xFF in byte 373 means the time is too long for one byte and sits in the 16-bit field at
    // 375.
    return smartData[373] == 0xFF ? detail::le16(smartData, 375) : smartData[373];
}

std::string timeToComplete(unsigned t) {
    // 45 gives "45 minutes", 120 gives "  2 hours", and the two leading spaces appear only when
    // there are hours.
    if (t < 1) return "N/A";
    unsigned h = t / 60, m = t % 60;
    std::string text;
    if (h > 0) text += format("  %d %s", static_cast<int>(h), h == 1 ? "hour" : "hours");
    if (h > 0 && m > 0) text += ", ";
    if (m > 0) text += format("%d %s", static_cast<int>(m), m == 1 ? "minute" : "minutes");
    return text;
}

Dictionary capabilities(const platform::Sector& s, const Dictionary& identify) {
    namespace k = keys;
    Dictionary d;
    // Byte 362 is the off-line status, 363 the self-test status, and 367 the off-line
    // capabilities; 368–369 hold the SMART capabilities.
    std::uint8_t offline = s[362], selfTest = s[363], offlineCaps = s[367];
    std::uint16_t smartCaps = detail::le16(s, 368);
    // Yields a boolean Value of bit n, for example bit(0x85, 7) is true.
    auto bit = [](unsigned value, int n) { return Value(((value >> n) & 1) != 0); };

    set(d, k::kOfflineDataCollectionStatus, Value(offlineCollectionStatusName(offline)));
    set(d, k::kAutoOfflineDataCollectionEnabled, bit(offline, 7));
    set(d, k::kSMARTExecuteOfflineImmediate, bit(offlineCaps, 0));
    set(d, k::kAutoOfflineDataCollection, bit(offlineCaps, 1));
    set(d, k::kAbortOfflineCollectionUponCommand, bit(offlineCaps, 2));
    set(d, k::kOfflineSurfaceScanSupport, bit(offlineCaps, 3));
    set(d, k::kSelfTest, bit(offlineCaps, 4));
    set(d, k::kConveyanceSelfTest, bit(offlineCaps, 5));
    set(d, k::kSelectiveSelfTest, bit(offlineCaps, 6));
    std::uint16_t offlineTime = detail::le16(s, 364);
    set(d, k::kOfflineDataCollectionTime, offlineTime == 0 ? Value("") : Value::u16(offlineTime));
    set(d, k::kSavesDataBeforePowerSavingMode, bit(smartCaps, 0));
    set(d, k::kAutosave, bit(smartCaps, 1));

    // The same bit as kSelfTest, which decides both the status text and isEnabledSelftest.
    bool selfTestSupported = (offlineCaps >> 4) & 1;
    // With self-tests supported, byte 363 = 0xF3 gives "Test In Progress 70%". Without them the
    // text is "Never Run", but the progress number is still derived from the byte.
    std::uint8_t percentage = selfTestPercentage(selfTest);
    set(d, k::kSelfTestStatus,
        Value(selfTestSupported
                  ? format("%s %d%%", selfTestStatusName(selfTest >> 4).c_str(), int(percentage))
                  : std::string("Never Run")));
    set(d, k::kSelfTestProgress, Value::u8(percentage));

    // Computed once because it feeds both the polling-time key and the "Extended" self-test entry.
    std::uint16_t extended = extendedPollingMinutes(s);
    set(d, k::kExtendedSelfTestPollingTime, Value::u16(extended));
    set(d, k::kShortSelfTestPollingTime, Value::u8(s[372]));
    set(d, k::kConveyanceSelfTestPollingTime, Value::u8(s[374]));

    // A key present in d wins even when identify holds the same key. A key found in neither counts
    // as false.
    auto flag = [&](std::string_view key) {
        if (auto v = find(d, key)) return v->toBool();
        if (auto v = find(identify, key)) return v->toBool();
        return false;
    };
    // Rows 1–5 take their keys from d as set above. Rows 6–8 name keys this function never sets,
    // so their flags come from identify.
    static constexpr std::string_view kRows[8][2] = {
        {k::kAutoOfflineDataCollection, k::kAutoOfflineDataCollectionEnabled},
        {k::kSavesDataBeforePowerSavingMode, k::kAutosave},
        {k::kSMARTExecuteOfflineImmediate, k::kAbortOfflineCollectionUponCommand},
        {k::kSelfTest, k::kConveyanceSelfTest},
        {k::kSelectiveSelfTest, k::kOfflineSurfaceScanSupport},
        {k::kGeneralPurposeLogging, k::kErrorLogging},
        {k::kSCTStatus, k::kSCTErrorRecoveryControl},
        {k::kSCTFeatureControl, k::kSCTDataTable},
    };
    Array capArray;
    // Each row carries both key names and a tick or an empty string for each flag.
    for (const auto& row : kRows) {
        Dictionary r;
        set(r, k::kKey0, Value(row[0]));
        set(r, k::kKey1, Value(row[1]));
        set(r, k::kVal0, Value(flag(row[0]) ? "✔" : ""));
        set(r, k::kVal1, Value(flag(row[1]) ? "✔" : ""));
        capArray.push_back(Value(std::move(r)));
    }
    set(d, k::kCapArray, Value(std::move(capArray)));

    // Short keeps byte 372 as u8, while Extended uses the possibly 16-bit extended time.
    Dictionary shortTest, extendedTest;
    set(shortTest, k::kName, Value("Short"));
    set(shortTest, k::kDisplayName, Value("Short offline"));
    set(shortTest, k::kPollingTime, Value::u8(s[372]));
    set(shortTest, k::kTimeToComplete, Value(timeToComplete(s[372])));
    set(extendedTest, k::kName, Value("Extended"));
    set(extendedTest, k::kDisplayName, Value("Extended offline"));
    set(extendedTest, k::kPollingTime, Value::u16(extended));
    set(extendedTest, k::kTimeToComplete, Value(timeToComplete(extended)));
    set(d, k::kSelftests, Value(Array{Value(std::move(shortTest)), Value(std::move(extendedTest))}));
    set(d, k::kIsEnabledSelftest, Value::i32(selfTestSupported ? 1 : 0));
    return d;
}

}  // namespace kelvane::driveaccess
