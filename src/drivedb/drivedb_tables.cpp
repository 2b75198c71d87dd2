#include "drivedb/drivedb_tables.h"

#include <algorithm>
#include <array>
#include <bitset>

#include "foundation/text/occurrences.h"
#include "foundation/text/trim.h"

namespace kelvane::drivedb {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kFirmwareBugs{{
    {"nologdir", "Avoids reading GP/SMART Log Directories"},
    {"samsung", "Fixes byte order in some SMART data"},
    {"samsung2", "Fixes byte order in some SMART data"},
    {"samsung3", "Fixes completed-selftest reported as in-progress"},
    {"xerrorlba", "Fixes LBA byte ordering in Ext. Comprehensive SMART error log"},
}};

constexpr std::array<std::pair<std::string_view, ShorthandFormat>, 13> kShorthands{{
    {"minutes", {"min2hour", "Power On Minutes"}},
    {"seconds", {"sec2hour", "Power On Seconds"}},
    {"halfminutes", {"halfmin2hour", "Power On Half Minutes"}},
    {"temp", {"tempminmax", "Temperature \u2103 "}},  // DEGREE CELSIUS and one trailing space
    {"emergencyretractcyclect", {"raw48", "Emergency Retract Cycle Count"}},
    {"loadunload", {"raw24/raw24", ""}},
    {"10xCelsius", {"temp10x", "Temperature \u2103 x10"}},
    {"unknown", {"raw48", "Unknown Attribute"}},
    {"offlinescanuncsectorct", {"raw48", "Offline Scan UNC Sector Count"}},
    {"writeerrorcount", {"raw48", "Write Error Count"}},
    {"detectedtacount", {"raw48", "Detected TA Count"}},
    {"increasing_197", {"raw48", "Total Pending Sectors"}},
    {"increasing_198", {"raw48", "Total Offline Uncorrectable"}},
}};

// The expansion table, byte for byte, spaces included.
constexpr std::array<Expansion, 47> kExpansionTable{{
    {"Adaptv ", "Adaptive "},
    {" Attr ", " Attribute "},
    {" Avail ", " Available "},
    {"Ave ", "Average "},
    {"Avg ", "Average "},
    {"Bckgnd ", "Background "},
    {" Bckgnd ", " Background "},
    {" Blk ", " Block "},
    {" Cel ", " Celsius "},
    {" Cnt ", " Count "},
    {" Corr ", " Correction "},
    {" Ct ", " Count "},
    {"Cumulativ ", "Cumulative "},
    {" Err ", " Error "},
    {" Errs ", " Errors "},
    {" Indic ", " Indicator "},
    {" Iface ", " Interface "},
    {" Interfac ", " Interface "},
    {"Max ", "Maximum "},
    {"MaxAvgErase ", "Maximum Average Erase "},
    {"Min ", "Minimum "},
    {"Non4k ", "Non-4k "},
    {"Perc ", "Percentage "},
    {" Perc ", " Percentage "},
    {" Performnce ", " Performance "},
    {" Pfail ", " Pre-fail "},
    {" Phy ", " Physical "},
    {" Prog ", " Progress "},
    {"Pwr ", "Power "},
    {" Rd ", " Read "},
    {" RdWr ", " Read/Write "},
    {" Reades ", " Reads "},
    {" Recov ", " Recover "},
    {" Recoverty ", " Recovery "},
    {" Reservd ", " Reserved "},
    {" Resrvd ", " Reserved "},
    {" Rsvd ", " Reserved "},
    {" Rtry ", " Retry "},
    {"Snmple ", "Simple "},
    {" Storg ", " Storage "},
    {" Tot ", " Total "},
    {"Unc ", " Uncorrectable "},  // the added leading space is part of the table
    {" Uncorr ", " Uncorrectable "},
    {" Uncorrect ", " Uncorrectable "},
    {"Unexpect ", "Unexpected "},
    {"Unknown Apple Attrib", "Unknown Apple Attribute"},
    {"Workld ", "Workload "},
}};

// The order the pairs are applied in. Kept in a dictionary they would come in its enumeration
// order, which nothing fixes. Here they are applied longest abbreviation first, ties in table
// order. That order matters in exactly one place: " Attr " expands to " Attribute ", which
// contains "Unknown Apple Attrib"; applying the longer pair first means a name is expanded
// once ("Unknown Apple Attr" -> "Unknown Apple Attribute") and never twice
// ("... Attributeute"). For every other pair no expansion produces another pair's
// abbreviation, so for them any order gives the same names.
std::vector<Expansion> orderedExpansions() {
    std::vector<Expansion> pairs(kExpansionTable.begin(), kExpansionTable.end());
    std::stable_sort(pairs.begin(), pairs.end(), [](const Expansion& a, const Expansion& b) {
        return a.abbreviation.size() > b.abbreviation.size();
    });
    return pairs;
}

}  // namespace

std::optional<std::string_view> firmwareBugDescription(std::string_view value) {
    for (const auto& [key, description] : kFirmwareBugs) {
        if (key == value) return description;
    }
    return std::nullopt;
}

std::optional<ShorthandFormat> shorthandFormat(std::string_view keyword) {
    for (const auto& [key, row] : kShorthands) {
        if (key == keyword) return row;
    }
    return std::nullopt;
}

const Dictionary& fmtDict() {
    static const Dictionary table = [] {
        Dictionary d;
        for (const auto& [key, row] : kShorthands) {
            d.emplace(std::string(key),
                      Value(Dictionary{{"fmt", Value(row.fmt)}, {"name", Value(row.name)}}));
        }
        return d;
    }();
    return table;
}

const std::vector<Expansion>& expansionsInOrder() {
    static const std::vector<Expansion> pairs = orderedExpansions();
    return pairs;
}

namespace {

// The bytes a text holds, as a set: a text can hold an abbreviation only if it holds each of its
// bytes, which rules out nearly every pair for a name with one test instead of a search.
using ByteSet = std::bitset<256>;

ByteSet bytesOf(std::string_view text) {
    ByteSet bytes;
    for (char c : text) bytes.set(static_cast<unsigned char>(c));
    return bytes;
}

struct OrderedPair {
    Expansion pair;
    ByteSet abbreviationBytes;
};

const std::vector<OrderedPair>& orderedPairsWithBytes() {
    static const std::vector<OrderedPair> pairs = [] {
        std::vector<OrderedPair> out;
        for (const Expansion& pair : expansionsInOrder()) out.push_back({pair, bytesOf(pair.abbreviation)});
        return out;
    }();
    return pairs;
}

}  // namespace

std::string expandAttributeName(std::string_view name) {
    std::string expanded(name);
    expanded += "  ";
    ByteSet present = bytesOf(expanded);
    for (const auto& [pair, needed] : orderedPairsWithBytes()) {
        if ((needed & ~present).any()) continue;                              // cannot be there
        if (expanded.find(pair.abbreviation) == std::string::npos) continue;  // the common case, no copy
        expanded = text::replaceOccurrences(expanded, pair.abbreviation, pair.expansion);
        present = bytesOf(expanded);
    }
    return std::string(text::trimWhitespaceAndNewlines(expanded));
}

}  // namespace kelvane::drivedb
