#pragma once
// The network of the simulated computer: every request is recorded and answered from a script.
// A URL without a scripted answer cannot be reached, as on a computer without network.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/dispatch/dispatch.h"
#include "platform/http.h"

namespace kelvane::platform::sim {

struct ScriptedHttpAnswer {
    long status = 200;
    std::string mimeType = "text/plain";
    std::optional<std::string> suggestedFilename;  // default: the last segment of the URL
    std::string body;
    std::optional<HttpError> error;  // a transfer that fails instead of answering
    dispatch::Duration delay{};      // on the dispatcher's clock; past the request's timeout it times out
};

class SimHttp : public Http {
  public:
    explicit SimHttp(dispatch::Dispatcher& dispatcher,
                     std::map<std::string, ScriptedHttpAnswer> answers = {});

    // Reads the fixture's optional "http" member: URL → {"status", "mimeType",
    // "suggestedFilename", "body" or "bodyFile" (relative to fixtureFolder), "error" {"code",
    // "description"}, "delaySeconds"}. Throws FixtureError naming what is malformed.
    static std::map<std::string, ScriptedHttpAnswer> answersFromFixture(
        const nlohmann::json& fixture, const std::filesystem::path& fixtureFolder);

    void answer(const std::string& url, ScriptedHttpAnswer answer);
    void fetch(HttpRequest request, Completion completion) override;
    // Every URL asked for, in order.
    std::vector<std::string> requests() const;
    // Every request whole (method, headers, body), in order.
    std::vector<HttpRequest> sentRequests() const;

  private:
    HttpResponse respond(const HttpRequest& request, const std::optional<ScriptedHttpAnswer>& answer);

    dispatch::Dispatcher& dispatcher_;
    mutable std::mutex mutex_;
    std::map<std::string, ScriptedHttpAnswer> answers_;
    std::vector<HttpRequest> requests_;
};

}  // namespace kelvane::platform::sim
