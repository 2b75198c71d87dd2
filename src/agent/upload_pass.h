#pragma once
// One pass of the log upload: every history file of the folder, sent to the configured server
// as one signed POST each. The transfers run on; each one's outcome is logged when it ends.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/defaults.h"
#include "platform/http.h"

namespace kelvane::agent::upload {

struct PassContext {
    platform::Defaults& defaults;  // keeps "deviceId" (made when missing)
    std::string server;            // "https://host[:port]" or the host alone; "" for none
    platform::Http* http;          // none: the computer has no network
    std::filesystem::path historyFolder;
    // Called after each transfer's outcome is logged, on the transfer's thread.
    std::function<void(const std::string& fileName, const platform::HttpResponse& response)> transferDone =
        {};
};

// Starts the pass's transfers and returns how many it started.
std::size_t uploadPass(const PassContext& context);

}  // namespace kelvane::agent::upload
