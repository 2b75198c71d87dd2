#pragma once
// What one upload of a history file sends: the endpoint on the configured server, the
// signature of the device identifier, and the multipart body. The server checks the signature
// against the identifier and files the history under it; the layout is fixed byte for byte.

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::agent::upload {

// The boundary between the body's parts; each delimiter line adds two more hyphens before it.
inline constexpr std::string_view kBoundary = "--E021AE92-95A4-478C-B2EB-F3944B03A652--";
inline constexpr std::string_view kEndpointPath = "/Kelvane/digest.php";

// "multipart/form-data; boundary=…" with the boundary.
std::string contentType();

// HMAC-SHA256 with the agent's signing key over the UTF-8 bytes of the device identifier, in
// Base64: 44 characters, no line break; nothing, with why, when libcrypto cannot be loaded.
std::optional<std::string> signature(std::string_view deviceId, std::string& why);

// The body for one history file: the file under "userfile", then "UUID", "salt" (both the
// device identifier) and "signature", each part's lines ending in CR LF.
std::string body(std::string_view fileName, std::string_view fileText, std::string_view deviceId,
                 std::string_view signature);

// Whether a name in the history folder is a history file: "SMARTdata_<model>_<serial>.csv" as a
// whole, ignoring case and diacritics.
bool isHistoryFileName(std::string_view name);

// The endpoint on a configured server: "https://host[:port]" (or the host alone) becomes
// "https://host[:port]/Kelvane/digest.php". Anything but https, a path, a query, user
// information or a character outside a host name is refused with the reason in `why`: the
// history goes nowhere it could be read on the way or that the setting did not plainly name.
std::optional<std::string> endpointUrl(std::string_view server, std::string& why);

}  // namespace kelvane::agent::upload
