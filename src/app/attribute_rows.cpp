/*
 * Turns a drive record's vsaDict, a dictionary of attribute entries keyed by id, into table rows
 * and NVMe health lines. attributeRows builds one AttributeRow per dictionary entry through rowOf
 * and text, judges each with attributeFailing, then orders the rows by the numeric value of their
 * ids. nvmeHealthLines instead reads the raw field of fixed entries through rawOf and formats them
 * with grouped, terabytes and criticalWarningText.
 */
#include "app/attribute_rows.h"

#include <algorithm>
#include <cstdio>

namespace kelvane::app {

namespace {

// Ids made only of digits sort by value: "9" gives 9 and "173" gives 173, so 9 comes first, where
// string order would put "173" first.
std::int64_t number(std::string_view id) {
    std::int64_t n = 0;
    for (char c : id) {
        if (c < '0' || c > '9') return INT64_MAX;  // not a number: after every numbered row
        n = n * 10 + (c - '0');
    }
    return n;
}

std::string text(const Dictionary& attribute, std::string_view key) {
    const Value* value = find(attribute, key);
    if (!value) return "";
    // A missing key reads as "". A non-string value is shown as its integer, so a raw count of 12
    // becomes "12".
    return value->isString() ? *value->string() : std::to_string(value->toInt64());
}

AttributeRow rowOf(const Dictionary& attribute) {
    AttributeRow row;
    row.id = text(attribute, "ID");
    row.name = text(attribute, "attributeName");
    row.value = text(attribute, "value");
    row.worst = text(attribute, "worst");
    row.threshold = text(attribute, "threshold");
    row.raw = text(attribute, "rawValue");
    row.type = text(attribute, "type");
    row.whenFailed = text(attribute, "condition");
    row.failing = attributeFailing(attribute);
    return row;
}

std::uint64_t rawOf(const Dictionary& vsaDict, std::string_view id) {
    const Value* row = find(vsaDict, id);
    // A missing id, an entry that is not a dictionary, or an entry without a raw field all read as
    // 0.
    const Value* raw = row && row->dictionary() ? find(*row->dictionary(), "raw") : nullptr;
    return raw ? raw->toUInt64() : 0;
}

std::string formatted(const char* format, double amount) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, amount);
    return buffer;
}

// Thousands grouped with commas, as people read counts: "1,840".
std::string grouped(std::uint64_t count) {
    std::string digits = std::to_string(count), shown;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it. For 1840
        // (four digits) it goes before index 1, giving "1,840".
        if (i && (digits.size() - i) % 3 == 0) shown += ',';
        shown += digits[i];
    }
    return shown;
}

// One NVMe data unit is a thousand 512-byte blocks.
std::string terabytes(std::uint64_t dataUnits) {
    // For example, 1,000,000 units × 512,000 bytes = 5.12e11 bytes, shown as "0.51 TB".
    return formatted("%.2f TB", static_cast<double>(dataUnits) * 512000.0 / 1e12);
}

}  // namespace

bool attributeFailing(const Dictionary& attribute) {
    auto flag = [&](std::string_view key) {
        const Value* v = find(attribute, key);
        return v && v->toInt64() != 0;
    };
    // The drive's own fail flags decide the result, whatever the value and threshold are.
    if (flag("isNmlFail") || flag("isRawFail")) return true;
    const Value* value = find(attribute, "value");
    const Value* threshold = find(attribute, "threshold");
    if (!value || !threshold) return false;
    const auto t = threshold->toInt64(0);
    // With a threshold of 0 or less, the attribute fails only through the flags. Otherwise value
    // 36 with threshold 36 fails, and 100 with 36 does not.
    return t > 0 && value->toInt64(INT64_MAX) <= t;
}

std::vector<AttributeRow> attributeRows(const Dictionary& vsaDict) {
    std::vector<AttributeRow> rows;
    for (const auto& [id, attribute] : vsaDict)
        if (attribute.dictionary()) rows.push_back(rowOf(*attribute.dictionary()));
    // Ids that are not all digits sort equal at the end; stable_sort keeps them in the
    // dictionary's own order.
    std::stable_sort(rows.begin(), rows.end(), [](const AttributeRow& a, const AttributeRow& b) {
        return number(a.id) < number(b.id);
    });
    return rows;
}

std::string criticalWarningText(std::uint64_t bits) {
    static const char* const meanings[] = {"spare below threshold",  "temperature out of range",
                                           "reliability degraded",   "media read-only",
                                           "volatile backup failed", "persistent memory read-only"};
    std::string shown;
    for (std::size_t bit = 0; bit < std::size(meanings); ++bit)
        if (bits & (1u << bit)) shown += (shown.empty() ? "" : ", ") + std::string(meanings[bit]);
    return shown.empty() ? "None" : shown;
}

std::vector<HealthLine> nvmeHealthLines(const Dictionary& vsaDict) {
    const auto raw = [&](std::string_view id) { return rawOf(vsaDict, id); };
    const auto kelvin = raw("1");
    const auto spare = raw("3"), spareThreshold = raw("4");
    const auto warning = raw("0");
    return {
        {"Critical warning", criticalWarningText(warning), warning != 0},
        {"Temperature", kelvin ? formatted("%.0f °C", static_cast<double>(kelvin) - 273.15) : "-", false},
        {"Life used", std::to_string(raw("5")) + " %", false},
        {"Available spare", std::to_string(spare) + " % (threshold " + std::to_string(spareThreshold) + " %)",
         spare < spareThreshold},
        {"Data written", terabytes(raw("48")), false},
        {"Data read", terabytes(raw("32")), false},
        {"Power-on hours", grouped(raw("128")) + " h", false},
        {"Power cycles", grouped(raw("112")), false},
        {"Unsafe shutdowns", grouped(raw("144")), false},
        {"Media errors", grouped(raw("160")), raw("160") != 0},
        {"Error log entries", grouped(raw("176")), false},
    };
}

}  // namespace kelvane::app
