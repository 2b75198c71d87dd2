#include "termination_watch.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <string>

namespace kelvane::agentapp {

namespace {

// What the handlers need, set before they are installed and only read by them. Process-wide
// because a signal handler can reach nothing else; one watch at a time.
struct HandlerState {
    volatile std::sig_atomic_t received = 0;  // the first termination signal, once one came
    // Open for the life of the process: a signal taken by another thread just as a watch ends
    // must never write into a descriptor number that has been given to a file since.
    int wakeFd = -1;
    timer_t graceTimer{};
    itimerspec grace{};
    int graceSignal = 0;
    // The last words for every way the run can be cut short, written before any signal comes.
    std::string busyAfterInt, busyAfterTerm, intAfterInt, intAfterTerm, termAfterInt, termAfterTerm;
};
HandlerState state;

std::string signalName(int signo) {
    return signo == SIGINT ? "SIGINT" : signo == SIGTERM ? "SIGTERM" : "signal " + std::to_string(signo);
}

std::string lastWords(const std::string& why) {
    return "kelvane-agent: " + why + "; ending without finishing\n";
}

[[noreturn]] void endNow(int signo, const std::string& line) {
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
    // No destructors, no atexit handlers: other threads may be anywhere.
    ::_exit(128 + signo);
}

void onTerminationSignal(int signo) {
    const int first = state.received;
    if (first)
        endNow(signo, signo == SIGINT ? (first == SIGINT ? state.intAfterInt : state.intAfterTerm)
                                      : (first == SIGINT ? state.termAfterInt : state.termAfterTerm));
    state.received = signo;
    ::timer_settime(state.graceTimer, 0, &state.grace, nullptr);
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(state.wakeFd, &one, sizeof one);
}

void onGraceOver(int) {
    const int first = state.received;
    endNow(first, first == SIGINT ? state.busyAfterInt : state.busyAfterTerm);
}

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void handle(int signo, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);  // one handler at a time
    action.sa_flags = SA_RESTART;
    ::sigaction(signo, &action, nullptr);
}

}  // namespace

void blockTerminationSignals() {
    const auto set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationWatch::TerminationWatch(dispatch::Dispatcher& dispatcher, std::chrono::milliseconds grace)
    : dispatcher_(dispatcher) {
    const auto busy = "still busy " + std::to_string(grace.count()) + " ms after ";
    state.busyAfterInt = lastWords(busy + signalName(SIGINT));
    state.busyAfterTerm = lastWords(busy + signalName(SIGTERM));
    state.intAfterInt = lastWords("SIGINT after SIGINT");
    state.intAfterTerm = lastWords("SIGINT after SIGTERM");
    state.termAfterInt = lastWords("SIGTERM after SIGINT");
    state.termAfterTerm = lastWords("SIGTERM after SIGTERM");
    state.received = 0;
    if (state.wakeFd < 0) state.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(grace);
    state.grace.it_value.tv_sec = static_cast<time_t>(seconds.count());
    state.grace.it_value.tv_nsec = static_cast<long>(std::chrono::nanoseconds(grace - seconds).count());
    // A real-time signal of its own: SIGALRM may belong to a library.
    state.graceSignal = SIGRTMIN;
    sigevent expiry{};
    expiry.sigev_notify = SIGEV_SIGNAL;
    expiry.sigev_signo = state.graceSignal;
    ::timer_create(CLOCK_MONOTONIC, &expiry, &state.graceTimer);
    handle(state.graceSignal, onGraceOver);
    handle(SIGINT, onTerminationSignal);
    handle(SIGTERM, onTerminationSignal);

    dispatcher_.watchFd(state.wakeFd, [this] {
        std::uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(state.wakeFd, &count, sizeof count);
        dispatcher_.stop();
    });
    const auto set = terminationSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TerminationWatch::~TerminationWatch() {
    blockTerminationSignals();
    if (!state.received) {
        // Nothing asked the run to end: no grace period is running out.
        ::timer_delete(state.graceTimer);
    }
    dispatcher_.unwatchFd(state.wakeFd);
}

}  // namespace kelvane::agentapp
