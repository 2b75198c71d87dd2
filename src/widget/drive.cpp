/*
 * Turns the agent's widget data JSON into Drive values, checking each record's shape along the
 * way. decodeDrives parses the whole text, requires a top-level object and walks its members. Each
 * record must be an object whose five text members are strings. Its life member goes through
 * life(), which accepts integers and whole-valued floats. Every failure becomes a DecodeError
 * naming the drive and member, so one bad record fails the whole file and no partial list is
 * returned.
 */
#include "widget/drive.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace kelvane::widget {

namespace {

// The agent's drive-record keys that the widget reads.
constexpr const char* kUuid = "uuid";
constexpr const char* kDriveModel = "Drive Model";
constexpr const char* kDriveLocation = "Drive Location";
constexpr const char* kDriveVolNames = "Drive volNames";
constexpr const char* kDriveBSD = "Drive BSD";
constexpr const char* kDriveLifeRemaining = "Drive LifeRemaining";

// A missing member and a non-string member throw different messages, so the error says which of
// the two happened.
std::string text(const nlohmann::json& record, const std::string& drive, const char* key) {
    auto it = record.find(key);
    if (it == record.end()) throw DecodeError("drive \"" + drive + "\" has no \"" + key + "\"");
    if (!it->is_string())
        throw DecodeError("\"" + std::string(key) + "\" of drive \"" + drive + "\" is not text");
    return it->get<std::string>();
}

std::optional<std::int64_t> life(const nlohmann::json& record, const std::string& drive) {
    auto it = record.find(kDriveLifeRemaining);
    if (it == record.end() || it->is_null()) return std::nullopt;
    // An unsigned value above INT64_MAX would wrap in get<int64_t>, so it falls through to the
    // error. For example, 18446744073709551615 throws.
    if (it->is_number_integer() && (!it->is_number_unsigned() || it->get<std::uint64_t>() <= INT64_MAX))
        return it->get<std::int64_t>();
    // A whole number written as a float ("87.0") still is an integer.
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // The 9.2e18 bound keeps the cast inside int64_t's range. 87.5 and NaN fail the trunc
        // test, and infinity fails the bound, so all three throw.
        if (std::trunc(value) == value && std::abs(value) < 9.2e18) return static_cast<std::int64_t>(value);
    }
    throw DecodeError(std::string("\"") + kDriveLifeRemaining + "\" of drive \"" + drive +
                      "\" is not an integer");
}

}  // namespace

std::vector<Drive> decodeDrives(std::string_view jsonText) {
    nlohmann::json file;
    try {
        // Any parse exception, not only a syntax error, is rethrown as DecodeError, so callers
        // need to catch one type only.
        file = nlohmann::json::parse(jsonText);
    } catch (const nlohmann::json::exception& e) {
        // Not only syntax: a number too large for any JSON number type is refused here too.
        throw DecodeError(e.what());
    }
    if (!file.is_object()) throw DecodeError("the file is not a JSON object");
    std::vector<Drive> drives;
    for (const auto& [name, record] : file.items()) {
        if (!record.is_object()) throw DecodeError("drive \"" + name + "\" is not an object");
        drives.push_back(Drive{text(record, name, kUuid), text(record, name, kDriveModel),
                               text(record, name, kDriveLocation), text(record, name, kDriveVolNames),
                               text(record, name, kDriveBSD), life(record, name)});
    }
    return drives;
}

Drive sampleDrive() {
    return Drive{"uuid", "Drive Model", "External", "Data", "disk0", 50};
}

}  // namespace kelvane::widget
