/*
 * Builds the drive detail panel's fields from a typed drive record and lays them out as five
 * disabled menu lines. detailViewFor turns an absent field into a null value or a fallback text.
 * detailViewLines numbers the lines one after another from the given id.
 */
#include "agent/drive_detail_view.h"

#include "foundation/text/format.h"

namespace kelvane::agent {

namespace {

// An absent field becomes a null Value rather than an empty string, so the interface line shows it
// the way "%@" shows null.
Value localizedField(const std::optional<std::string>& field) {
    return field ? Value(localized(*field)) : Value();
}

}  // namespace

// No translations ship yet; every text shows as written.
std::string localized(const std::string& key) {
    return key;
}

DriveDetailView detailViewFor(const DriveRecord& drive, const std::string& internalImage,
                              const std::string& externalImage) {
    DriveDetailView view;
    view.modelName = text::describe(valueOf(drive.model));
    view.serialNumber = text::describe(valueOf(drive.serial));
    // Example: location "Internal", connection "SATA", no bay and bsd "disk0" give "Internal SATA
    // (null) (disk0)".
    view.driveInterface =
        text::format("%@ %@ %@ (%@)", {localizedField(drive.location), localizedField(drive.connection),
                                       localizedField(drive.bay), valueOf(drive.bsd)});
    // The percentage is formatted first and then localized; "%%" is a literal percent sign, so 87
    // gives "87%".
    view.lifePercentageField = drive.lifeRemaining
                                   ? localized(text::format("%@%%", {Value::i64(*drive.lifeRemaining)}))
                                   : localized("Not Supported");
    const auto volumes = textOf(drive.volumeNames);
    // A comma in the joined names means more than one volume, so the plural title is chosen.
    view.volumesTitle = localized(volumes.find(',') != std::string::npos ? "Volumes:" : "Volume:");
    view.volumeName = volumes.empty() ? "-" : volumes;
    // A record without the isInternal fact gets the external picture.
    view.volumeImage = drive.isInternal.value_or(false) ? internalImage : externalImage;
    return view;
}

std::vector<platform::MenuItem> detailViewLines(const DriveDetailView& view, std::int32_t firstId) {
    std::vector<platform::MenuItem> lines;
    auto add = [&](std::string title, std::string image = {}) {
        platform::MenuItem line;
        // Ids follow the push order: the first line gets firstId and the fifth gets firstId + 4.
        line.id = firstId + static_cast<std::int32_t>(lines.size());
        line.title = std::move(title);
        line.imageName = std::move(image);
        line.enabled = false;
        lines.push_back(std::move(line));
    };
    // Only the first line carries an image.
    add(view.modelName, view.volumeImage);
    add(localized("Serial Number:") + " " + view.serialNumber);
    add(view.driveInterface);
    add(localized("Life Remaining:") + " " + view.lifePercentageField);
    add(view.volumesTitle + " " + view.volumeName);
    return lines;
}

}  // namespace kelvane::agent
