#include "agent/drive_detail_view.h"

#include "agent/drive_record_keys.h"
#include "foundation/text/format.h"

namespace kelvane::agent {

namespace {

Value field(const Dictionary& record, std::string_view key) {
    auto it = record.find(key);
    return it == record.end() ? Value() : it->second;
}

Value localizedField(const Dictionary& record, std::string_view key) {
    auto value = field(record, key);
    return value.isNull() ? value : Value(localized(text::describe(value)));
}

}  // namespace

// No translations ship yet; every text shows as written.
std::string localized(const std::string& key) {
    return key;
}

DriveDetailView detailViewFor(const Dictionary& record, const std::string& internalImage,
                              const std::string& externalImage) {
    DriveDetailView view;
    view.modelName = text::describe(field(record, record::kDriveModel));
    view.serialNumber = text::describe(field(record, record::kDriveSN));
    view.driveInterface = text::format(
        "%@ %@ %@ (%@)",
        {localizedField(record, record::kDriveLocation), localizedField(record, record::kDriveConnection),
         localizedField(record, record::kDriveBay), field(record, record::kDriveBSD)});
    auto life = field(record, record::kDriveLifeRemaining);
    view.lifePercentageField =
        life.isNull() ? localized("Not Supported") : localized(text::format("%@%%", {life}));
    const auto volumes = field(record, record::kDriveVolNames).stringOr();
    view.volumesTitle = localized(volumes.find(',') != std::string::npos ? "Volumes:" : "Volume:");
    view.volumeName = volumes.empty() ? "-" : volumes;
    view.volumeImage = field(record, record::kIsInternal).toBool() ? internalImage : externalImage;
    return view;
}

std::vector<platform::MenuItem> detailViewLines(const DriveDetailView& view, std::int32_t firstId) {
    std::vector<platform::MenuItem> lines;
    auto add = [&](std::string title, std::string image = {}) {
        platform::MenuItem line;
        line.id = firstId + static_cast<std::int32_t>(lines.size());
        line.title = std::move(title);
        line.imageName = std::move(image);
        line.enabled = false;
        lines.push_back(std::move(line));
    };
    add(view.modelName, view.volumeImage);
    add(localized("Serial Number:") + " " + view.serialNumber);
    add(view.driveInterface);
    add(localized("Life Remaining:") + " " + view.lifePercentageField);
    add(view.volumesTitle + " " + view.volumeName);
    return lines;
}

}  // namespace kelvane::agent
