// Calls the drive paths make into features that are not part of this agent yet. Each body says
// which feature will fill it; until then the call is a deliberate no-op.

#include "agent/app_delegate.h"
#include "eventlog/ts_log.h"

namespace kelvane::agent {

void AppDelegate::cancelReport() {}  // diagnostic report

// Commands of the status menu whose features are still to come: the choice is logged.
void AppDelegate::sendReport() {  // diagnostic report
    tsLog::entry("AGT menu Send a Report...");
}

}  // namespace kelvane::agent
