#pragma once
// One drive as the widget knows it, decoded from the agent's widget data file: the file is one
// JSON object, BSD name → drive record, and the widget reads six members of each record.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::widget {

struct Drive {
    std::string uuid;
    std::string driveModel;
    std::string location;     // "Internal" or "External"
    std::string volumeNames;  // the volume names joined with ", "
    std::string driveBSD;
    std::optional<std::int64_t> lifeRemaining;  // percent; absent when the drive has none

    bool operator==(const Drive&) const = default;
};

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every drive of the file, in the file's member order. Members of a record other than the six
// are ignored; "Drive LifeRemaining" may be absent or null. Throws DecodeError naming the drive
// and member when the text is not such an object.
std::vector<Drive> decodeDrives(std::string_view jsonText);

// The drive the widget gallery shows before any data is read.
Drive sampleDrive();

}  // namespace kelvane::widget
