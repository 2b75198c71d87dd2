/*
 * Turns one 12-byte attribute slot and its threshold byte into an Attribute, judges it, and
 * renders it as a dictionary. decodeAttribute fills every field from fixed slot offsets and from
 * the raw value as the naming's format renders it. The judging methods read only those stored
 * fields. toValue calls each of them, so one record carries the text columns, the condition and
 * the two failure flags.
 */
#include "driveaccess/ata/attribute.h"

#include "driveaccess/ata/ata_bytes.h"
#include "driveaccess/ata/ata_keys.h"

namespace kelvane::driveaccess {

using detail::leadingInt;
using detail::set;

namespace {

// "min"/"max" of "tempminmax": the comma-separated part as is, or "" when its number is 0.
std::string tempPart(const std::string& rawValue, std::size_t index) {
    // Each pass moves start just past the next comma. For "35,20,41" and index 2 it lands on 6,
    // the start of "41". With fewer commas than index, the result is "".
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = rawValue.find(',', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    auto end = rawValue.find(',', start);
    // With no further comma the part runs to the end of the text, so the last part needs no
    // trailing comma.
    std::string part = rawValue.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return leadingInt(part) == 0 ? std::string() : part;
}

const char* conditionText(AttributeCondition condition) {
    switch (condition) {
        case AttributeCondition::FailingNow:
            return "FAILING NOW";
        case AttributeCondition::InThePast:
            return "In the past";
        case AttributeCondition::Never:
            // Never breaks out to the shared return below, which also covers a value outside the
            // three enumerators.
            break;
    }
    return "Never";
}

}  // namespace

Attribute decodeAttribute(AttributeSlot slot, std::uint8_t threshold, AttributeNaming naming) {
    Attribute a;
    // Slot layout: byte 0 is the id, bytes 1–2 are the flags (low byte first), 3 is the value, 4
    // is the worst value, and 5–10 are the raw bytes.
    a.id = slot[0];
    a.naming = std::move(naming);
    a.flags = static_cast<std::uint16_t>(slot[1] | (slot[2] << 8));
    a.value = slot[3];
    a.worst = slot[4];
    a.threshold = threshold;
    // b runs from 5 down to 0, so slot[10] ends up most significant and the raw bytes read
    // little-endian. With slot[5] = 0x2A and the rest 0, raw48 is 42.
    for (std::size_t b = 6; b-- > 0;) a.raw48 = (a.raw48 << 8) | slot[5 + b];
    a.rawValue = decodeRawAttribute(slot, a.naming.fmt);
    // For any other format minText and maxText stay empty.
    if (a.naming.fmt == "tempminmax") {
        a.minText = tempPart(a.rawValue, 1);
        a.maxText = tempPart(a.rawValue, 2);
    }
    return a;
}

// Reads the rendered text rather than raw48, so the format decides which number is counted.
std::int32_t Attribute::rawCount() const {
    return leadingInt(rawValue);
}

// Ids outside this list never count as raw failing, whatever their raw value.
bool Attribute::rawFailing() const {
    switch (id) {
        case 5:    // reallocated sectors
        case 10:   // spin retries
        case 184:  // end-to-end errors
        case 187:  // reported uncorrectable
        case 196:  // reallocation events
        case 197:  // pending sectors
        case 198:  // offline uncorrectable
            return rawCount() > 0;
        case 188:  // command timeouts: a few are normal on a busy bus
            return rawCount() > 10000;
        default:
            return false;
    }
}

bool Attribute::normalizedFailing() const {
    // A threshold of 0 never fails. With value 10 and threshold 10 the attribute fails, because
    // equality counts.
    return threshold != 0 && value <= threshold;
}

// The current value is checked before the worst one, so FailingNow wins over InThePast. With value
// 100, worst 5 and threshold 10 the result is InThePast.
AttributeCondition Attribute::condition() const {
    if (threshold == 0) return AttributeCondition::Never;
    if (value <= threshold) return AttributeCondition::FailingNow;
    if (worst <= threshold) return AttributeCondition::InThePast;
    return AttributeCondition::Never;
}

Dictionary Attribute::toValue() const {
    namespace k = keys;
    Dictionary record;
    set(record, k::kID, Value(std::to_string(id)));
    set(record, k::kAttributeName, Value(naming.name));
    set(record, k::kFlags, Value(detail::format("%04X", static_cast<unsigned>(flags))));
    set(record, k::kValue, Value(std::to_string(value)));
    set(record, k::kWorst, Value(std::to_string(worst)));
    set(record, k::kThreshold, Value(std::to_string(threshold)));
    set(record, k::kType, Value(preFail() ? "Pre-fail" : "Old age"));
    set(record, k::kUpdated, Value(updatedOnline() ? "Always" : "Offline"));
    set(record, k::kCondition, Value(conditionText(condition())));
    set(record, k::kRawValue, Value(rawValue));
    set(record, k::kMin, Value(minText));
    set(record, k::kMax, Value(maxText));
    set(record, k::kFmt, Value(naming.fmt));
    set(record, k::kRaw, Value(std::to_string(raw48)));
    set(record, k::kIsRawFail, Value::u8(rawFailing() ? 1 : 0));
    set(record, k::kIsNmlFail, Value::u8(normalizedFailing() ? 1 : 0));
    return record;
}

}  // namespace kelvane::driveaccess
