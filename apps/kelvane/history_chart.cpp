#include "history_chart.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern char** environ;

namespace kelvane::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* kChartProgram = "kelvane-history-chart";

// The chart program: installed in PREFIX/libexec/kelvane beside the client's PREFIX/bin, or in
// its own folder of the build tree. Empty when neither is there.
fs::path chartProgram() {
    std::error_code error;
    const auto folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    if (error) return {};
    for (const auto& candidate : {folder.parent_path() / "libexec" / "kelvane" / kChartProgram,
                                  folder.parent_path() / kChartProgram / kChartProgram}) {
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::vector<std::string> chartArguments(const HistoryChartRequest& request) {
    char threshold[32];
    std::snprintf(threshold, sizeof threshold, "%.17g", request.lowLifeThreshold);
    std::vector<std::string> arguments{kChartProgram,
                                       request.historyFile.string(),
                                       request.svg ? "--svg" : "--png",
                                       request.picture.string(),
                                       "--threshold",
                                       threshold};
    if (request.nvme) arguments.emplace_back("--nvme");
    if (request.attribute) arguments.insert(arguments.end(), {"--attribute", *request.attribute});
    return arguments;
}

}  // namespace

bool writeHistoryChart(const HistoryChartRequest& request) {
    const auto program = chartProgram();
    if (program.empty()) {
        std::fprintf(stderr,
                     "kelvane: history: this installation draws no charts (%s, built with Qt, is missing)\n",
                     kChartProgram);
        return false;
    }
    const auto arguments = chartArguments(request);
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Standard output and error and the environment are the client's: the program's problems
    // reach the user as the client's own, and a display or Qt setting of the user's applies.
    pid_t pid = 0;
    if (const int failed = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)) {
        std::fprintf(stderr, "kelvane: history: cannot run %s: %s\n", program.c_str(), std::strerror(failed));
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "kelvane: history: %s ended by signal %d\n", kChartProgram, WTERMSIG(status));
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kelvane::cli
