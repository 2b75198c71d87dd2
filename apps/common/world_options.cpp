/*
 * Derives the default sandbox root from the user's environment.
 */
#include "common/world_options.h"

#include <cstdlib>

namespace kelvane::apps {

std::filesystem::path defaultSandboxRoot(const std::string& folder) {
    // A variable that is set but empty counts as unset and falls through to the next choice.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::filesystem::path(state) / "kelvane" / folder;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/state/kelvane" / folder;
    return "kelvane-" + folder;
}

}  // namespace kelvane::apps
