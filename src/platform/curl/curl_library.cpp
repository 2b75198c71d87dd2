/*
 * Opens libcurl at run time, resolves the nine entry points CurlLibrary holds, and then runs
 * curl_global_init. curlLibrary passes &load to loadedOnce and returns what it gives back. Any
 * failure leaves its reason in the Loaded's problem string.
 */
#include "platform/curl/curl_library.h"

#include "foundation/loaded_library.h"

namespace kelvane::platform::curl {

namespace {

// The library name of the ABI <curl/curl.h> describes; it has been 4 since 2006.
constexpr const char* kLibcurl = "libcurl.so.4";

template <typename Function>
bool resolve(void* library, const char* name, Function& function, std::string& why) {
    return libraries::resolveFunction(library, kLibcurl, name, function, why);
}

// The && chain stops at the first symbol that fails to resolve, so problem names that symbol, and
// curl_global_init is reached only when all nine resolved.
libraries::Loaded<CurlLibrary> load() {
    libraries::Loaded<CurlLibrary> out;
    // Never unloaded: libcurl's global state lives as long as the process.
    void* handle = libraries::openLibrary(kLibcurl, out.problem);
    if (!handle) return out;
    CurlLibrary& l = out.functions;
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
    // Uses easyStrerror, which the chain above has already resolved. A failed global init leaves
    // the functions filled in but sets problem.
    if (const CURLcode code = l.globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        out.problem = std::string(kLibcurl) + ": " + l.easyStrerror(code);
    return out;
}

}  // namespace

const CurlLibrary* curlLibrary(std::string& why) {
    return libraries::loadedOnce(&load, why);
}

}  // namespace kelvane::platform::curl
