#pragma once
// What a person is told when they ask for an update check: Kelvane on Linux comes from the
// distribution's packages, so the check names the running version and where updates come from.
// The window shows it in its dialog; the command line prints it.

#include <string>

namespace kelvane::mainapp {

std::string updateSourceText();

}  // namespace kelvane::mainapp
