// kelvane-history-chart HISTORY_FILE --png|--svg PICTURE [--nvme] [--threshold PERCENT]
//                       [--attribute ID]
//
// Draws a drive's history file as the main application's chart does, off screen, into a PNG or
// SVG picture. `kelvane history --png/--svg` runs it (with an argument vector, never a shell),
// so that the client's other commands start without mapping Qt.
//
// Exit status: 0 drawn; 1 the history cannot be drawn or the picture written (said on standard
// error as the client says its problems); 2 bad usage.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "history_picture.h"

namespace {

using kelvane::apps::HistoryChartRequest;

int usage(const std::string& problem) {
    std::fprintf(stderr,
                 "kelvane-history-chart: %s\nusage: kelvane-history-chart HISTORY_FILE --png|--svg PICTURE "
                 "[--nvme] [--threshold PERCENT] [--attribute ID]\n",
                 problem.c_str());
    return 2;
}

// A percentage as the agent's thresholds are: a plain number, nothing after it.
bool parsePercent(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && value >= 0 && value <= 100;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    HistoryChartRequest request;
    bool pictureGiven = false, historyGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& arg = args[i];
        const bool takesValue =
            arg == "--png" || arg == "--svg" || arg == "--threshold" || arg == "--attribute";
        if (takesValue && i + 1 >= args.size()) return usage(arg + " needs a value");
        if (arg == "--png" || arg == "--svg") {
            if (pictureGiven) return usage("one picture at a time (--png or --svg)");
            pictureGiven = true;
            request.svg = arg == "--svg";
            request.picture = args[++i];
        } else if (arg == "--threshold") {
            if (!parsePercent(args[++i], request.lowLifeThreshold))
                return usage("--threshold takes a percentage, not '" + args[i] + "'");
        } else if (arg == "--attribute") {
            request.attribute = args[++i];
        } else if (arg == "--nvme") {
            request.nvme = true;
        } else if (arg.starts_with("-") || historyGiven) {
            return usage("unexpected argument '" + arg + "'");
        } else {
            historyGiven = true;
            request.historyFile = arg;
        }
    }
    if (!historyGiven) return usage("which history file?");
    if (!pictureGiven) return usage("--png or --svg names the picture");
    if (const auto problem = kelvane::historychart::drawHistoryPicture(request)) {
        std::fprintf(stderr, "kelvane: history: %s\n", problem->c_str());
        return 1;
    }
    return 0;
}
