// The two switches the main application passes on: automatic update checks and the periodic
// log upload. Each is logged and stored; the timers they start belong to those features.

#include "agent/agent_names.h"
#include "agent/app_delegate.h"
#include "eventlog/ts_log.h"

namespace kelvane::agent {

void AppDelegate::setShouldUpdate(bool shouldUpdate) {
    tsLog::entry(std::string("AGT setShouldUpdate: ") + (shouldUpdate ? "1" : "0"));
    platform_.defaults->set(names::kShouldUpdateAutomatically, Value(shouldUpdate));
}

void AppDelegate::setShouldUpload(bool shouldUpload) {
    tsLog::entry(std::string("AGT setShouldUpload: ") + (shouldUpload ? "1" : "0"));
    platform_.defaults->set(names::kShouldSendLogs, Value(shouldUpload));
}

}  // namespace kelvane::agent
