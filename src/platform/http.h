#pragma once
// Fetching one document over HTTP(S), the way a desktop system's URL loading does: redirects
// followed, the answer's MIME type and suggested file name reported, a bounded body, and every
// TLS connection verified (the system's trust store, host names checked, no host exempt).

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::platform {

struct HttpRequest {
    std::string url;
    // The transfer is abandoned when it makes no progress (connecting, or no byte received)
    // for this long.
    std::chrono::milliseconds timeout{15000};
    // An answer whose body would be larger is cut off and reported as an error, never handed
    // over in part.
    std::size_t maxBodyBytes = std::size_t{32} * 1024 * 1024;
    // With a body the request is a POST (unless the method names another), without one a GET.
    std::string method{};
    std::vector<std::pair<std::string, std::string>> headers{};  // name, value; sent as given
    std::optional<std::string> body{};
};

// Why a transfer brought no answer. The code is the world's own (libcurl's error number on
// Linux); the texts are for people.
struct HttpError {
    long code = 0;
    std::string description;
    std::string recoverySuggestion;  // may be empty
};

struct HttpResponse {
    std::optional<HttpError> error;  // set when there is no answer; the fields below are then empty
    long status = 0;                 // HTTP status of the final answer (after redirects)
    std::string finalUrl;            // the URL that answered, after redirects
    std::string mimeType;            // lower case, without parameters: "text/plain"
    std::string suggestedFilename;   // see suggestedFilename() below
    std::string body;
};

class Http {
  public:
    using Completion = std::function<void(HttpResponse)>;
    virtual ~Http() = default;
    // Starts the transfer and returns at once. The completion runs exactly once, on a thread of
    // the service, unless the service is destroyed first (transfers in flight are then abandoned
    // without a completion).
    virtual void fetch(HttpRequest request, Completion completion) = 0;
};

// The MIME type of a Content-Type header value: its first part, trimmed and in lower case
// ("Text/Plain; charset=utf-8" gives "text/plain").
std::string mimeTypeOf(std::string_view contentType);

// The file name an answer suggests: the "filename" of its Content-Disposition header when it
// has one (a path in it is reduced to its last part), else the last path segment of the final
// URL, percent-decoded; "" when neither names a file.
std::string suggestedFilename(std::string_view contentDisposition, std::string_view finalUrl);

}  // namespace kelvane::platform
