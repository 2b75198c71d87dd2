#include "agent/smart_history_lines.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "foundation/text/compare.h"

namespace kelvane::agent {

namespace {

// One attribute entry with the number it sorts by.
struct Attribute {
    std::string number;
    const Dictionary* entry;
};

// A field's text: strings as they are, numbers in decimal (booleans as 1 and 0), anything
// else (missing, a list, a dictionary) empty.
std::string valueText(const Value* value) {
    if (!value) return {};
    if (const auto* text = value->string()) return *text;
    if (value->isBool()) return value->toBool() ? "1" : "0";
    if (value->isInteger()) {
        if (value->type() == Value::Type::U64) return std::to_string(value->toUInt64());
        return std::to_string(value->toInt64());
    }
    if (value->isNumber()) {
        char text[64];
        const auto result = std::to_chars(text, text + sizeof text, value->toDouble());
        return std::string(text, result.ptr);
    }
    return {};
}

std::string withoutSeparators(std::string text) {
    std::erase_if(text, [](char c) { return c == ',' || c == '\n' || c == '\r'; });
    return text;
}

std::string field(const Dictionary& entry, std::string_view key) {
    return withoutSeparators(valueText(find(entry, key)));
}

bool isDecimal(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Ascending, ignoring case, digit runs by value. Attribute numbers are nearly always plain
// decimal text; those are compared by value directly, which gives the same order as the
// Unicode comparison at a fraction of its cost (a row is written for every drive every five
// minutes).
bool numberPrecedes(std::string_view a, std::string_view b) {
    if (isDecimal(a) && isDecimal(b)) {
        a.remove_prefix(std::min(a.find_first_not_of('0'), a.size() - 1));
        b.remove_prefix(std::min(b.find_first_not_of('0'), b.size() - 1));
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
    const text::CompareOptions order{.caseInsensitive = true, .numeric = true};
    return text::compare(a, b, order) == std::weak_ordering::less;
}

std::vector<Attribute> sortedAttributes(const Dictionary* attributes) {
    std::vector<Attribute> sorted;
    if (!attributes) return sorted;
    for (const auto& [key, value] : *attributes) {
        const Dictionary* entry = value.dictionary();
        if (!entry) continue;
        const Value* id = find(*entry, "ID");
        sorted.push_back({withoutSeparators(id ? valueText(id) : key), entry});
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Attribute& a, const Attribute& b) {
        return numberPrecedes(a.number, b.number);
    });
    return sorted;
}

void addField(std::string& line, std::string_view text) {
    line += ',';
    line += text;
}

}  // namespace

HistoryLines buildHistoryLines(const Dictionary* attributes, std::string_view stamp) {
    const std::string time = withoutSeparators(std::string(stamp));
    HistoryLines lines;
    lines.numbers = "time";
    lines.values = time;
    lines.rawValues = time;
    for (const auto& [number, entry] : sortedAttributes(attributes)) {
        addField(lines.numbers, number);
        addField(lines.names, field(*entry, "attributeName"));
        addField(lines.thresholds, field(*entry, "threshold"));
        addField(lines.rawFormats, field(*entry, "fmt"));
        addField(lines.values, field(*entry, "value"));
        addField(lines.rawValues, field(*entry, "rawValue"));
    }
    return lines;
}

std::size_t fieldCount(std::string_view line) {
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

}  // namespace kelvane::agent
