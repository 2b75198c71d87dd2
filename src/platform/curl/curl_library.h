#pragma once
// libcurl's entry points, loaded when the first transfer starts rather than at program start.
// libcurl brings its TLS stack and some thirty libraries with it (GSSAPI, LDAP, SSH, IDN, …);
// linked directly, every start of the agent and the probe would map and relocate them all,
// which costs more than the rest of the start together, though a download happens once a day.

#include <curl/curl.h>

#include <string>

namespace kelvane::platform::curl {

struct CurlLibrary {
    CURLcode (*globalInit)(long flags);
    CURL* (*easyInit)();
    void (*easyCleanup)(CURL* handle);
    CURLcode (*easySetopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easyPerform)(CURL* handle);
    CURLcode (*easyGetinfo)(CURL* handle, CURLINFO info, ...);
    const char* (*easyStrerror)(CURLcode code);
    curl_slist* (*slistAppend)(curl_slist* list, const char* line);
    void (*slistFreeAll)(curl_slist* list);
};

// libcurl, loaded and initialised once for the whole process (curl_global_init); nullptr when
// it cannot be loaded, with the loader's reason in `why`.
const CurlLibrary* curlLibrary(std::string& why);

}  // namespace kelvane::platform::curl
