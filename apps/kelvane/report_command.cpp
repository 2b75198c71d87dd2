#include "report_command.h"

#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>

#include "mainapp/report_progress_text.h"

namespace kelvane::cli {

namespace {

using namespace std::chrono_literals;

// Longer than the agent spends on any one data type: a report that says nothing for this long
// has lost its agent.
constexpr auto kSilenceLimit = 300s;
// How long a cancelled report may take to clean up and say so.
constexpr auto kCancelLimit = 30s;

// What the agent's signals tell, handed from the bus thread to the command.
struct ReportState {
    std::mutex mutex;
    std::condition_variable changed;
    std::string line;  // the progress to draw, "" once drawn
    std::optional<std::string> archive;
    std::chrono::steady_clock::time_point lastWord = std::chrono::steady_clock::now();
};

// On a terminal the bar is redrawn in place; elsewhere (a log, a pipe) each change is a line.
void draw(const std::string& line, bool terminal) {
    if (terminal)
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
    else
        std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Set by SIGINT or SIGTERM, whichever thread the signal reaches (the bus thread runs already).
volatile sig_atomic_t g_interrupted = 0;

void noteInterruption(int) {
    g_interrupted = 1;
}

void catchInterruptions() {
    struct sigaction action {};
    action.sa_handler = noteInterruption;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

const char* const kReportManual =
    "Asks the agent for a diagnostic report, as the status menu's \"Send a Report…\" does, and\n"
    "follows it: a progress bar on standard error shows the data types collected, the one being\n"
    "collected now and the seconds spent on it. At the end the archive's path is printed on\n"
    "standard output, and the agent offers it by e-mail to support. Ctrl-C (or SIGTERM) cancels\n"
    "the report: the agent ends its collector and deletes the report folder; no archive is left.\n"
    "A report that runs already (started from the menu) is followed rather than started again.\n\n"
    "Exit status 1 when the report was cancelled or could not be made (the agent's event log\n"
    "says why).\n";

int report(mainapp::AgentClient& agent, platform::dbus::BusConnection&, const Invocation&) {
    catchInterruptions();
    auto state = std::make_shared<ReportState>();
    agent.receiveReportSignals(
        {[state](const std::string& dataType, unsigned done, unsigned total, unsigned seconds) {
             std::lock_guard lock(state->mutex);
             state->line = mainapp::reportProgressLine(dataType, done, total, seconds);
             state->lastWord = std::chrono::steady_clock::now();
             state->changed.notify_all();
         },
         [state](const std::string& archive) {
             std::lock_guard lock(state->mutex);
             state->archive = archive;
             state->changed.notify_all();
         }});
    agent.sendReport();

    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    std::optional<std::chrono::steady_clock::time_point> cancelledAt;
    std::unique_lock lock(state->mutex);
    while (!state->archive) {
        state->changed.wait_for(lock, 100ms);
        if (!state->line.empty()) draw(std::exchange(state->line, {}), terminal);
        const auto now = std::chrono::steady_clock::now();
        if (!cancelledAt && g_interrupted) {
            cancelledAt = now;
            lock.unlock();
            if (terminal) std::fputs("\n", stderr);
            std::fputs("Cancelling the report…\n", stderr);
            agent.cancelReport();
            lock.lock();
        }
        if ((cancelledAt && now - *cancelledAt > kCancelLimit) || now - state->lastWord > kSilenceLimit) {
            if (terminal) std::fputs("\n", stderr);
            std::fputs("kelvane: the agent stopped reporting progress; see its event log\n", stderr);
            return kFailed;
        }
    }
    if (terminal) std::fputs("\n", stderr);
    if (state->archive->empty()) {
        std::fputs(cancelledAt ? "The report was cancelled.\n"
                               : "No report was made; the agent's event log says why.\n",
                   stderr);
        return kFailed;
    }
    std::printf("%s\n", state->archive->c_str());
    return kOk;
}

}  // namespace kelvane::cli
