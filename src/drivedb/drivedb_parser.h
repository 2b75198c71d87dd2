#pragma once
// `unpackDriveDBFile`: the stored drivedb.h turned into the drive database with plain text
// operations, plus three repairs where plain text handling would get drivedb.h wrong: C escapes
// decoded in every field, block comments removed whole, and patterns that must match the whole
// string (see drivedb_parser.cpp and drive_database.cpp, where each applies).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drivedb/drive_entry.h"
#include "foundation/value.h"

namespace kelvane::drivedb {

// Database dictionary keys.
namespace key {
inline constexpr const char* kLine = "line";
inline constexpr const char* kVersion = "version";
inline constexpr const char* kBuild = "build";
inline constexpr const char* kDate = "date";
inline constexpr const char* kDateBuild = "datebuild";
inline constexpr const char* kDrives = "drives";
}  // namespace key

// Why a file did not count as readable. Besides a file that cannot be read or is not UTF-8,
// one that is too large or lacks a complete version entry is refused (see drivedb_parser.cpp).
enum class LoadProblem {
    None,
    Unreadable,             // missing, not a regular file, or an I/O error
    TooLarge,               // larger than kMaxDatabaseFileSize
    NotUtf8,                // not valid UTF-8 text (a binary file, another encoding)
    NoVersionEntry,         // no line contains "VERSION:"
    TruncatedVersionEntry,  // fewer than four lines follow the version line
};

// drivedb.h is about 300 KB; a file a hundred times that size is not a drive database, and
// reading it whole (or reading /dev/zero) must not exhaust memory.
inline constexpr std::size_t kMaxDatabaseFileSize = std::size_t{32} * 1024 * 1024;

struct DriveDBContents {
    LoadProblem problem = LoadProblem::Unreadable;
    std::string problemDetail;  // what went wrong (without the path), for messages; empty when readable

    // Version keys: each only when the version pattern gave it.
    std::optional<std::string> line, version, build, date;
    std::string datebuild;  // "%@ (Revision %@)" with date and build; "-" for an absent part

    std::vector<DriveEntry> drives;  // every accepted entry in file order; [0] is the default entry

    bool readable() const { return problem == LoadProblem::None; }
    // The database dictionary: empty when not readable (no "drives" key), else
    // the version keys that matched, "datebuild" and "drives".
    Dictionary toDictionary() const;
};

// Parses drivedb.h text (already read and known to be UTF-8).
DriveDBContents parseDriveDBText(std::string_view text);

// Parses the bytes of a drivedb.h (a file's or a download's): refused when larger than
// kMaxDatabaseFileSize or not UTF-8; a leading byte-order mark is skipped.
DriveDBContents parseDriveDBBytes(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 (at most kMaxDatabaseFileSize of them).
bool isValidUtf8(std::string_view text);

// Reads the file at `path` as UTF-8 and parses it. Never throws.
DriveDBContents readDriveDBFile(const std::filesystem::path& path);

// The C string-literal escapes of a drivedb.h field decoded: "\\" -> "\", "\"" -> """,
// "\'" -> "'", "\?" -> "?". Any other backslash sequence is left as written (a regular
// expression reads "\t" or "\d" itself).
std::string decodeStringEscapes(std::string_view field);

}  // namespace kelvane::drivedb
