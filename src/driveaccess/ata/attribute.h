#pragma once
// One SMART attribute: decoded from its slot of the SMART data sector and its threshold byte,
// judged, and rendered as the dictionary a drive record carries.

#include <cstdint>
#include <span>
#include <string>

#include "driveaccess/ata/raw_value.h"
#include "foundation/value.h"

namespace kelvane::driveaccess {

// How the normalized value stands against the threshold, now and at its worst.
enum class AttributeCondition { Never, InThePast, FailingNow };

// What the drive database says of an attribute.
struct AttributeNaming {
    std::string name;  // "Unknown" when no entry names it
    std::string fmt;   // the raw-value format, "raw48" when no entry gives one
};

struct Attribute {
    std::uint8_t id = 0;
    AttributeNaming naming;
    std::uint16_t flags = 0;
    std::uint8_t value = 0, worst = 0, threshold = 0;
    std::uint64_t raw48 = 0;       // the six raw bytes as one number
    std::string rawValue;          // the raw bytes as the format renders them
    std::string minText, maxText;  // a temperature's minimum and maximum ("tempminmax" only)

    bool preFail() const { return (flags & 1) != 0; }
    bool updatedOnline() const { return (flags & 2) != 0; }
    // The leading number of the rendered raw value (what a counter attribute counts).
    std::int32_t rawCount() const;
    // A counter of defects that should stay at zero (or low) has counted some.
    bool rawFailing() const;
    // The normalized value is at or below a threshold the drive sets.
    bool normalizedFailing() const;
    AttributeCondition condition() const;

    // The record's attribute dictionary: every value as text but the two failure flags (u8).
    Dictionary toValue() const;
};

// Decodes a used slot (its id is not 0).
Attribute decodeAttribute(AttributeSlot slot, std::uint8_t threshold, AttributeNaming naming);

}  // namespace kelvane::driveaccess
