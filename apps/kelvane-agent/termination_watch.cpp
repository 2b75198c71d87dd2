#include "termination_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

#include "foundation/dispatch/thread_name.h"

namespace kelvane::agentapp {

namespace {

// The number of the signal read from the signalfd; 0 when none was pending.
int readSignal(int signalFd) {
    signalfd_siginfo info{};
    if (::read(signalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
}

[[noreturn]] void endNow(int signo, const std::string& why) {
    const std::string line = "kelvane-agent: " + why + "; ending without finishing\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
    // No destructors, no atexit handlers: other threads may be anywhere.
    ::_exit(128 + signo);
}

std::string signalName(int signo) {
    return signo == SIGINT ? "SIGINT" : signo == SIGTERM ? "SIGTERM" : "signal " + std::to_string(signo);
}

}  // namespace

TerminationWatch::TerminationWatch(int signalFd, std::function<void()> requestStop,
                                   std::chrono::milliseconds grace)
    : signalFd_(signalFd),
      wakeFd_(::eventfd(0, EFD_CLOEXEC)),
      requestStop_(std::move(requestStop)),
      grace_(grace),
      thread_([this] { watch(); }) {}

TerminationWatch::~TerminationWatch() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(wakeFd_);
}

void TerminationWatch::watch() {
    dispatch::nameCurrentThread("kelvane.signals");  // told apart from the queues' threads
    using Clock = std::chrono::steady_clock;
    int received = 0;  // the first termination signal, once one came
    Clock::time_point deadline;
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int ready = ::poll(fds, 2, received ? static_cast<int>(std::max<long>(left.count(), 0)) : -1);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) return;  // the run ended
        if (received && Clock::now() >= deadline)
            endNow(received,
                   "still busy " + std::to_string(grace_.count()) + " ms after " + signalName(received));
        if (!(fds[0].revents & POLLIN)) continue;
        const int signo = readSignal(signalFd_);
        if (!signo) continue;
        if (received) endNow(signo, signalName(signo) + " after " + signalName(received));
        received = signo;
        deadline = Clock::now() + grace_;
        requestStop_();
    }
}

}  // namespace kelvane::agentapp
