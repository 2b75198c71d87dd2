#pragma once
// A main application for agent tests, in the same process: it connects to the agent's service
// through the simulated computer's IPC and records the callbacks it receives.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/sim_software.h"

namespace kelvane::agent::testing {

// A client in the same process: it records the callbacks it receives.
struct Client {
    std::shared_ptr<platform::IpcConnection> connection;
    std::mutex mutex;
    std::vector<std::pair<std::string, Array>> callbacks;

    Client(platform::sim::SimIpc& ipc, platform::sim::SimPeer peer) {
        connection = ipc.connect("Kelvane Agent", std::move(peer),
                                 [this](const std::string& selector, const Array& arguments, auto) {
                                     std::lock_guard lock(mutex);
                                     callbacks.emplace_back(selector, arguments);
                                 });
    }
    // Sends a request and returns its reply (the sim serves it on this thread).
    std::optional<Array> ask(const std::string& selector, Array arguments = {}) {
        std::optional<Array> reply;
        connection->send(selector, std::move(arguments), [&](Array values) { reply = std::move(values); });
        return reply;
    }
    std::vector<std::pair<std::string, Array>> received() {
        std::lock_guard lock(mutex);
        return callbacks;
    }
    std::vector<std::string> callbackNames() {
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (const auto& [selector, arguments] : callbacks) names.push_back(selector);
        return names;
    }
};

}  // namespace kelvane::agent::testing
