#include "agent/low_life_alert.h"

#include "agent/drive_record_keys.h"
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

std::optional<std::int64_t> lifeRemainingOf(const Dictionary& record) {
    auto life = field(record, record::kDriveLifeRemaining);
    if (life.isNull()) return std::nullopt;
    return life.toInt64();
}

bool isLowLife(std::int64_t life, std::uint64_t threshold) {
    return life < 0 || static_cast<std::uint64_t>(life) <= threshold;
}

std::optional<LowLifeAlert> lowLifeAlertFor(const Dictionary& record, std::uint64_t threshold) {
    auto life = lifeRemainingOf(record);
    if (!life || !isLowLife(*life, threshold)) return std::nullopt;
    LowLifeAlert alert;
    alert.identifier = field(record, record::kDriveSN).stringOr();
    alert.title = text::format("WARNING: %@ %@%% Drive life remaining",
                               {Value(*life < kShowLessThanBelow ? "<" : ""), Value::i64(*life)});
    alert.critical = *life < kShowLessThanBelow;
    alert.subtitle = text::format("Model:  %@", {field(record, record::kDriveModel)});
    alert.body = text::format("Serial: %@", {field(record, record::kDriveSN)});
    auto put = [&](const char* key, std::string_view recordKey) {
        if (auto value = field(record, recordKey); !value.isNull()) alert.userInfo[key] = value;
    };
    put("bsd", record::kDriveBSD);
    put("model", record::kDriveModel);
    put("sn", record::kDriveSN);
    put("volumes", record::kDriveVolNames);
    put("lifeRemaining", record::kDriveLifeRemaining);
    return alert;
}

std::string notificationResponseLogLine(const Dictionary& userInfo) {
    return text::format(
        "AGT didReceiveNotificationResponse  vols: %@  bsd: %@  model: %@  sn: %@  drive life: %@",
        {field(userInfo, "volumes"), field(userInfo, "bsd"), field(userInfo, "model"), field(userInfo, "sn"),
         field(userInfo, "lifeRemaining")});
}

}  // namespace kelvane::agent
