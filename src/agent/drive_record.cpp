/*
 * Converts between the dictionary form of a drive record and DriveRecord's typed fields. Both
 * directions run over forEachField's single key list. from copies the whole dictionary into rest
 * and moves each value of the field's type out of it. toValue starts from rest and writes back
 * each set field.
 */
#include "agent/drive_record.h"

#include <type_traits>

#include "agent/drive_record_keys.h"

namespace kelvane::agent {

namespace {

// Each typed field with its key; `from` and `toValue` both walk this one list, so a field
// cannot be read under one key and written under another.
template <typename Record, typename Visit>
void forEachField(Record& r, Visit&& visit) {
    visit(record::kDriveBSD, r.bsd);
    visit(record::kDriveModel, r.model);
    visit(record::kDriveSN, r.serial);
    visit(record::kDriveFirmware, r.firmware);
    visit(record::kUuid, r.uuid);
    visit(record::kDriveVolNames, r.volumeNames);
    visit(record::kIsNVMe, r.isNVMe);
    visit(record::kIsSATA, r.isSATA);
    visit(record::kIsSMART, r.smartCapabilities);
    visit(record::kIsInternal, r.isInternal);
    visit(record::kDriveType, r.driveType);
    visit(record::kDriveRPM, r.rpm);
    visit(record::kDriveConnection, r.connection);
    visit(record::kDriveLocation, r.location);
    visit(record::kDriveBay, r.bay);
    visit(record::kVsaDict, r.attributes);
    visit(record::kDriveLifeRemaining, r.lifeRemaining);
    visit(record::kTimestamp, r.timestamp);
    visit(record::kDriveWearRate, r.wearRate);
    visit(record::kDriveLifeForecast, r.lifeForecast);
    visit(record::kDrivePowerState, r.powerState);
}

}  // namespace

DriveRecord DriveRecord::from(const Dictionary& record) {
    DriveRecord out;
    out.rest = record;
    forEachField(out, [&rest = out.rest](std::string_view key, auto& field) {
        using Type = typename std::remove_reference_t<decltype(field)>::value_type;
        const auto it = rest.find(key);
        if (it == rest.end()) return;
        if (const Type* value = it->second.template get<Type>()) {
            field = *value;
            // Erasing the key when the field is set means a key read by from is never both a field
            // and a rest entry.
            rest.erase(it);
        }
    });
    return out;
}

Dictionary DriveRecord::toValue() const {
    Dictionary out = rest;
    forEachField(*this, [&out](std::string_view key, const auto& field) {
        // Unset fields write nothing. A set field replaces any rest entry under the same key.
        if (field) out.insert_or_assign(std::string(key), Value(*field));
    });
    return out;
}

const Dictionary* DriveRecord::attribute(std::string_view number) const {
    // Returns nullptr when there is no table, and also when the entry is missing or is not a
    // dictionary.
    if (!attributes) return nullptr;
    const Value* entry = find(*attributes, number);
    return entry ? entry->dictionary() : nullptr;
}

}  // namespace kelvane::agent
