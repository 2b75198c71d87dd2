#include <cstdio>

#include "commands.h"

namespace kelvane::probe {

int recordCommand(const Args&) {
    std::fprintf(stderr, "kelvane-probe: 'record' is not available in this build yet\n");
    return 2;
}

}  // namespace kelvane::probe
