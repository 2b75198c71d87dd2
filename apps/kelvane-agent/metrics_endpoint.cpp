/*
 * Splits a --metrics-listen value at its last colon into host and port, strips IPv6 brackets, and
 * checks the port, reporting the first problem through error.
 */
#include "metrics_endpoint.h"

#include <charconv>

namespace kelvane::agentapp {

std::optional<MetricsEndpoint> parseMetricsEndpoint(std::string_view text, std::string& error) {
    MetricsEndpoint endpoint;
    std::string_view portText = text;
    // The last colon, so "[::1]:9633" splits before 9633; with no colon the whole text is the
    // port.
    if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        std::string_view host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        // A host holding a colon must have come in brackets: "::1:9633" is refused rather than
        // read as port 9633.
        if (host.find(':') != std::string_view::npos && text.front() != '[') {
            error = "an IPv6 address goes in brackets, as [::1]:9633, not '" + std::string(text) + "'";
            return std::nullopt;
        }
        // An empty host, as in ":9633", keeps the loopback default.
        if (!host.empty()) endpoint.host = std::string(host);
    }
    const auto [end, failure] =
        std::from_chars(portText.data(), portText.data() + portText.size(), endpoint.port);
    if (portText.empty() || failure != std::errc() || end != portText.data() + portText.size() ||
        endpoint.port < 0 || endpoint.port > 65535) {
        error = "a port is a number from 0 to 65535, not '" + std::string(portText) + "'";
        return std::nullopt;
    }
    return endpoint;
}

}  // namespace kelvane::agentapp
