#pragma once
// A system library loaded when a program first needs it rather than at its start: for libraries
// that map many pages (and often further libraries) which most runs never use. A library stays
// loaded for the life of the process, since its global state may outlive any one caller.

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace kelvane::libraries {

// Opens the library by its soname ("libcurl.so.4"); nullptr, with the loader's reason in why.
inline void* openLibrary(const char* soname, std::string& why) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        why = error ? error : std::string(soname) + " cannot be loaded";
    }
    return handle;
}

// Looks up one function of a library opened by openLibrary; false, with why, when it has none.
template <typename Function>
bool resolveFunction(void* handle, const char* soname, const char* symbol, Function& function,
                     std::string& why) {
    function = reinterpret_cast<Function>(::dlsym(handle, symbol));
    if (!function) why = std::string(soname) + " has no " + symbol;
    return function != nullptr;
}

// What loading a library gave: its functions, or the reason it has none.
template <typename Functions>
struct Loaded {
    Functions functions{};
    std::string problem;  // empty when loaded
};

// A library's functions, loaded by `load` when first asked for by any thread and kept for the
// process: one attempt, whose failure every later caller is told again. nullptr, with the
// reason in why, when it failed.
template <typename Functions>
const Functions* loadedOnce(Loaded<Functions> (*load)(), std::string& why) {
    static std::once_flag once;
    static Loaded<Functions> loaded;
    std::call_once(once, [load] { loaded = load(); });
    if (!loaded.problem.empty()) {
        why = loaded.problem;
        return nullptr;
    }
    return &loaded.functions;
}

}  // namespace kelvane::libraries
