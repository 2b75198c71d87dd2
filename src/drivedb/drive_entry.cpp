/*
 * Converts parsed entries into the dictionaries that lookups hand out. An entry's presets appear
 * twice: as a list in stored order under kAttributes, and keyed by id under kAttribDict.
 */
#include "drivedb/drive_entry.h"

namespace kelvane::drivedb {

Dictionary AttributePreset::toDictionary() const {
    Dictionary d{{key::kId, Value(id)}, {key::kFmt, Value(fmt)}};
    // A preset without a name leaves the name key out rather than storing an empty value.
    if (name) d.emplace(key::kName, Value(*name));
    return d;
}

Dictionary DriveEntry::toDictionary() const {
    Array presets;
    presets.reserve(attributes.size());
    for (const auto& p : attributes) presets.emplace_back(p.toDictionary());
    Dictionary byId;
    for (const auto& [id, p] : attribDict) byId.emplace(id, Value(p.toDictionary()));
    return Dictionary{
        {key::kModelFamily, Value(modelFamily)},
        {key::kModel, Value(model)},
        {key::kFirmware, Value(firmware)},
        {key::kWarning, Value(warning.text)},
        {key::kAttributes, Value(std::move(presets))},
        {key::kAttribDict, Value(std::move(byId))},
        {key::kFirmwareBug, Value(firmwareBug)},
        {key::kFirmwareBugDescription, Value(firmwareBugDescription)},
    };
}

}  // namespace kelvane::drivedb
