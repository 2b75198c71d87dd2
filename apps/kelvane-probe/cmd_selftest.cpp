#include <cstdio>

#include "commands.h"

namespace kelvane::probe {

int selftestCommand(const Args&) {
    std::fprintf(stderr, "kelvane-probe: 'selftest' is not available in this build yet\n");
    return 2;
}

}  // namespace kelvane::probe
