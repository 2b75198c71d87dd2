#pragma once
// The agent's metrics over HTTP: GET /metrics answers with the text the agent renders at that
// moment (Prometheus text exposition); every other path is 404. The server runs on threads of
// its own, so a slow scraper never holds up the drive queue.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "metrics_endpoint.h"

namespace httplib {
class Server;
}

namespace kelvane::agentapp {

class MetricsServer {
  public:
    using Render = std::function<std::string()>;
    explicit MetricsServer(Render render);
    ~MetricsServer();  // stops serving and waits for the server's threads
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds and starts serving; false with `error` saying why (address in use, no such address).
    bool start(const MetricsEndpoint& endpoint, std::string& error);
    int port() const { return port_; }

  private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
    int port_ = 0;
};

}  // namespace kelvane::agentapp
