#pragma once
// The widget's timeline: the entries the widget host draws. The widget changes only when the
// agent asks the host to reload it, so a timeline holds one entry and never refreshes itself.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "widget/drive.h"

namespace kelvane::widget {

inline constexpr const char* kWidgetKind = "KelvaneWidget";
inline constexpr const char* kDisplayName = "Kelvane SSD Status";
inline constexpr const char* kWidgetDescription = "Shows an overview of drive life remaining.";

struct DriveEntry {
    std::chrono::system_clock::time_point date;
    std::vector<Drive> drives;
};

enum class ReloadPolicy { Never };

struct Timeline {
    std::vector<DriveEntry> entries;
    ReloadPolicy policy = ReloadPolicy::Never;
};

class TimelineProvider {
  public:
    // Where the data file is; nullopt when the shared container cannot be located.
    using LocateDataFile = std::function<std::optional<std::filesystem::path>()>;
    using Now = std::function<std::chrono::system_clock::time_point()>;
    // Receives the load failures; the widget shows an empty entry instead of failing.
    using ReportFailure = std::function<void(const std::string& failure, const std::string& detail)>;

    TimelineProvider(LocateDataFile locate, ReportFailure report, Now now = std::chrono::system_clock::now)
        : locate_(std::move(locate)), report_(std::move(report)), now_(std::move(now)) {}

    // The sample drive, without reading anything.
    DriveEntry placeholder() const;
    DriveEntry snapshot() const;
    Timeline timeline() const;

  private:
    std::vector<Drive> load() const;

    LocateDataFile locate_;
    ReportFailure report_;
    Now now_;
};

}  // namespace kelvane::widget
