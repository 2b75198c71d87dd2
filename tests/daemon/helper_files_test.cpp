// The helper's removal as a user: with root's rights given up for the user's file rights, what
// the user may not delete stays, what the user owns goes, and a link is removed as a link.
// Needs root to give rights up (CI runs as root): it fails, never skips, without them.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/helper_files.h"

namespace kelvane::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kNobody = 65534;

TEST(HelperFilesAsUser, RemovesWithTheUsersRightsOnly) {
    ASSERT_EQ(::geteuid(), 0u) << "giving up root's rights for a user's needs root";
    const fs::path root = fs::temp_directory_path() / ("kelvane-files-as-user-" + std::to_string(::getpid()));
    const fs::path home = root / "home/nobody";
    fs::create_directories(home / "rootsfolder");
    std::ofstream(home / "rootsfolder/kept") << "x";  // in a folder of root's: the user may not delete it
    std::ofstream(home / "own") << "x";
    fs::create_directory_symlink("/etc", home / "kelvane-x");
    for (const auto& path : {home, home / "own"}) ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::lchown((home / "kelvane-x").c_str(), kNobody, kNobody), 0);

    HelperFiles files(root, true);
    const UserAccount nobody{"nobody", "/home/nobody", kNobody, kNobody};
    EXPECT_FALSE(files.remove("/home/nobody/rootsfolder", &nobody));
    EXPECT_TRUE(fs::exists(home / "rootsfolder/kept"));
    EXPECT_TRUE(files.remove("/home/nobody/own", &nobody));
    EXPECT_FALSE(fs::exists(home / "own"));
    EXPECT_TRUE(files.remove("/home/nobody/kelvane-x", &nobody));
    EXPECT_TRUE(fs::exists("/etc/passwd"));
    // Root's own removal of the same folder succeeds: the refusal above was the user's.
    EXPECT_TRUE(files.remove("/home/nobody/rootsfolder"));
    fs::remove_all(root);
}

}  // namespace
}  // namespace kelvane::platform
