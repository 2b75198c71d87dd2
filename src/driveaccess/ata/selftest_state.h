#pragma once
// An ATA drive's self-tests from its SMART data (byte 363: a test in progress and the tenths
// still to do) and its SMART self-test log (log address 6).

#include "driveaccess/selftest_state.h"
#include "platform/drive_plugins.h"

namespace kelvane::driveaccess {

// testLog: nullptr when the drive gave no self-test log (the results are then empty).
SelfTestState ataSelfTestState(const platform::Sector& smartData, const platform::Sector* testLog);

}  // namespace kelvane::driveaccess
