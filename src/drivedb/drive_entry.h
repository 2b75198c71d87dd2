#pragma once
// One entry of the drive database, typed, with the exact entry dictionary used at the edges
// (the probe's JSON, the DriveLookup interface).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/value.h"

namespace kelvane::drivedb {

// Entry dictionary keys, written once.
namespace key {
inline constexpr const char* kModelFamily = "modelfamily";
inline constexpr const char* kModel = "model";
inline constexpr const char* kFirmware = "firmware";
inline constexpr const char* kWarning = "warning";
inline constexpr const char* kAttributes = "attributes";
inline constexpr const char* kAttribDict = "attribDict";
inline constexpr const char* kFirmwareBug = "firmwarebug";
inline constexpr const char* kFirmwareBugDescription = "firmwarebugDescription";
// Attribute preset keys.
inline constexpr const char* kId = "id";
inline constexpr const char* kFmt = "fmt";
inline constexpr const char* kName = "name";
}  // namespace key

// A "-v" preset: attribute number, raw-value format and, when the preset gives one, the
// expanded display name.
struct AttributePreset {
    std::string id;
    std::string fmt;
    std::optional<std::string> name;  // absent: the preset gives none; "" is a present, empty name

    Dictionary toDictionary() const;
    friend bool operator==(const AttributePreset&, const AttributePreset&) = default;
};

// A warning is meant to be shown as styled text (system font of size 11, red). There is no UI
// toolkit in the core, so the warning is plain text and the style travels beside it as a
// marker for whichever view draws it. The entry dictionary carries the plain text only.
struct TextStyle {
    enum class Color { Red };
    double systemFontSize = 11.0;
    Color foreground = Color::Red;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct StyledText {
    std::string text;
    TextStyle style;
    friend bool operator==(const StyledText&, const StyledText&) = default;
};

struct DriveEntry {
    std::string modelFamily;
    std::string model;     // ICU pattern, matched against the whole model
    std::string firmware;  // ICU pattern; "." when the field was empty
    // The firmware field of the file was empty: the entry takes every firmware (see the
    // lookup). Not one of the eight keys.
    bool firmwareFieldEmpty = false;
    StyledText warning;
    std::vector<AttributePreset> attributes;                         // every "-v" preset, in file order
    std::map<std::string, AttributePreset, std::less<>> attribDict;  // by id, later wins
    std::string firmwareBug;
    std::string firmwareBugDescription;

    // Exactly the eight entry keys; "warning" as plain text.
    Dictionary toDictionary() const;
    friend bool operator==(const DriveEntry&, const DriveEntry&) = default;
};

}  // namespace kelvane::drivedb
