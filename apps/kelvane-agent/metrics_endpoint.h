#pragma once
// Where `--metrics-listen` serves: "ADDR:PORT", "[IPV6]:PORT", or ":PORT" / "PORT" alone for the
// loopback address, so the drive table is never offered to the network unless asked for.

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::agentapp {

struct MetricsEndpoint {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port (the server says which)
};

// Nothing, with `error` saying why, for text that is no endpoint.
std::optional<MetricsEndpoint> parseMetricsEndpoint(std::string_view text, std::string& error);

}  // namespace kelvane::agentapp
