#pragma once
// A fixture that cannot describe a computer: the message says what is wrong and where.

#include <stdexcept>
#include <string>

namespace kelvane::platform::sim {

class FixtureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace kelvane::platform::sim
