#pragma once
// One pass of the log upload: every history file of the folder, sent to the configured server
// as one signed POST each. The transfers run on; each one's outcome is logged when it ends.

#include <cstddef>
#include <filesystem>
#include <functional>

#include "platform/defaults.h"
#include "platform/http.h"

namespace kelvane::agent::upload {

struct PassContext {
    platform::Defaults& defaults;  // "deviceId" (made when missing) and "logUploadServer"
    platform::Http* http;          // none: the computer has no network
    std::filesystem::path historyFolder;
    // Called after each transfer's outcome is logged, on the transfer's thread.
    std::function<void()> transferDone = {};
};

// Starts the pass's transfers and returns how many it started.
std::size_t uploadPass(const PassContext& context);

}  // namespace kelvane::agent::upload
