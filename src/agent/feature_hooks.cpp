// Calls the drive paths make into features that are not part of this agent yet. Each body says
// which feature will fill it; until then the call is a deliberate no-op.

#include "agent/app_delegate.h"

namespace kelvane::agent {

void AppDelegate::menuAddDrive(const Dictionary&) {}       // status menu
void AppDelegate::menuRemoveDrive(const std::string&) {}   // status menu
void AppDelegate::updateHealthIndicators() {}              // health indicators
void AppDelegate::checkLowLifeAlert(const Dictionary&) {}  // low-life alerts
void AppDelegate::currentDrives(const Dictionary&) {}      // the main application's connection
void AppDelegate::setShouldUpdate(bool) {}                 // update check
void AppDelegate::setShouldUpload(bool) {}                 // log upload

}  // namespace kelvane::agent
