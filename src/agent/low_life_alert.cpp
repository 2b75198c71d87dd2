/*
 * Turns a drive's life remaining and the threshold into a notification. isLowLife makes the
 * decision, and lowLifeAlertFor builds the texts and user info from a DriveRecord; the dictionary
 * overload converts its record first. When the person answers, notificationResponseLogLine reads
 * that user info back into one log line.
 */
#include "agent/low_life_alert.h"

#include "foundation/text/format.h"

namespace kelvane::agent {

namespace {

Value field(const Dictionary& dictionary, std::string_view key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? Value() : it->second;
}

// Below this a drive is all but worn out: the title says "< 1%" rather than promise the
// number, and the alert is critical.
constexpr std::int64_t kShowLessThanBelow = 2;

}  // namespace

// A negative life counts as low whatever the threshold. Otherwise the comparison is unsigned and
// inclusive: with threshold 10, life 10 is low and life 11 is not.
bool isLowLife(std::int64_t life, std::uint64_t threshold) {
    return life < 0 || static_cast<std::uint64_t>(life) <= threshold;
}

std::optional<LowLifeAlert> lowLifeAlertFor(const DriveRecord& drive, std::uint64_t threshold) {
    const auto life = drive.lifeRemaining;
    // A record with no life reading gets no alert.
    if (!life || !isLowLife(*life, threshold)) return std::nullopt;
    LowLifeAlert alert;
    alert.identifier = textOf(drive.serial);
    // Life 1 gives "WARNING: < 1% Drive life remaining" and a critical alert. Life 5 gives no "<"
    // and is not critical.
    alert.title = text::format("WARNING: %@ %@%% Drive life remaining",
                               {Value(*life < kShowLessThanBelow ? "<" : ""), Value::i64(*life)});
    alert.critical = *life < kShowLessThanBelow;
    alert.subtitle = text::format("Model:  %@", {valueOf(drive.model)});
    alert.body = text::format("Serial: %@", {valueOf(drive.serial)});
    // Null fields are left out, so a response may lack keys such as "volumes".
    auto put = [&](const char* key, Value value) {
        if (!value.isNull()) alert.userInfo[key] = std::move(value);
    };
    put("bsd", valueOf(drive.bsd));
    put("model", valueOf(drive.model));
    put("sn", valueOf(drive.serial));
    put("volumes", valueOf(drive.volumeNames));
    put("lifeRemaining", Value::i64(*life));
    return alert;
}

std::optional<LowLifeAlert> lowLifeAlertFor(const Dictionary& record, std::uint64_t threshold) {
    return lowLifeAlertFor(DriveRecord::from(record), threshold);
}

// A key the alert left out reaches the format as a null Value from field().
std::string notificationResponseLogLine(const Dictionary& userInfo) {
    return text::format(
        "AGT didReceiveNotificationResponse  vols: %@  bsd: %@  model: %@  sn: %@  drive life: %@",
        {field(userInfo, "volumes"), field(userInfo, "bsd"), field(userInfo, "model"), field(userInfo, "sn"),
         field(userInfo, "lifeRemaining")});
}

}  // namespace kelvane::agent
