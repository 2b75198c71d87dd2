#pragma once
// `kelvane report`: starts a diagnostic report, draws its progress, cancels it on Ctrl-C and
// prints the archive's path.

#include "commands.h"

namespace kelvane::cli {

int report(mainapp::AgentClient& agent, platform::dbus::BusConnection& bus, const Invocation& call);
extern const char* const kReportManual;

}  // namespace kelvane::cli
