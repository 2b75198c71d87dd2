/*
 * Turns drives into what the widget shows. Each drive becomes a cell holding a picture, a gauge
 * and a name. layoutWidget packs up to the family's maximum of these cells into rows of
 * kCellsPerRow, and every row links to kWidgetLink. kFamilies supplies both the names used by
 * familyNamed and familyName and the drive limits.
 */
#include "widget/widget_layout.h"

#include <algorithm>
#include <cstdio>

namespace kelvane::widget {

namespace {

constexpr double kTrackFraction = 0.75;
constexpr std::string_view kDataVolumeSuffix = " - Data";

struct FamilyInfo {
    Family family;
    std::string_view name;
    std::size_t maximumDrives;
};
constexpr FamilyInfo kFamilies[] = {
    {Family::Small, "small", 1}, {Family::Medium, "medium", 3}, {Family::Large, "large", 9}};

const FamilyInfo& infoOf(Family family) {
    // The result is dereferenced without a check, so every Family value needs an entry in
    // kFamilies; all three have one.
    return *std::find_if(std::begin(kFamilies), std::end(kFamilies),
                         [family](const FamilyInfo& info) { return info.family == family; });
}

// The pieces of a text between commas, empty pieces left out.
std::vector<std::string_view> commaPieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        // For "a,,b" the loop yields "a", skips the empty piece, then yields "b" and stops at
        // npos; a trailing comma leaves empty text and ends the loop.
        const auto comma = text.find(',');
        const auto piece = text.substr(0, comma);
        if (!piece.empty()) pieces.push_back(piece);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return pieces;
}

}  // namespace

std::optional<Family> familyNamed(std::string_view name) {
    for (const auto& info : kFamilies)
        if (info.name == name) return info.family;
    return std::nullopt;
}

std::string_view familyName(Family family) {
    return infoOf(family).name;
}

std::size_t maximumDrives(Family family) {
    return infoOf(family).maximumDrives;
}

Gauge gaugeFor(std::optional<std::int64_t> lifeRemaining) {
    Gauge gauge;
    // A drive that reports no life remaining shows as a full 100 percent.
    gauge.value = lifeRemaining ? static_cast<double>(*lifeRemaining) : 100.0;
    gauge.trackFraction = kTrackFraction;
    // A value outside 0…100 (a drive that reports nonsense) still draws within the track.
    gauge.arcFraction = std::clamp(gauge.value, 0.0, 100.0) / 100.0 * kTrackFraction;
    // The colour uses the unclamped value: 5 is green, while 4 or any negative value is yellow.
    gauge.colour = gauge.value >= kGreenFromPercent ? GaugeColour::Green : GaugeColour::Yellow;
    char text[32];
    // The text also keeps the unclamped value, rounded to a whole number, so 120 shows as "120% ".
    std::snprintf(text, sizeof text, "%.0f%% ", gauge.value);
    gauge.centreText = text;
    return gauge;
}

std::string driveName(const Drive& drive) {
    const auto pieces = commaPieces(drive.volumeNames);
    if (pieces.empty()) return drive.driveModel;
    auto first = pieces.front();
    // For volume names "Work - Data,Work" the name is "Work"; a first volume without the suffix is
    // kept as it is.
    if (first.ends_with(kDataVolumeSuffix)) first.remove_suffix(kDataVolumeSuffix.size());
    return std::string(first);
}

Cell cellFor(const Drive& drive) {
    // Any location other than exactly "Internal" gets the external picture.
    return Cell{drive.location == "Internal" ? kInternalDrivePicture : kExternalDrivePicture,
                gaugeFor(drive.lifeRemaining), driveName(drive)};
}

WidgetLayout layoutWidget(Family family, const DriveEntry& entry) {
    WidgetLayout layout{family, {}};
    // For example, a medium widget given five drives shows only the first three.
    const auto shown = std::min(entry.drives.size(), maximumDrives(family));
    for (std::size_t i = 0; i < shown; ++i) {
        // A new row starts at drives 0, 3 and 6, so a large widget with seven drives gets rows of
        // 3, 3 and 1 cells.
        if (i % kCellsPerRow == 0) layout.rows.push_back(Row{{}, kWidgetLink});
        layout.rows.back().cells.push_back(cellFor(entry.drives[i]));
    }
    return layout;
}

}  // namespace kelvane::widget
