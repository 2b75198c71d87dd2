#include <cstdio>

#include "commands.h"

namespace kelvane::probe {

int drivedbCommand(const Args&) {
    std::fprintf(stderr, "kelvane-probe: 'drivedb' is not available in this build yet\n");
    return 2;
}

}  // namespace kelvane::probe
