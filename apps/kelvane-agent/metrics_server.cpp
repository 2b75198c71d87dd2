#include "metrics_server.h"

#include <httplib.h>

namespace kelvane::agentapp {

namespace {
// Scrapes are small and rare; two workers keep a second scraper from waiting on the first.
constexpr std::size_t kWorkers = 2;
constexpr const char* kExpositionType = "text/plain; version=0.0.4; charset=utf-8";
}  // namespace

MetricsServer::MetricsServer(Render render) : server_(std::make_unique<httplib::Server>()) {
    server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server_->Get("/metrics",
                 [render = std::move(render)](const httplib::Request&, httplib::Response& response) {
                     response.set_content(render(), kExpositionType);
                 });
}

MetricsServer::~MetricsServer() {
    if (!thread_.joinable()) return;
    // A stop before the server runs would be lost and the join would wait for ever.
    while (!server_->is_running() && !listenEnded_) std::this_thread::yield();
    server_->stop();
    thread_.join();
}

bool MetricsServer::start(const MetricsEndpoint& endpoint, std::string& error) {
    if (endpoint.port == 0) {
        port_ = server_->bind_to_any_port(endpoint.host);
    } else if (server_->bind_to_port(endpoint.host, endpoint.port)) {
        port_ = endpoint.port;
    } else {
        port_ = -1;
    }
    if (port_ < 0) {
        error = "cannot listen on " + endpoint.host + ":" + std::to_string(endpoint.port) +
                " (address in use or not one of this computer's)";
        return false;
    }
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        listenEnded_ = true;
    });
    return true;
}

}  // namespace kelvane::agentapp
