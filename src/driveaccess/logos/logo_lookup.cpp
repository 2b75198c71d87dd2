/*
 * Turns a drive model into a logo name and looks for that name's PNG file among the program's
 * resources. Each name is first checked so it cannot leave its folder, and the file must exist as
 * a regular file. mfgLogoForDriveModel tries the program's own images first, then the logo folder
 * by the name and by its capitalised form, and it reads a file only if it is within the size limit
 * and starts with the PNG signature. mfgLogoPathForDriveModel uses the shorter rule table and
 * checks only that the file exists.
 */
#include "driveaccess/logos/logo_lookup.h"

#include <cctype>
#include <system_error>

#include "driveaccess/logos/maker_logo_names.h"
#include "foundation/files/read_prefix.h"

namespace kelvane::driveaccess::logos {
namespace {

constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
// 4 << 20 is 4,194,304 bytes, that is 4 MiB.
constexpr std::size_t kLargestLogoBytes = 4 << 20;

// An empty name, ".", "..", or a name with a slash or NUL could name the folder itself, its parent
// or another path, so each of these finds nothing.
bool staysInFolder(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::filesystem::path> pngIn(const std::filesystem::path& folder, const std::string& name) {
    if (folder.empty() || !staysInFolder(name)) return std::nullopt;
    const std::filesystem::path file = folder / (name + ".png");
    std::error_code ec;
    // A file-system error counts as no file, and a directory or other non-regular entry with a
    // logo's name is skipped.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

// The logo file in the logo folder: by the name, else by its capitalised form.
std::optional<std::filesystem::path> logoFile(const std::string& name, const LogoResources& resources) {
    if (auto file = pngIn(resources.logoFolder, name)) return file;
    // The second try uses the capitalised form, so "g.skill" looks for "G.Skill.png".
    return pngIn(resources.logoFolder, capitalisedLogoName(name));
}

std::optional<LogoImage> readPng(const std::filesystem::path& file) {
    std::error_code ec;
    // Reading one byte past the limit separates a file of exactly 4 MiB from a larger one: if
    // 4,194,305 bytes come back, the file is too large.
    auto bytes = files::readPrefix(file, kLargestLogoBytes + 1, ec);
    if (!bytes || bytes->size() > kLargestLogoBytes || !bytes->starts_with(kPngSignature))
        return std::nullopt;
    return LogoImage{file, std::move(*bytes)};
}

}  // namespace

LogoResources LogoResources::inResourceFolder(const std::filesystem::path& resources) {
    // Both folders sit directly under the given resource folder.
    return LogoResources{resources / "images", resources / std::string(kLogoFolderName)};
}

std::string capitalisedLogoName(std::string_view logoName) {
    std::string out;
    bool startOfWord = true;
    for (char c : logoName) {
        const auto u = static_cast<unsigned char>(c);
        const bool wordChar = std::isalnum(u) != 0;
        // A letter or digit that follows a non-word character, or starts the text, is upper-cased,
        // and everything else is lower-cased. In "g.skill" the g is raised, the "." starts a new
        // word, and then the s is raised.
        out += static_cast<char>(wordChar && startOfWord ? std::toupper(u) : std::tolower(u));
        startOfWord = !wordChar;
    }
    return out;
}

std::optional<LogoImage> mfgLogoForDriveModel(std::string_view model, const LogoResources& resources) {
    if (model.empty()) return std::nullopt;
    const std::string name = logoNameForModel(model);
    if (auto own = pngIn(resources.programImages, name)) {
        // An own image that fails the PNG checks does not end the search, which goes on to the
        // logo folder.
        if (auto image = readPng(*own)) return image;
    }
    // If the file found in the logo folder fails the PNG checks, the result is nothing, and the
    // capitalised name is not tried after it.
    if (auto file = logoFile(name, resources)) return readPng(*file);
    return std::nullopt;
}

std::optional<std::filesystem::path> mfgLogoPathForDriveModel(std::string_view model,
                                                              const LogoResources& resources) {
    if (model.empty()) return std::nullopt;
    return logoFile(logoPathNameForModel(model), resources);
}

}  // namespace kelvane::driveaccess::logos
