#pragma once
// The Http service on libcurl: HTTP/2 where the server offers it, redirects followed (to https
// only), the proxy from the environment (http_proxy, https_proxy, no_proxy, as every libcurl
// program), a bounded body, and every TLS connection verified against the system's trust
// store (or the given CA file) with the host name checked. No host is exempt: a download that
// anyone on the path could forge is worse than none.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http.h"

namespace kelvane::platform::curl {

class CurlHttp : public Http {
  public:
    // caFile: the certificates to trust instead of the system's store; empty for the system's.
    explicit CurlHttp(std::filesystem::path caFile = {});
    // Abandons the transfers in flight (without their completions) and waits for their threads.
    ~CurlHttp() override;
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    void fetch(HttpRequest request, Completion completion) override;

  private:
    const std::filesystem::path caFile_;
    std::atomic<bool> closing_{false};
    std::mutex mutex_;
    std::vector<std::thread> transfers_;  // one thread per transfer; a run makes a handful
};

}  // namespace kelvane::platform::curl
