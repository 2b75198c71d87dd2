#include "platform/curl/curl_library.h"

#include <mutex>

#include "foundation/loaded_library.h"

namespace kelvane::platform::curl {

namespace {

// The library name of the ABI <curl/curl.h> describes; it has been 4 since 2006.
constexpr const char* kLibcurl = "libcurl.so.4";

template <typename Function>
bool resolve(void* library, const char* name, Function& function, std::string& why) {
    return libraries::resolveFunction(library, kLibcurl, name, function, why);
}

struct Loaded {
    CurlLibrary library{};
    std::string problem;  // empty when loaded
};

Loaded load() {
    Loaded out;
    // Never unloaded: libcurl's global state lives as long as the process.
    void* handle = libraries::openLibrary(kLibcurl, out.problem);
    if (!handle) return out;
    CurlLibrary& l = out.library;
    const bool complete = resolve(handle, "curl_global_init", l.globalInit, out.problem) &&
                          resolve(handle, "curl_easy_init", l.easyInit, out.problem) &&
                          resolve(handle, "curl_easy_cleanup", l.easyCleanup, out.problem) &&
                          resolve(handle, "curl_easy_setopt", l.easySetopt, out.problem) &&
                          resolve(handle, "curl_easy_perform", l.easyPerform, out.problem) &&
                          resolve(handle, "curl_easy_getinfo", l.easyGetinfo, out.problem) &&
                          resolve(handle, "curl_easy_strerror", l.easyStrerror, out.problem) &&
                          resolve(handle, "curl_slist_append", l.slistAppend, out.problem) &&
                          resolve(handle, "curl_slist_free_all", l.slistFreeAll, out.problem);
    if (!complete) return out;
    if (const CURLcode code = l.globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        out.problem = std::string(kLibcurl) + ": " + l.easyStrerror(code);
    return out;
}

}  // namespace

const CurlLibrary* curlLibrary(std::string& why) {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.problem.empty()) {
        why = loaded.problem;
        return nullptr;
    }
    return &loaded.library;
}

}  // namespace kelvane::platform::curl
