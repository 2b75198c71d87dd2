#include "agent/signing_library.h"

#include <mutex>

#include "foundation/loaded_library.h"

namespace kelvane::agent::upload {

namespace {

// The ABI of OpenSSL 3, whose <openssl/hmac.h> the signature was written against.
constexpr const char* kLibcrypto = "libcrypto.so.3";

template <typename Function>
bool resolve(void* library, const char* name, Function& function, std::string& why) {
    return libraries::resolveFunction(library, kLibcrypto, name, function, why);
}

struct Loaded {
    SigningLibrary library{};
    std::string problem;  // empty when loaded
};

Loaded load() {
    Loaded out;
    void* handle = libraries::openLibrary(kLibcrypto, out.problem);
    if (!handle) return out;
    SigningLibrary& l = out.library;
    [[maybe_unused]] const bool complete = resolve(handle, "HMAC", l.hmac, out.problem) &&
                                           resolve(handle, "EVP_sha256", l.sha256, out.problem) &&
                                           resolve(handle, "EVP_EncodeBlock", l.encodeBase64, out.problem);
    return out;
}

}  // namespace

const SigningLibrary* signingLibrary(std::string& why) {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.problem.empty()) {
        why = loaded.problem;
        return nullptr;
    }
    return &loaded.library;
}

}  // namespace kelvane::agent::upload
