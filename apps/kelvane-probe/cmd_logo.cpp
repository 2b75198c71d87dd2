// kelvane-probe logo MODEL [--resources DIR]: the maker logo the program shows for a drive model:
//
//   {"model": MODEL, "logo": logo name, "image": the image file found or null,
//    "logoPath": the logo file path look-up's answer or null}
//
// Resources: --resources DIR; otherwise share/kelvane beside the installed program, else the
// build tree's. Exit status: 0 answered (a model without a logo file is an answer: null);
// 2 bad usage.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "commands.h"
#include "driveaccess/logos/logo_lookup.h"
#include "driveaccess/logos/maker_logo_names.h"
#include "foundation/value_json.h"

namespace kelvane::probe {
namespace {

constexpr const char* kUsage = "usage: kelvane-probe logo MODEL [--resources DIR]";

// share/kelvane beside the installed program ("/usr/bin/kelvane-probe" -> "/usr/share/kelvane"),
// else the build tree's resources.
std::filesystem::path defaultResources() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto installed = program.parent_path().parent_path() / "share" / "kelvane";
        if (std::filesystem::is_directory(installed / std::string(driveaccess::logos::kLogoFolderName), ec)) {
            return installed;
        }
    }
    return KELVANE_RESOURCE_DIR;
}

Value pathOrNull(const std::optional<std::filesystem::path>& path) {
    return path ? Value(path->string()) : Value();
}

}  // namespace

int logoCommand(const Args& args) {
    std::optional<std::string> model;
    std::optional<std::string> resources;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--resources") {
            if (i + 1 >= args.size()) return usageError(kUsage, "'--resources' needs a value");
            resources = args[++i];
        } else if (model) {
            return usageError(kUsage, "one model at a time (quote a model with blanks)");
        } else {
            model = args[i];
        }
    }
    if (!model) return usageError(kUsage, "which drive model?");
    const auto folders = driveaccess::logos::LogoResources::inResourceFolder(
        resources ? std::filesystem::path(*resources) : defaultResources());
    const auto image = driveaccess::logos::mfgLogoForDriveModel(*model, folders);
    Dictionary answer;
    answer["model"] = *model;
    answer["logo"] = driveaccess::logos::logoNameForModel(*model);
    answer["image"] = image ? Value(image->file.string()) : Value();
    answer["logoPath"] = pathOrNull(driveaccess::logos::mfgLogoPathForDriveModel(*model, folders));
    std::printf("%s\n", toJsonText(Value(std::move(answer))).c_str());
    return 0;
}

}  // namespace kelvane::probe
