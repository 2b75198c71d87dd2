/*
 * Maps a drive model to a maker's logo name by lower-casing the model's first word and matching it
 * against ordered prefix tables. The first prefix that matches wins, and a word that matches none
 * is returned as the name itself. The full table serves the image look-up and lists the badge
 * names, while a short table serves the file-path look-up.
 */
#include "driveaccess/logos/maker_logo_names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>

namespace kelvane::driveaccess::logos {
namespace {

// One table entry: a lower-case prefix of the first word, and the logo name that this prefix
// gives.
struct PrefixRule {
    std::string_view prefix;  // lower case: the first word is lower-cased before comparing
    std::string_view logo;
};

// In order: "extre" (Extreme drives) must come before "e", "ft-" before "ft", "fm-" before the
// other "fm" prefixes; "mm" is the two-letter prefix of one maker's enterprise drives.
constexpr PrefixRule kLogoRules[] = {
    {"a2", "smart"},
    {"ap12", "apacer"},
    {"ap24", "apacer"},
    {"ap25", "apacer"},
    {"ap32", "apacer"},
    {"ap48", "apacer"},
    {"ap64", "apacer"},
    {"ap96", "apacer"},
    {"ax", "axiom"},
    {"cactus", "cactus"},
    {"cmfs", "corsair"},
    {"cs-", "kingspec"},
    {"cssd", "corsair"},
    {"ct", "crucial"},
    {"d2c", "ocz"},
    {"extre", "sandisk"},
    {"e", "newertech"},
    {"fdv", "supertalent"},
    {"fe8", "supertalent"},
    {"fek", "supertalent"},
    {"feu", "supertalent"},
    {"ff6", "supertalent"},
    {"ff7", "supertalent"},
    {"ff8", "supertalent"},
    {"fm-", "g.skill"},
    {"fml", "supertalent"},
    {"fm2", "supertalent"},
    {"fm5", "supertalent"},
    {"fn4", "supertalent"},
    {"fn8", "supertalent"},
    {"fnh", "supertalent"},
    {"fnx", "supertalent"},
    {"fpg", "supertalent"},
    {"fph", "supertalent"},
    {"ft-", "g.skill"},
    {"ft", "supertalent"},
    {"ftr", "supertalent"},
    {"ftm", "supertalent"},
    {"fum", "supertalent"},
    {"gb", "hewlettpackard"},
    {"hfs", "skhynix"},
    {"hpt", "highpoint"},
    {"hts", "hitachi"},
    {"hua", "hgst"},
    {"hus", "hgst"},
    {"ic35", "ibm"},
    {"lq", "hp"},
    {"m4", "crucial"},
    {"mb", "hewlettpackard"},
    {"mercu", "owc"},
    {"mkns", "mushkin"},
    {"mm", "hewlettpackard"},
    {"mt", "micron"},
    {"newer", "newertech"},
    {"ministack", "newertech"},
    {"promise", "promise-tech"},
    {"qk", "hp"},
    {"radeo", "amd"},
    {"r3sl", "amd"},
    {"sd", "sandisk"},
    {"sfcf", "swissbit"},
    {"sg9x", "smart"},
    {"sh9m", "smart"},
    {"sk", "skhynix"},
    {"spcc", "siliconpower"},
    {"ssd9", "pny"},
    {"ssds", "intel"},
    {"st", "seagate"},
    {"team", "teamgroup"},
    {"tekq", "tekq"},
    {"toshiba-tr150", "toshiba"},
    {"toshiba-tr200", "toshiba"},
    {"tl2r", "ocz"},
    {"ts", "transcend"},
    {"u3", "sandisk"},
    {"ugb", "unigen"},
    {"ultra", "sandisk"},
    {"usb", "mass"},
    {"vb", "hewlettpackard"},
    {"voyager", "newertech"},
    {"wdc", "westerndigital"},
    {"xa", "seagate"},
    {"xf", "seagate"},
    {"xp", "seagate"},
    {"xs", "seagate"},
    {"za", "seagate"},
};

// The file-path table has only six prefixes, so any model outside them keeps its first word as its
// name.
constexpr PrefixRule kLogoPathRules[] = {
    {"ct", "crucial"},         {"m4", "crucial"},        {"st", "seagate"},
    {"wdc", "westerndigital"}, {"spcc", "siliconpower"}, {"newer", "newertech"},
};

// Serves both tables, and the array reference lets the loop walk each table in its declared order.
template <std::size_t N>
std::string logoByRules(const PrefixRule (&rules)[N], std::string_view model) {
    std::string word = firstWordOfModel(model);
    // An empty first word, from an empty model or one that begins with a blank or "_", is returned
    // empty without trying any rule.
    if (word.empty()) return word;
    for (const PrefixRule& rule : rules) {
        // For example, "CT500MX500SSD1" becomes "ct500mx500ssd1", which no earlier prefix matches
        // but "ct" does, giving "crucial". "EVO" becomes "evo", which "e" matches first, giving
        // "newertech".
        if (std::string_view(word).starts_with(rule.prefix)) return std::string(rule.logo);
    }
    // With no rule matching, the lower-cased word is the name itself: "Samsung SSD" gives
    // "samsung" from the full table.
    return word;
}

}  // namespace

std::string firstWordOfModel(std::string_view model) {
    std::string word;
    for (char c : model) {
        // Only a blank or an underscore ends the word, so tabs and other characters stay in it.
        if (c == ' ' || c == '_') break;
        // Each byte goes through unsigned char, so tolower is never handed a negative value.
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return word;
}

std::string logoNameForModel(std::string_view model) {
    return logoByRules(kLogoRules, model);
}

std::string logoPathNameForModel(std::string_view model) {
    return logoByRules(kLogoPathRules, model);
}

std::vector<std::string_view> makerLogoNames() {
    std::vector<std::string_view> names;
    // The linear search keeps only a name's first occurrence, so the list follows the table's
    // order, and the table's small size keeps the repeated scans cheap.
    for (const PrefixRule& rule : kLogoRules) {
        if (std::find(names.begin(), names.end(), rule.logo) == names.end()) names.push_back(rule.logo);
    }
    return names;
}

}  // namespace kelvane::driveaccess::logos
