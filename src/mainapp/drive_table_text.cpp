/*
 * Turns the agent's drive table, a dictionary from disk name to a record dictionary, into text.
 * rowOf picks eight columns from each record, with "-" for missing fields, and render pads them
 * into aligned columns under a header row. driveTableSummary gives the same life values on one
 * line.
 */
#include "mainapp/drive_table_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace kelvane::mainapp {

namespace {

using Row = std::array<std::string, 8>;

// Only an integer value counts as a life; a missing key or any other type gives none, so the row
// shows "-" and "unknown".
std::optional<std::int64_t> lifeOf(const Dictionary& record) {
    const Value* life = find(record, "Drive LifeRemaining");
    if (!life || !life->isInteger()) return std::nullopt;
    return life->toInt64();
}

// Life points lost per 30 days, as the agent derives it from the drive's history.
std::string wearRateOf(const Dictionary& record) {
    const Value* rate = find(record, "Drive WearRate");
    if (!rate || !rate->isNumber()) return "-";
    char text[32];
    // Two decimals: 1.234 prints as "1.23".
    std::snprintf(text, sizeof text, "%.2f", rate->toDouble());
    return text;
}

Row rowOf(const std::string& disk, const Dictionary& record, int threshold) {
    auto life = lifeOf(record);
    // The threshold is inclusive: with 10, a life of 10 is "low" and 11 is "good".
    std::string health = !life ? "unknown" : *life <= threshold ? "low" : "good";
    return {disk,
            stringAt(record, "Drive Model", "-"),
            stringAt(record, "Drive SN", "-"),
            stringAt(record, "Drive Connection", "-"),
            life ? std::to_string(*life) + "%" : "-",
            health,
            wearRateOf(record),
            stringAt(record, "Drive LifeForecast", "-")};
}

std::string render(const std::vector<Row>& rows) {
    // Each column's width is its longest cell, header included; every cell but the last is padded
    // to that width plus two spaces, so in a column of width 4, "DISK" gets 2 spaces and "sda"
    // gets 3.
    std::array<size_t, 8> widths{};
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace

std::string driveTableText(const Dictionary& drives, int lowLifeThreshold) {
    if (drives.empty()) return "No drives.\n";
    std::vector<Row> rows{
        {"DISK", "MODEL", "SERIAL", "CONNECTION", "LIFE", "HEALTH", "WEAR/30D", "FORECAST"}};
    for (const auto& [disk, record] : drives) {
        // A record that is not a dictionary is read as this empty one, so its row is all "-" with
        // health "unknown".
        static const Dictionary none;
        rows.push_back(rowOf(disk, record.dictionary() ? *record.dictionary() : none, lowLifeThreshold));
    }
    return render(rows);
}

std::string driveTableSummary(const Dictionary& drives) {
    // Two drives, one without a life, give "2 drives: disk0 97%, disk1 -"; an empty table gives "0
    // drives".
    std::string text = std::to_string(drives.size()) + (drives.size() == 1 ? " drive" : " drives");
    const char* separator = ": ";
    for (const auto& [disk, record] : drives) {
        auto life = record.dictionary() ? lifeOf(*record.dictionary()) : std::nullopt;
        text += separator + disk + " " + (life ? std::to_string(*life) + "%" : "-");
        separator = ", ";
    }
    return text;
}

}  // namespace kelvane::mainapp
