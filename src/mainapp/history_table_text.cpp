/*
 * Prints a parsed history file as aligned text in one of two modes. The first shows one
 * attribute's normalised and raw values per reading, under a line naming the attribute. The second
 * shows the life remaining per reading, as agent::lifeOfRow works it out. The render template pads
 * columns by their widest cell, sized by the row width N.
 */
#include "mainapp/history_table_text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kelvane::mainapp {

namespace {

template <std::size_t N>
std::string render(const std::vector<std::array<std::string, N>>& rows) {
    // Widths come from all rows, header included; the last column is not padded.
    std::array<std::size_t, N> widths{};
    for (const auto& row : rows)
        for (std::size_t i = 0; i < N; ++i) widths[i] = std::max(widths[i], row[i].size());
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < N; ++i) {
            text += row[i];
            if (i + 1 < N) text += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        text += "\n";
    }
    return text;
}

}  // namespace

std::optional<std::string> historyTableText(const agent::HistoryFile& history, bool nvme,
                                            const std::optional<std::string>& attribute, std::string& error) {
    if (attribute) {
        // An unknown attribute is the only case that returns nothing; the error text is set just
        // then.
        const auto column = history.header.columnOf(*attribute);
        if (!column) {
            error = "the history has no attribute " + *attribute;
            return std::nullopt;
        }
        const auto& named = history.header.columns[*column];
        std::vector<std::array<std::string, 3>> rows{{"TIME", "VALUE", "RAW"}};
        for (const auto& row : history.rows)
            rows.push_back({row.stamp, row.values[*column], row.rawValues[*column]});
        return "Attribute " + named.id + " " + named.name + " (threshold " + named.threshold + ")\n" +
               render(rows);
    }
    std::vector<std::array<std::string, 2>> rows{{"TIME", "LIFE"}};
    for (const auto& row : history.rows) {
        const auto life = agent::lifeOfRow(history.header, row, nvme);
        // A reading whose life cannot be worked out shows "-".
        rows.push_back({row.stamp, life ? std::to_string(*life) + "%" : "-"});
    }
    return render(rows);
}

}  // namespace kelvane::mainapp
