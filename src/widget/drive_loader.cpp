/*
 * Reads the agent's data file and decodes it into a LoadedDrives, which holds either the drives or
 * a failure text with a detail. readWhole refuses anything that is not a regular file or is larger
 * than 16 MiB before reading it. A DecodeError from decodeDrives becomes the detail. fileUrl
 * builds the file name the failure text shows. A successful load drops drives without a life value
 * and orders the rest by BSD name.
 */
#include "widget/drive_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace kelvane::widget {

namespace {

// Files larger than this are not a drive table the agent wrote; reading them whole would only
// cost memory.
constexpr std::uintmax_t kMaximumFileBytes = std::uintmax_t{16} * 1024 * 1024;

std::optional<std::string> readWhole(const std::filesystem::path& file) {
    std::error_code error;
    // The error_code overloads keep filesystem failures from throwing, so a missing or unreadable
    // path just yields nullopt.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kMaximumFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    // Reaching end of file is normal for this read, so only bad() counts as a failed read.
    if (in.bad()) return std::nullopt;
    return text.str();
}

bool keptInPath(unsigned char c) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return alphanumeric ||
           std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string fileUrl(const std::filesystem::path& path) {
    std::string url = "file://";
    // Works on the bytes of the absolute, normalized path, so each byte of a multibyte UTF-8
    // character is escaped on its own; a space becomes %20.
    for (char character : std::filesystem::absolute(path).lexically_normal().string()) {
        const auto c = static_cast<unsigned char>(character);
        if (keptInPath(c)) {
            url += character;
        } else {
            char escaped[4];
            // Four bytes hold the '%', two hex digits and the terminator.
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

LoadedDrives loadDrives(const std::optional<std::filesystem::path>& dataFile) {
    if (!dataFile) return {{}, "Failed to locate container url.", ""};
    const std::string failure = "Failed to decode " + fileUrl(*dataFile) + ".";
    auto text = readWhole(*dataFile);
    if (!text) return {{}, failure, "the file cannot be read"};
    std::vector<Drive> drives;
    try {
        drives = decodeDrives(*text);
    } catch (const DecodeError& e) {
        return {{}, failure, e.what()};
    }
    // Drives without a life value are dropped before sorting. stable_sort keeps decode order among
    // drives with equal BSD names.
    std::erase_if(drives, [](const Drive& d) { return !d.lifeRemaining; });
    std::stable_sort(drives.begin(), drives.end(),
                     [](const Drive& a, const Drive& b) { return a.driveBSD < b.driveBSD; });
    return {std::move(drives), "", ""};
}

}  // namespace kelvane::widget
