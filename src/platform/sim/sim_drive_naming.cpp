/*
 * Does the simulated computer's drive-name parsing with plain string work: it cuts a BSD name down
 * to its whole-disk part and reads the unit number that follows "disk".
 */
#include "platform/sim/sim_drive_naming.h"

#include <charconv>

namespace kelvane::platform::sim {

namespace {

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so the replacement itself is never matched
    // again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

std::string SimDriveNaming::wholeDiskName(std::string_view bsdName) const {
    std::string masked = replaceAll(std::string(bsdName), "disk", "dizk") + "s";
    // The appended "s" makes sure find always succeeds, so resize never gets npos: "dizk4s2s" is
    // cut to "dizk4", and "dizk4s" to "dizk4".
    masked.resize(masked.find('s'));
    return replaceAll(std::move(masked), "dizk", "disk");
}

std::optional<std::int64_t> SimDriveNaming::unitNumber(std::string_view wholeDiskName) const {
    auto at = wholeDiskName.find("disk");
    if (at == std::string_view::npos) return std::nullopt;
    auto digits = wholeDiskName.substr(at + 4);
    std::int64_t unit = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), unit);
    // An empty tail, as in "disk", already fails through ec, so front() is never reached on an
    // empty view. A sign or an out-of-range number gives nullopt, and trailing text is ignored:
    // "disk4s1" gives 4.
    if (ec != std::errc() || end == digits.data() || digits.front() == '-' || digits.front() == '+')
        return std::nullopt;
    return unit;
}

}  // namespace kelvane::platform::sim
