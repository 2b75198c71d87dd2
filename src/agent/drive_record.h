#pragma once
// A drive record as the agent decides on it: the facts that the history writer, the alerts, the
// metrics and the menu read, each as a typed field, and everything else of the record as it
// came. The record still crosses every edge (the bus, the widget file, the table dump, the
// tests' fixtures) as a dictionary; `from` and `toValue` convert between the two without loss,
// so `DriveRecord::from(d).toValue() == d` for every dictionary d.
//
// A field is set only when the record has its key with a value of exactly the type the agent
// itself writes there ("Drive LifeRemaining" a signed 64-bit integer, "Drive RPM" an unsigned
// one, "isNVMe" a boolean, …). A value of any other type is kept unchanged in `rest` and counts
// as absent: the agent never makes such a record, and guessing what a foreign one meant would
// be worse than leaving it out. An absent fact is not an empty or zero one: a record without a
// life remaining gets no low-life alert, and one without a model says so as "(null)".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/value.h"

namespace kelvane::agent {

struct DriveRecord {
    // Identity.
    std::optional<std::string> bsd;          // "Drive BSD": the whole disk's BSD name
    std::optional<std::string> model;        // "Drive Model"
    std::optional<std::string> serial;       // "Drive SN"
    std::optional<std::string> firmware;     // "Drive Firmware"
    std::optional<std::string> uuid;         // "uuid": tells apart two drives of one model and serial
    std::optional<std::string> volumeNames;  // "Drive volNames": the volumes' names, comma-separated

    // Kind and connection.
    std::optional<bool> isNVMe;                      // "isNVMe"
    std::optional<bool> isSATA;                      // "isSATA"
    std::optional<std::uint16_t> smartCapabilities;  // "isSMART": 1 ATA, 2 NVMe
    std::optional<bool> isInternal;                  // "isInternal"
    std::optional<std::string> driveType;            // "Drive Type": "SSD", "HDD", "Generic", …
    std::optional<std::uint64_t> rpm;                // "Drive RPM": 0 for a drive that does not spin
    std::optional<std::string> connection;           // "Drive Connection": "SATA", "USB", …
    std::optional<std::string> location;             // "Drive Location": "Internal" or "External"
    std::optional<std::string> bay;                  // "Drive Bay": where it sits, as the firmware says

    // The reading and what the agent derives from it.
    std::optional<Dictionary> attributes;       // "vsaDict": attribute number -> its entry
    std::optional<std::int64_t> lifeRemaining;  // "Drive LifeRemaining", percent
    std::optional<std::string> timestamp;       // "timestamp": local "yyyy-MM-dd HH:mm:ss.cc"
    std::optional<double> wearRate;             // "Drive WearRate": life points lost per 30 days
    std::optional<std::string> lifeForecast;    // "Drive LifeForecast": local "yyyy-MM-dd"
    std::optional<std::string> powerState;      // "Drive PowerState": "standby" while left asleep

    // Every other key (sizes, volumes, partition scheme, …), and any of the keys above whose value is
    // not of the field's type.
    Dictionary rest;

    static DriveRecord from(const Dictionary& record);
    Dictionary toValue() const;

    bool nvme() const { return isNVMe.value_or(false); }
    bool sata() const { return isSATA.value_or(false); }
    // The entry of one attribute of the reading ("5", "194"; NVMe health values under their
    // byte offset: "0" critical warning, "160" media errors); nullptr when there is none.
    const Dictionary* attribute(std::string_view number) const;
};

// The text of a field, or "" when the record has none.
inline std::string textOf(const std::optional<std::string>& field) {
    return field.value_or(std::string());
}

// A field as a value for a message or a dictionary: null when the record has none, which "%@"
// shows as "(null)".
template <typename T>
Value valueOf(const std::optional<T>& field) {
    return field ? Value(*field) : Value();
}

}  // namespace kelvane::agent
