/*
 * Assembles the parts of one upload: the multipart content type and body around kBoundary, the
 * device identifier's HMAC signature through the signing library, the test for history file names,
 * and the HTTPS endpoint derived from the server setting. uploadPass calls signature once per pass
 * and body once per file, so every file of a pass carries the same signature.
 */
#include "agent/upload_request.h"

#include <algorithm>
#include <array>

#include "agent/signing_library.h"
#include "foundation/text/matches_predicate.h"

namespace kelvane::agent::upload {

namespace {

// The key the collecting server shares with every agent; it proves that an upload comes from
// Kelvane, not who sent it.
constexpr std::string_view kSigningKey = "Rw3kTq9ZbN6xLc2YhV8mPd5sGf1JuA7o";

constexpr std::string_view kHistoryFilePattern = "SMARTdata_[0-9A-Z -]{1,40}_[0-9A-Z -]{1,20}.csv";

std::string delimiter() {
    return "--" + std::string(kBoundary) + "\r\n";
}

std::string formField(std::string_view name, std::string_view value) {
    return delimiter() + "Content-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" +
           std::string(value) + "\r\n";
}

// ':' lets a port through, and '[' and ']' let a bracketed address through. '/', '?', '@' and all
// other characters fail, which is how a path, a query or user information is refused.
bool isHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '[' || c == ']';
}

}  // namespace

std::string contentType() {
    return "multipart/form-data; boundary=" + std::string(kBoundary);
}

std::optional<std::string> signature(std::string_view deviceId, std::string& why) {
    const SigningLibrary* crypto = signingLibrary(why);
    if (!crypto) return std::nullopt;
    // EVP_MAX_MD_SIZE bounds every digest the library can produce. HMAC-SHA256 sets length to 32.
    constexpr std::size_t kLargestDigest = EVP_MAX_MD_SIZE;
    std::array<unsigned char, kLargestDigest> digest{};
    unsigned int length = 0;
    crypto->hmac(crypto->sha256(), kSigningKey.data(), static_cast<int>(kSigningKey.size()),
                 reinterpret_cast<const unsigned char*>(deviceId.data()), deviceId.size(), digest.data(),
                 &length);
    // The encoder writes 4 characters per 3 bytes, padded, with no line breaks, and a NUL.
    std::array<unsigned char, 4 * ((kLargestDigest + 2) / 3) + 1> base64{};
    // For 32 digest bytes this is 4 × ceil(32 / 3) = 44 characters.
    const int written = crypto->encodeBase64(base64.data(), digest.data(), static_cast<int>(length));
    return std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(written));
}

std::string body(std::string_view fileName, std::string_view fileText, std::string_view deviceId,
                 std::string_view signature) {
    std::string out = delimiter();
    // The file part is the only one with a filename and a content type. Its text is followed by CR
    // LF before the next delimiter.
    out +=
        "Content-Disposition: attachment; name=\"userfile\"; filename=\"" + std::string(fileName) + "\"\r\n";
    out += "Content-Type: application/octet-stream\r\n\r\n";
    out += std::string(fileText) + "\r\n";
    out += formField("UUID", deviceId);
    out += formField("salt", deviceId);
    out += formField("signature", signature);
    // The closing delimiter also has two hyphens after the boundary, and it ends the body.
    out += "--" + std::string(kBoundary) + "--\r\n";
    return out;
}

bool isHistoryFileName(std::string_view name) {
    // The predicate is built on the first call and reused. C++ makes that first initialisation
    // safe across threads.
    static const text::MatchesPredicate predicate(kHistoryFilePattern);
    return predicate.evaluate(name);
}

std::optional<std::string> endpointUrl(std::string_view server, std::string& why) {
    constexpr std::string_view kScheme = "https://";
    std::string_view host = server;
    if (const auto scheme = server.find("://"); scheme != std::string_view::npos) {
        std::string lower(server.substr(0, scheme + 3));
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (lower != kScheme) {
            why = "only https is used";
            return std::nullopt;
        }
        host = server.substr(scheme + 3);
    }
    if (host.ends_with('/')) host.remove_suffix(1);
    if (host.empty() || !std::all_of(host.begin(), host.end(), isHostCharacter)) {
        why = "\"" + std::string(server) + "\" is not a host name, with or without https:// and a port";
        return std::nullopt;
    }
    return std::string(kScheme) + std::string(host) + std::string(kEndpointPath);
}

}  // namespace kelvane::agent::upload
