#pragma once
// A drive's history file as the client prints it: one line per reading with its time and the
// life remaining, or, for one attribute, its normalised and raw value.

#include <optional>
#include <string>

#include "agent/history_file.h"

namespace kelvane::mainapp {

// `attribute`: an attribute number to show instead of the life. Nothing, with `error` saying
// why, when the file has no such attribute.
std::optional<std::string> historyTableText(const agent::HistoryFile& history, bool nvme,
                                            const std::optional<std::string>& attribute, std::string& error);

}  // namespace kelvane::mainapp
