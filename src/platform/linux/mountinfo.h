#pragma once
// Where block devices are mounted, from /proc/self/mountinfo.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane::platform::linux_ {

using DeviceNumber = std::pair<unsigned, unsigned>;  // major, minor

// The first mount point of every device in the mountinfo text.
std::map<DeviceNumber, std::string> parseMountInfo(std::string_view text);
// The same, read from a file; empty when it cannot be read.
std::map<DeviceNumber, std::string> readMountInfo(const std::filesystem::path& file = "/proc/self/mountinfo");

}  // namespace kelvane::platform::linux_
