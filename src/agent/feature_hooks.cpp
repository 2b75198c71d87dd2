// Calls the drive paths make into features that are not part of this agent yet. Each body says
// which feature will fill it; until then the call is a deliberate no-op.

#include "agent/app_delegate.h"
#include "eventlog/ts_log.h"

namespace kelvane::agent {}  // namespace kelvane::agent
