/*
 * Runs HTTP requests with a libcurl loaded at run time through CurlLibrary. fetch starts one
 * thread per request, which calls perform and hands the response to the completion. perform
 * validates the headers and configures an easy handle. Three callbacks then fill a Transfer on its
 * stack: onBody collects the body within the size limit, onHeader keeps the latest
 * Content-Disposition, and onProgress ends stalled or closing transfers. errorOf turns failures
 * into an HttpError with a suggestion for common causes. The destructor sets the closing flag
 * every transfer watches and joins the threads.
 */
#include "platform/curl/curl_http.h"

#include "platform/curl/curl_library.h"

#include <chrono>
#include <memory>
#include <optional>

namespace kelvane::platform::curl {

namespace {

using Clock = std::chrono::steady_clock;

// What one transfer collects while it runs; the callbacks get it as their user pointer.
struct Transfer {
    Transfer(const HttpRequest& httpRequest, const std::atomic<bool>& closingFlag)
        : request(httpRequest), closing(closingFlag) {}
    // References, not copies: the request and the closing flag outlive the transfer, which lasts
    // one perform call.
    const HttpRequest& request;
    const std::atomic<bool>& closing;
    std::string body;
    std::string disposition;  // Content-Disposition of the latest answer
    bool tooLarge = false;
    bool stalled = false;
    Clock::time_point lastProgress = Clock::now();
    // -1 matches no byte count, so the first progress call always counts as movement and starts
    // the stall clock.
    curl_off_t lastBytes = -1;
};

// Only the text is lowercased, so the prefix must be given in lowercase.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Checked before appending, so the body never exceeds maxBodyBytes: with a 10-byte limit and 8
    // bytes held, a 3-byte chunk is refused whole.
    if (transfer.body.size() + bytes > transfer.request.maxBodyBytes) {
        transfer.tooLarge = true;
        return 0;  // fewer bytes than offered: libcurl stops the transfer
    }
    transfer.body.append(data, bytes);
    return bytes;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    constexpr std::string_view kDisposition = "content-disposition:";
    if (line.starts_with("HTTP/")) {
        transfer.disposition.clear();  // a new answer begins (after a redirect)
    } else if (startsWithIgnoringCase(line, kDisposition)) {
        // The value keeps any spaces after the colon; only the trailing line break is cut.
        line.remove_prefix(kDisposition.size());
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        transfer.disposition = std::string(line);
    }
    return size * count;
}

// Called about once a second and whenever data moves: ends the transfer when the service
// closes, or when nothing has moved either way for the request's timeout (while connecting too).
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& transfer = *static_cast<Transfer*>(user);
    // A nonzero return makes libcurl abort the transfer.
    if (transfer.closing) return 1;
    const auto now = Clock::now();
    // Uses the sum of both directions: with a 30 s timeout, a total unchanged for more than 30 s
    // since it last moved marks the transfer stalled.
    if (received + sent != transfer.lastBytes) {
        transfer.lastBytes = received + sent;
        transfer.lastProgress = now;
    } else if (now - transfer.lastProgress > transfer.request.timeout) {
        transfer.stalled = true;
        return 1;
    }
    return 0;
}

std::string recoverySuggestion(CURLcode code) {
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return "The server's identity could not be verified, so nothing it sends is used.";
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
            return "Check the network connection and the proxy settings.";
        default:
            return "";
    }
}

HttpError errorOf(const CurlLibrary& lib, CURLcode code, const Transfer& transfer, const char* detail) {
    const auto limitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(transfer.request.timeout).count();
    // The flags are checked before the code because an abort from a callback carries only
    // libcurl's generic code; stalled wins over tooLarge.
    if (transfer.stalled)
        return {CURLE_OPERATION_TIMEDOUT,
                "Timeout was reached: nothing received for " + std::to_string(limitMs) + " ms",
                recoverySuggestion(CURLE_OPERATION_TIMEDOUT)};
    // Covers both limits: onBody refusing data, and libcurl refusing an answer too large for
    // CURLOPT_MAXFILESIZE_LARGE.
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return {CURLE_FILESIZE_EXCEEDED,
                "Maximum file size exceeded: the answer is larger than " +
                    std::to_string(transfer.request.maxBodyBytes) + " bytes",
                ""};
    std::string description = lib.easyStrerror(code);
    // The error buffer, when libcurl filled it, adds the specific cause to the generic text.
    if (detail && *detail) description += std::string(": ") + detail;
    return {code, description, recoverySuggestion(code)};
}

using HeaderList = std::unique_ptr<curl_slist, void (*)(curl_slist*)>;

// The request's own header lines, and an empty "Expect:" so that a body goes out at once rather
// than after a round trip asking the server whether it wants it. Nothing when a header name or
// value could break the request apart (a line break, a colon in the name).
std::optional<HeaderList> headerListOf(const CurlLibrary& lib, const HttpRequest& request) {
    HeaderList list(nullptr, lib.slistFreeAll);
    // slistAppend returns the list's head, which for a non-empty list is the pointer already held,
    // so release comes before reset to keep reset from freeing that list. On failure the old list
    // stays owned and is freed on return.
    auto append = [&lib, &list](const std::string& line) {
        auto* longer = lib.slistAppend(list.get(), line.c_str());
        if (!longer) return false;
        (void)list.release();
        list.reset(longer);
        return true;
    };
    for (const auto& [name, value] : request.headers) {
        // Every header is checked before anything is sent, and one bad header fails the whole
        // request.
        if (name.empty() || name.find_first_of(":\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
            return std::nullopt;
        std::string header = name;
        header += ": ";
        header += value;
        if (!append(header)) return std::nullopt;
    }
    if (request.body && !append("Expect:")) return std::nullopt;
    return list;
}

// The method and body of the request.
void setMethod(const CurlLibrary& lib, CURL* curl, const HttpRequest& request) {
    if (request.body) {
        // The size is set explicitly, so the body need not end in a NUL; libcurl uses the data in
        // place, so the request must outlive easyPerform.
        lib.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        lib.easySetopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    }
    const std::string defaultMethod = request.body ? "POST" : "GET";
    // A custom verb is set only when it differs from the default: a body with "PUT" goes out under
    // PUT, and an empty method keeps GET or POST.
    if (!request.method.empty() && request.method != defaultMethod)
        lib.easySetopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

HttpResponse perform(const HttpRequest& request, const std::filesystem::path& caFile,
                     const std::atomic<bool>& closing) {
    HttpResponse response;
    std::string why;
    const CurlLibrary* loaded = curlLibrary(why);
    if (!loaded) {
        response.error = HttpError{CURLE_FAILED_INIT, "The transfer library could not be loaded: " + why,
                                   "Install the libcurl4 package."};
        return response;
    }
    const CurlLibrary& lib = *loaded;
    auto headers = headerListOf(lib, request);
    if (!headers) {
        response.error = HttpError{CURLE_BAD_FUNCTION_ARGUMENT,
                                   "A request header holds a line break or a misplaced colon", ""};
        return response;
    }
    // Declared after headers, so on return the handle is cleaned up before the header list it
    // points to is freed.
    std::unique_ptr<CURL, void (*)(CURL*)> handle(lib.easyInit(), lib.easyCleanup);
    if (!handle) {
        response.error = HttpError{CURLE_FAILED_INIT, lib.easyStrerror(CURLE_FAILED_INIT), ""};
        return response;
    }
    CURL* curl = handle.get();
    Transfer transfer(request, closing);
    // libcurl writes into this buffer during easyPerform; it starts empty, so an unfilled buffer
    // adds nothing to the error.
    char detail[CURL_ERROR_SIZE] = "";

    lib.easySetopt(curl, CURLOPT_URL, request.url.c_str());
    // Only http and https may be requested, and redirects, at most 10, may only go to https.
    lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easySetopt(curl, CURLOPT_MAXREDIRS, 10L);
    lib.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");  // a redirect never drops TLS
    // HTTP/2 is tried only over TLS; plain http stays on HTTP/1.1.
    lib.easySetopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    lib.easySetopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
    lib.easySetopt(curl, CURLOPT_USERAGENT, "Kelvane");
    // Keeps libcurl from using signals for its timeouts, since signals are not confined to this
    // thread.
    lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    lib.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // An empty path leaves libcurl's default certificate store in place.
    if (!caFile.empty()) lib.easySetopt(curl, CURLOPT_CAINFO, caFile.c_str());
    // request.timeout bounds connecting here and any later silence through onProgress; no total
    // time limit is set.
    lib.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    lib.easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    lib.easySetopt(curl, CURLOPT_WRITEDATA, &transfer);
    lib.easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    lib.easySetopt(curl, CURLOPT_HEADERDATA, &transfer);
    // Progress callbacks are off by default; turning them on is what lets onProgress watch for
    // stalls and closing.
    lib.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    lib.easySetopt(curl, CURLOPT_XFERINFODATA, &transfer);
    lib.easySetopt(curl, CURLOPT_ERRORBUFFER, detail);
    lib.easySetopt(curl, CURLOPT_HTTPHEADER, headers->get());
    setMethod(lib, curl, request);

    const CURLcode code = lib.easyPerform(curl);
    // A failed transfer returns only the error, never a partial body.
    if (code != CURLE_OK) {
        response.error = errorOf(lib, code, transfer, detail);
        return response;
    }
    long status = 0;
    char* contentType = nullptr;
    char* finalUrl = nullptr;
    // Strings from getinfo belong to the handle, so they are copied into the response before the
    // handle is cleaned up on return.
    lib.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    lib.easyGetinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    lib.easyGetinfo(curl, CURLINFO_EFFECTIVE_URL, &finalUrl);
    response.status = status;
    response.finalUrl = finalUrl ? finalUrl : request.url;
    response.mimeType = mimeTypeOf(contentType ? contentType : "");
    // Uses the disposition of the final answer, since onHeader clears it at each status line.
    response.suggestedFilename = suggestedFilename(transfer.disposition, response.finalUrl);
    response.body = std::move(transfer.body);
    return response;
}

}  // namespace

CurlHttp::CurlHttp(std::filesystem::path caFile) : caFile_(std::move(caFile)) {}

CurlHttp::~CurlHttp() {
    // The threads are taken out under the lock after closing is set, so fetch starts no new ones.
    // Running transfers see the flag at their next progress callback and abort, so joining does
    // not wait for their timeouts.
    std::vector<std::thread> transfers;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        transfers.swap(transfers_);
    }
    for (auto& thread : transfers) thread.join();
}

void CurlHttp::fetch(HttpRequest request, Completion completion) {
    std::lock_guard lock(mutex_);
    // Once destruction has begun, a request is dropped without calling its completion.
    if (closing_) return;
    transfers_.emplace_back([this, request = std::move(request), completion = std::move(completion)] {
        HttpResponse response = perform(request, caFile_, closing_);
        // A transfer that sees the closing flag skips its completion; every thread stays in
        // transfers_ until the destructor joins it.
        if (!closing_) completion(std::move(response));
    });
}

}  // namespace kelvane::platform::curl
