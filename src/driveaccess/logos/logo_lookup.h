#pragma once
// Finding a drive maker's logo image among the program's resources.
//
// A logo is a PNG file named after the logo name ("crucial.png"), or after its capitalised form
// ("Crucial.png") as a second choice, in the folder "SMART Drive Company Logos" of the program's
// resources. The image look-up first tries the program's own images, a folder of PNG files by
// name. The program ships neutral badges there: the maker's name in plain type.
//
// A logo name comes from the drive's model, which is outside input: a name that could leave the
// folder ("..", one with "/" or NUL) finds nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::driveaccess::logos {

inline constexpr std::string_view kLogoFolderName = "SMART Drive Company Logos";

struct LogoResources {
    std::filesystem::path programImages;  // the program's own images, "<name>.png"
    std::filesystem::path logoFolder;     // "SMART Drive Company Logos"

    // The layout of the program's resource folder: "images" and "SMART Drive Company Logos".
    static LogoResources inResourceFolder(const std::filesystem::path& resources);
};

struct LogoImage {
    std::filesystem::path file;
    std::string png;  // the file's bytes, a PNG image
};

// "promise-tech" -> "Promise-Tech", "g.skill" -> "G.Skill": the first letter of each word upper
// case, the others lower case; words are runs of letters and digits.
std::string capitalisedLogoName(std::string_view logoName);

// The logo image for a drive model, or nothing for an empty model, an unknown maker without a
// file, or a file that is not a PNG image.
std::optional<LogoImage> mfgLogoForDriveModel(std::string_view model, const LogoResources& resources);

// The path of the logo file for a drive model (shorter rule list, the logo folder only), or
// nothing.
std::optional<std::filesystem::path> mfgLogoPathForDriveModel(std::string_view model,
                                                              const LogoResources& resources);

}  // namespace kelvane::driveaccess::logos
