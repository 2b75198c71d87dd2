#pragma once
// The low-life alert of one drive: decided from its record and the threshold, then rendered
// as the notification's texts and the user info its response hands back.

#include <cstdint>
#include <optional>
#include <string>

#include "agent/drive_record.h"
#include "foundation/value.h"

namespace kelvane::agent {

struct LowLifeAlert {
    std::string identifier;  // the drive's serial number: a new alert of a drive replaces its last
    std::string title;
    std::string subtitle;
    std::string body;
    Dictionary userInfo;    // "bsd", "model", "sn", "volumes", "lifeRemaining"
    bool critical = false;  // below 2 %: the drive may fail any day
};

// True when the life remaining is at or below the threshold.
bool isLowLife(std::int64_t life, std::uint64_t threshold);

// The alert for a drive at or below the threshold; nothing for any other drive.
std::optional<LowLifeAlert> lowLifeAlertFor(const DriveRecord& drive, std::uint64_t threshold);
// The same for a record as it crosses the agent's edges.
std::optional<LowLifeAlert> lowLifeAlertFor(const Dictionary& record, std::uint64_t threshold);

// The event-log line of a person's response to an alert, from the alert's user info.
std::string notificationResponseLogLine(const Dictionary& userInfo);

}  // namespace kelvane::agent
