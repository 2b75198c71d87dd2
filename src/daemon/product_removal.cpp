// Removing everything the product left on the computer for a user, then the agent and the
// helper. Folders of the user's own are searched and emptied with the user's rights, and nothing
// is ever reached through a link, so a name planted in a user's folder cannot lead root's
// removal anywhere else.

#include <algorithm>

#include "daemon/helper_names.h"
#include "daemon/ops.h"
#include "eventlog/ts_log.h"
#include "foundation/text/format.h"

namespace kelvane::daemon {

namespace {

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The names the product gives its files, in any case.
bool carriesProductName(const std::string& name) {
    const auto lower = lowercase(name);
    return lower.find("kelvane") != std::string::npos || lower.find("kelv_daemon") != std::string::npos;
}

// The per-user temporary and cache folders of the product's bundles.
bool isProductBundleFolder(const std::string& name) {
    return lowercase(name).find("com.tessaro.kelvane") != std::string::npos;
}

bool isBelow(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() && path.starts_with(folder) &&
           (folder.ends_with('/') || path[folder.size()] == '/');
}

}  // namespace

std::vector<std::string> ops::filesNotRemoved() const {
    std::lock_guard lock(mutex_);
    return filesNotRemoved_;
}

std::vector<std::string> ops::removalList(const platform::UserAccount* user) {
    const auto& places = world_.system.places();
    std::vector<std::string> list;
    if (auto application = world_.system.applicationPath(names::kMainApplication))
        list.push_back(*application);
    if (world_.files.exists(places.supportFolder)) list.push_back(places.supportFolder);
    if (!places.temporaryFolders.empty())
        for (auto& path : world_.files.findBelow(places.temporaryFolders, isProductBundleFolder))
            list.push_back(std::move(path));
    for (auto folder : places.searchFolders) {
        if (folder.starts_with("~")) {
            if (!user) continue;  // an account without a home has no folders of its own
            folder = user->home + folder.substr(1);
        }
        for (const auto& name : world_.files.list(folder).value_or(std::vector<std::string>{}))
            if (carriesProductName(name)) list.push_back(folder + name);
    }
    return list;
}

void ops::removeApp_uid(std::uint32_t uid) {
    const auto account = world_.system.account(uid);
    tsLog::entry(
        text::format("DMN removeApp_uid: %d %@", {Value(uid), Value(account ? account->home : "-")}));
    {
        std::lock_guard lock(mutex_);
        filesNotRemoved_.clear();
    }
    const auto list = removalList(account ? &*account : nullptr);
    tsLog::entry(
        text::format("DMN kelvane files to be removed: %@", {Value(Array(list.begin(), list.end()))}));
    for (const auto& path : list) {
        const bool usersOwn = account && isBelow(path, account->home);
        if (world_.files.remove(path, usersOwn ? &*account : nullptr)) continue;
        std::lock_guard lock(mutex_);
        filesNotRemoved_.push_back(path);
    }
    removeAgent_uid(static_cast<std::int32_t>(uid));
}

}  // namespace kelvane::daemon
