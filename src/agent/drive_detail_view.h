#pragma once
// The drive detail panel of the status menu: one shared view whose fields show the highlighted
// drive, and the lines in which a desktop draws it.

#include <string>
#include <vector>

#include "agent/drive_record.h"
#include "foundation/value.h"
#include "platform/desktop.h"

namespace kelvane::agent {

struct DriveDetailView {
    std::string modelName;
    std::string serialNumber;
    std::string driveInterface;       // location, connection, bay and BSD name
    std::string lifePercentageField;  // "87%" or "Not Supported"
    std::string volumesTitle;         // "Volumes:" or "Volume:"
    std::string volumeName;           // the volume names, or "-"
    std::string volumeImage;          // the internal or external drive picture

    friend bool operator==(const DriveDetailView&, const DriveDetailView&) = default;
};

// The fields as they show a drive record.
DriveDetailView detailViewFor(const DriveRecord& drive, const std::string& internalImage,
                              const std::string& externalImage);

// The panel as menu lines, top to bottom; all of them text, none a command. Line k gets the
// id firstId + k.
std::vector<platform::MenuItem> detailViewLines(const DriveDetailView& view, std::int32_t firstId);

// The text of the agent's strings table for a key; without a translation, the key itself.
std::string localized(const std::string& key);

}  // namespace kelvane::agent
