// kelvane-test-authority ADDRESS ACTION...: plays the polkit authority on a private system bus
// at ADDRESS, allowing the named actions and refusing all others, until SIGTERM or SIGINT. For
// looking at the window's self-test page (scripts/app-screenshots.sh) without the real polkit.

#include <csignal>
#include <cstdio>
#include <set>
#include <string>

#include "recording_authority.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: kelvane-test-authority BUS_ADDRESS [ACTION...]\n", stderr);
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocked before the bus thread starts, so that only sigwait below sees them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::set<std::string> allowed(argv + 2, argv + argc);
    kelvane::testing::RecordingAuthority authority(argv[1], allowed);
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
