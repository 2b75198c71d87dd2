#pragma once
// Zip archives written with libarchive, in the flat layout a report uses: every regular file
// directly inside a folder, under its own name. Links and anything that is not a regular file
// are left out. The archive is written beside its final place and renamed into it once
// complete, so a failed run leaves no half-written archive.

#include "platform/report_tools.h"

namespace kelvane::platform::archive {

class ZipArchiver : public Archiver {
  public:
    bool zip(const std::filesystem::path& folder, const std::filesystem::path& archive,
             std::string& error) override;
};

// The member names of a zip archive, in their order; nothing (and the reason in `error`) when
// it cannot be read as one.
std::optional<std::vector<std::string>> zipMemberNames(const std::filesystem::path& archive,
                                                       std::string& error);

// One member's contents; nothing when the archive or the member cannot be read.
std::optional<std::string> zipMemberContents(const std::filesystem::path& archive, const std::string& member);

}  // namespace kelvane::platform::archive
