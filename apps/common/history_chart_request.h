#pragma once
// What `kelvane history --png/--svg` asks of kelvane-history-chart: the client turns it into the
// chart program's arguments, the chart program reads it back from them and draws it.

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::apps {

struct HistoryChartRequest {
    std::filesystem::path historyFile;
    bool nvme = false;
    double lowLifeThreshold = 5;
    std::optional<std::string> attribute;  // an attribute number; nothing: the life remaining
    std::filesystem::path picture;         // .png or .svg as `svg` says
    bool svg = false;
};

}  // namespace kelvane::apps
