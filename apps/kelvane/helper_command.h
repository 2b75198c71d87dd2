#pragma once
// `kelvane helper …`: the privileged helper's requests, for the user who runs the command.

#include <chrono>
#include <string>
#include <vector>

namespace kelvane::cli {

const char* helperSynopsis();
std::string helperManual();
// `words`: what follows "helper" on the command line. Returns the exit status.
int runHelperCommand(const std::vector<std::string>& words, std::chrono::milliseconds timeout);

}  // namespace kelvane::cli
