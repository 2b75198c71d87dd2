#pragma once
// Running other programs, always as an argument vector (never a shell line built from data).

#include <optional>
#include <string>
#include <vector>

namespace kelvane::platform {

struct ProcessResult {
    int exitStatus = -1;  // -1: could not be started
    std::string output;   // standard output
};

class Processes {
  public:
    virtual ~Processes() = default;
    virtual ProcessResult run(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

}  // namespace kelvane::platform
