/*
 * Builds the update-check message around the text of the KELVANE_VERSION macro.
 */
#include "mainapp/update_source_text.h"

namespace kelvane::mainapp {

std::string updateSourceText() {
    return std::string("You are running Kelvane ") + KELVANE_VERSION +
           ". Updates come from your distribution's packages: install them with your software centre or "
           "package manager.";
}

}  // namespace kelvane::mainapp
