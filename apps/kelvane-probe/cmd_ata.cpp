#include <cstdio>

#include "commands.h"

namespace kelvane::probe {

int ataCommand(const Args&) {
    std::fprintf(stderr, "kelvane-probe: 'ata' is not available in this build yet\n");
    return 2;
}

}  // namespace kelvane::probe
