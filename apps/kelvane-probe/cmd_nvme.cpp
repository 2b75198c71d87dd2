#include <cstdio>

#include "commands.h"

namespace kelvane::probe {

int nvmeCommand(const Args&) {
    std::fprintf(stderr, "kelvane-probe: 'nvme' is not available in this build yet\n");
    return 2;
}

}  // namespace kelvane::probe
