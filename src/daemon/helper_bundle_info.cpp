/*
 * Builds the helper's own bundle-information dictionary from fixed values, adding the build-hash
 * key only when a hash is given.
 */
#include "daemon/helper_names.h"

namespace kelvane::daemon::names {

Dictionary helperBundleInfo(const std::string& buildHash) {
    Dictionary info{
        {"CFBundleIdentifier", Value(kHelperService)},  {"CFBundleName", Value("KelvaneHelper")},
        {"CFBundleShortVersionString", Value("2.0.1")}, {"CFBundleVersion", Value("414")},
        {"LSMinimumSystemVersion", Value("10.13")},
    };
    // An empty hash leaves "tsBuildHash" out entirely, so readers see the key as absent rather
    // than empty.
    if (!buildHash.empty()) info["tsBuildHash"] = Value(buildHash);
    return info;
}

}  // namespace kelvane::daemon::names
