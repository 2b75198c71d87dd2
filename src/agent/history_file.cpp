/*
 * Parses drive history files line by line: fieldsOf splits a line on commas, halvesOf checks that
 * the field count forms two equal halves, and the header and row parsers read the three header
 * lines and each row against that shape. forEachHistoryRow feeds the file's lines through these in
 * order, keeping the header once the first three lines parse, and readHistoryFile collects every
 * row it passes on. lifeOfRow rebuilds one row as the attribute dictionary that the life rule
 * expects.
 */
#include "agent/history_file.h"

#include "agent/drive_record_keys.h"
#include "agent/life_remaining.h"
#include "foundation/files/line_reader.h"

namespace kelvane::agent {

namespace {

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    // Every comma starts a new field, so an empty line gives one empty field and a trailing comma
    // gives an empty last field.
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string_view::npos ? line.npos : comma - start));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

// A line of two halves, each a leading field and one field per column: the halves, or
// nothing when the line has another shape.
struct Halves {
    std::vector<std::string_view> fields;
    std::size_t columns = 0;
    std::string_view left(std::size_t i) const { return fields[1 + i]; }
    std::string_view right(std::size_t i) const { return fields[columns + 2 + i]; }
};

std::optional<Halves> halvesOf(std::string_view line, std::optional<std::size_t> columns = std::nullopt) {
    Halves halves{fieldsOf(line), 0};
    if (halves.fields.size() < 2 || halves.fields.size() % 2 != 0) return std::nullopt;
    // Eight fields, for example, give 3 columns: field 0 leads the left half, fields 1 to 3 are
    // its values, field 4 leads the right half, and fields 5 to 7 are its values.
    halves.columns = halves.fields.size() / 2 - 1;
    if (columns && halves.columns != *columns) return std::nullopt;
    return halves;
}

}  // namespace

std::optional<std::size_t> HistoryHeader::columnOf(std::string_view id) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].id == id) return i;
    return std::nullopt;
}

std::optional<HistoryHeader> parseHistoryHeader(std::string_view numbers, std::string_view names,
                                                std::string_view limits) {
    const auto n = halvesOf(numbers);
    // Both leading fields of the numbers line must read "time"; the names and limits lines must
    // then have the same column count.
    if (!n || n->fields.front() != "time" || n->fields[n->columns + 1] != "time") return std::nullopt;
    const auto m = halvesOf(names, n->columns);
    const auto l = halvesOf(limits, n->columns);
    if (!m || !l) return std::nullopt;
    HistoryHeader header;
    // The threshold comes from the left half of the limits line and the raw format from its right
    // half; the right half of the names line is not used.
    for (std::size_t i = 0; i < n->columns; ++i)
        header.columns.push_back({std::string(n->left(i)), std::string(m->left(i)), std::string(l->left(i)),
                                  std::string(l->right(i))});
    return header;
}

std::optional<HistoryRow> parseHistoryRow(std::string_view line, const HistoryHeader& header) {
    const auto halves = halvesOf(line, header.columns.size());
    if (!halves) return std::nullopt;
    // Only the leading field of the left half holds the time stamp; the leading field of the right
    // half is not read.
    const auto time = timefmt::parseLocalTime(halves->fields.front());
    if (!time) return std::nullopt;
    HistoryRow row{*time, std::string(halves->fields.front()), {}, {}};
    for (std::size_t i = 0; i < halves->columns; ++i) {
        row.values.emplace_back(halves->left(i));
        row.rawValues.emplace_back(halves->right(i));
    }
    return row;
}

std::optional<std::int64_t> lifeOfRow(const HistoryHeader& header, const HistoryRow& row, bool nvme) {
    Dictionary attributes;
    // Stops at the shorter of header and row, though a parsed row always has one value per column.
    for (std::size_t i = 0; i < header.columns.size() && i < row.values.size(); ++i) {
        const auto& column = header.columns[i];
        attributes[column.id] = Dictionary{{std::string(attribute::kAttributeName), column.name},
                                           {std::string(attribute::kValue), row.values[i]},
                                           {std::string(attribute::kThreshold), column.threshold}};
    }
    return lifeRemaining(attributes, nvme);
}

std::optional<HistoryHeader> forEachHistoryRow(
    const std::filesystem::path& file,
    const std::function<void(const HistoryHeader&, const HistoryRow&)>& onRow, std::string& error,
    std::size_t* skippedRows) {
    std::vector<std::string> headerLines;
    std::optional<HistoryHeader> header;
    bool notHistory = false;
    std::size_t skipped = 0;
    std::error_code failure;
    const auto lines = files::forEachLine(
        file,
        [&](std::string_view line) {
            // Once the first three lines turn out to be no header, every later line is ignored,
            // and the error below reports it.
            if (notHistory) return;
            if (!header) {
                headerLines.emplace_back(line);
                if (headerLines.size() < 3) return;
                header = parseHistoryHeader(headerLines[0], headerLines[1], headerLines[2]);
                notHistory = !header;
                return;
            }
            if (line.empty()) return;  // the piece after the last line feed
            if (auto row = parseHistoryRow(line, *header))
                onRow(*header, *row);
            else
                ++skipped;
        },
        failure);
    // The skip count is handed back even when the read fails or no header is found.
    if (skippedRows) *skippedRows = skipped;
    // A read failure is reported before a missing header, so a file that breaks off inside its
    // first lines says it cannot be read.
    if (!lines) {
        error = "cannot read " + file.string() + ": " + failure.message();
        return std::nullopt;
    }
    if (!header) {
        error = file.string() + " is not a drive history file (its first three lines are no history header)";
        return std::nullopt;
    }
    return header;
}

std::optional<HistoryFile> readHistoryFile(const std::filesystem::path& file, std::string& error) {
    HistoryFile history;
    auto header = forEachHistoryRow(
        file, [&](const HistoryHeader&, const HistoryRow& row) { history.rows.push_back(row); }, error,
        &history.skippedRows);
    if (!header) return std::nullopt;
    history.header = std::move(*header);
    return history;
}

}  // namespace kelvane::agent
