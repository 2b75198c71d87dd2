#pragma once
// The name of a drive's history file, "SMARTdata_<model>_<serial>.csv".
//
// Model and serial come from the drive and the registry, so they may hold anything. What a
// file name cannot carry is made usable, so the drive's history is still kept:
// - "/" (it would name a folder), control characters including NUL and line breaks, line and
//   paragraph separators, and bytes that are not UTF-8 each become "-"; "-" is one of the
//   characters the report and the upload accept in these names, so such files still travel;
// - a part longer than its share of the 255 bytes a name may have is cut at a character
//   boundary and ends in "-" plus eight hex digits of a hash of the whole original text, so
//   two long names that share a beginning still get files of their own.
// Everything else stays as the drive gave it. Names made of letters, digits, blanks and "-"
// are never changed: existing history files keep their names. Dots stay as well: with "/"
// gone, ".." inside a name cannot leave the history folder.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane::agent {

inline constexpr std::size_t kHistoryModelBytes = 160;
inline constexpr std::size_t kHistorySerialBytes = 64;

// `text` made usable as part of a file name, at most maxBytes long (maxBytes > 9).
std::string usableInFileName(std::string_view text, std::size_t maxBytes);

std::string historyFileName(std::string_view model, std::string_view serial);

// The name for a second physical drive that reports the same model and serial number as one
// that already keeps historyFileName(model, serial) (USB bridges that report a fixed serial,
// two drives of one model with blank serials): the serial part ends in "-" and four hex
// digits of a hash of `physicalKey`, which is the same for the drive in every run.
std::string historyFileName(std::string_view model, std::string_view serial, std::string_view physicalKey);

}  // namespace kelvane::agent
