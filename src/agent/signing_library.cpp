/*
 * Opens libcrypto by its OpenSSL 3 soname and resolves HMAC, EVP_sha256 and EVP_EncodeBlock into a
 * SigningLibrary; loadedOnce keeps the result for the process.
 */
#include "agent/signing_library.h"

#include "foundation/loaded_library.h"

namespace kelvane::agent::upload {

namespace {

// The ABI of OpenSSL 3, whose <openssl/hmac.h> the signature was written against.
constexpr const char* kLibcrypto = "libcrypto.so.3";

template <typename Function>
bool resolve(void* library, const char* name, Function& function, std::string& why) {
    return libraries::resolveFunction(library, kLibcrypto, name, function, why);
}

libraries::Loaded<SigningLibrary> load() {
    libraries::Loaded<SigningLibrary> out;
    void* handle = libraries::openLibrary(kLibcrypto, out.problem);
    // If the library cannot be opened, out carries only the reason from openLibrary.
    if (!handle) return out;
    SigningLibrary& l = out.functions;
    // The && chain stops at the first name that fails to resolve, and that reason is left in
    // out.problem.
    [[maybe_unused]] const bool complete = resolve(handle, "HMAC", l.hmac, out.problem) &&
                                           resolve(handle, "EVP_sha256", l.sha256, out.problem) &&
                                           resolve(handle, "EVP_EncodeBlock", l.encodeBase64, out.problem);
    return out;
}

}  // namespace

const SigningLibrary* signingLibrary(std::string& why) {
    return libraries::loadedOnce(&load, why);
}

}  // namespace kelvane::agent::upload
