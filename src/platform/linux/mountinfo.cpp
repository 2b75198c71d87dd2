/*
 * Turns mountinfo text into a map from device number to mount point. Each line is split into its
 * leading fields, and lines that do not parse or that mount only a sub-folder are skipped. The
 * mount point is unescaped. readMountInfo only loads the file and hands its text to
 * parseMountInfo.
 */
#include "platform/linux/mountinfo.h"

#include <fstream>
#include <sstream>

namespace kelvane::platform::linux_ {

namespace {

// Mount points escape blanks, tabs, line feeds and backslashes as three octal digits.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a backslash followed by three octal digits is decoded; any other backslash is kept
        // as it is. For example "\040" gives 0*64 + 4*8 + 0 = 32, a blank.
        if (text[i] == '\\' && i + 3 < text.size()) {
            auto digits = text.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string_view::npos) {
                out.push_back(
                    static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::map<DeviceNumber, std::string> parseMountInfo(std::string_view text) {
    std::map<DeviceNumber, std::string> mounts;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        // mount-id parent-id major:minor root mount-point options … - type source super-options
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        // A line with too few fields is skipped rather than ending the parse.
        if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
        auto colon = device.find(':');
        if (colon == std::string::npos) continue;
        unsigned major = 0, minor = 0;
        // stoul throws on a field with no leading digits, such as "x:1", and that line is skipped.
        try {
            major = static_cast<unsigned>(std::stoul(device.substr(0, colon)));
            minor = static_cast<unsigned>(std::stoul(device.substr(colon + 1)));
        } catch (const std::exception&) {
            continue;
        }
        // A bind mount of a sub-folder is not where the volume lives.
        if (root != "/") continue;
        // emplace keeps the first entry for a device number, so a later mount of the same device
        // does not replace it.
        mounts.emplace(DeviceNumber{major, minor}, unescape(mountPoint));
    }
    return mounts;
}

std::map<DeviceNumber, std::string> readMountInfo(const std::filesystem::path& file) {
    std::ifstream in(file);
    // A missing or unreadable file gives an empty map, the same as text with no usable lines.
    if (!in) return {};
    std::stringstream buffer;
    buffer << in.rdbuf();
    return parseMountInfo(buffer.str());
}

}  // namespace kelvane::platform::linux_
