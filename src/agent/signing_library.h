#pragma once
// libcrypto, loaded the first time an upload is signed. The agent signs a few bytes once per
// upload pass, which most agents never run; linked at start-up, libcrypto would stay mapped and
// resident (about 3 MB) in every idle agent for nothing.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>

namespace kelvane::agent::upload {

struct SigningLibrary {
    // Typed by the library's own headers, so a changed signature fails the build, not a signing.
    decltype(&::HMAC) hmac;
    decltype(&::EVP_sha256) sha256;
    decltype(&::EVP_EncodeBlock) encodeBase64;
};

// The loaded library, or nullptr with why it could not be loaded. Loaded once per process and
// never unloaded.
const SigningLibrary* signingLibrary(std::string& why);

}  // namespace kelvane::agent::upload
