#pragma once
// What the widget shows, decided without drawing: which drives, in which rows, and for each
// drive its picture, gauge and name. A renderer turns this into pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "widget/drive.h"
#include "widget/timeline_provider.h"

namespace kelvane::widget {

enum class Family { Small, Medium, Large };

// "small", "medium", "large"; nullopt for anything else.
std::optional<Family> familyNamed(std::string_view name);
std::string_view familyName(Family family);
// How many drives a family shows at most: 1, 3 or 9.
std::size_t maximumDrives(Family family);

enum class GaugeColour { Green, Yellow };

// The ring gauge of one drive: a three-quarter track and the value's arc over it.
struct Gauge {
    double value = 100;        // percent of life remaining
    double trackFraction = 0;  // of the full circle: 0.75
    double arcFraction = 0;    // value ÷ 100 × 0.75
    GaugeColour colour = GaugeColour::Green;
    std::string centreText;  // "97% "
};

struct Cell {
    std::string picture;  // "InternalDrive" or "ExternalDrive"
    Gauge gauge;
    std::string name;
};

struct Row {
    std::vector<Cell> cells;
    std::string link;  // where a click on the row leads: "widget-deeplink://"
};

struct WidgetLayout {
    Family family = Family::Small;
    std::vector<Row> rows;  // at most three rows of at most three cells
};

inline constexpr std::size_t kCellsPerRow = 3;
inline constexpr const char* kWidgetLink = "widget-deeplink://";
inline constexpr const char* kInternalDrivePicture = "InternalDrive";
inline constexpr const char* kExternalDrivePicture = "ExternalDrive";

// A life below this many percent shows in yellow.
inline constexpr double kGreenFromPercent = 5;

Gauge gaugeFor(std::optional<std::int64_t> lifeRemaining);
// The first volume name without a trailing " - Data", or the model when there is no volume name.
std::string driveName(const Drive& drive);
Cell cellFor(const Drive& drive);
WidgetLayout layoutWidget(Family family, const DriveEntry& entry);

}  // namespace kelvane::widget
