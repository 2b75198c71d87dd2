#pragma once
// The drive table as Prometheus text exposition (format 0.0.4): what a monitoring system
// scrapes from `kelvane-agent --metrics-listen` or reads from the `--metrics-file`.
//
// Every drive sample carries the labels disk, model, serial and kind ("ata", "nvme" or
// "none"). A value the drive does not report is left out rather than written as 0, so an
// alert on it never fires for a drive that cannot tell. Names and what each one means are
// listed in the README.

#include <map>
#include <string>

#include "agent/drive_read_stats.h"
#include "foundation/value.h"

namespace kelvane::agent {

std::string fleetMetricsText(const Dictionary& drives, const std::map<std::string, DriveReadStat>& reads);

}  // namespace kelvane::agent
