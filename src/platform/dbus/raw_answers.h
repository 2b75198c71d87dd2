#pragma once
// The helper's raw answers of one drive read (ReadAtaDrive, ReadNvmeDrive), as a recorded drive
// folder holds them: the file names as keys with the bytes as an array, and a "status"
// dictionary with each operation's status (per log for the log reads).

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/value.h"
#include "platform/io_return.h"

namespace kelvane::platform::dbus {

// An answer's bytes; empty when the answers hold none under that name.
std::vector<std::uint8_t> rawAnswerBytes(const Dictionary& answers, const std::string& name);

// An operation's status ("SMARTReadData"), or one log's of a log operation (detail "6");
// kIOReturnError when the answers do not say.
IOReturn rawAnswerStatus(const Dictionary& answers, const std::string& operation,
                         const std::string& detail = "");

}  // namespace kelvane::platform::dbus
