#pragma once
// Who may ask a privileged service for what: each request names an action, and the authority
// decides for the caller of a connection (on Linux, polkit).

#include <string>

#include "platform/ipc.h"

namespace kelvane::platform {

class Authority {
  public:
    virtual ~Authority() = default;
    // Whether the connection's caller may perform the action now; may wait for the person to
    // authenticate. Any failure to decide is a refusal.
    virtual bool checkAuthorization(const std::string& actionId, const IpcConnection& caller) = 0;
};

}  // namespace kelvane::platform
