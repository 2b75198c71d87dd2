/*
 * Builds one terminal line: a bar of barWidth cells, the place out of total, and the current
 * type's name and seconds.
 */
#include "mainapp/report_progress_text.h"

#include <algorithm>

namespace kelvane::mainapp {

std::string reportProgressLine(const std::string& dataType, unsigned done, unsigned total, unsigned seconds,
                               unsigned barWidth) {
    done = std::min(done, total);
    // Done is clamped, and the product is taken in 64 bits: 3 of 8 in 24 cells fills 9.
    const auto filled = total == 0 ? 0u : static_cast<unsigned>(std::uint64_t{done} * barWidth / total);
    std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]";
    // A named type counts as under way: done 3 of 8 shows 4/8.
    const auto place = dataType.empty() ? done : std::min(done + 1, total);
    line += "  " + std::to_string(place) + "/" + std::to_string(total);
    if (!dataType.empty()) line += "  " + dataType + "  " + std::to_string(seconds) + " s";
    return line;
}

}  // namespace kelvane::mainapp
