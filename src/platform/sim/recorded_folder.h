#pragma once
// The folder of a recorded drive (ATA or NVMe), read the one way both formats need: each file
// must be a regular file (through links too) no larger than the format holds, so that a folder,
// a FIFO or /dev/zero in a file's place is a clear error rather than a crash, a hang or an
// endless read. Each drive words its errors in its own vocabulary.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/io_return.h"

namespace kelvane::platform::sim {

class RecordedFolder {
  public:
    struct Wording {
        // Throws the drive's own error for a problem of file `name` ("" for the folder itself).
        std::function<void(const std::string& name, const std::string& problem)> fail;
        // The problem of a file of `actual` bytes where the format holds `expected`.
        std::function<std::string(std::uintmax_t actual, std::size_t expected)> wrongSize;
        std::string notAFolder;
    };

    // Checks that the folder is one.
    RecordedFolder(std::filesystem::path folder, Wording wording);

    const std::filesystem::path& path() const { return folder_; }
    // Whether anything of that name is there (a broken link too: reading it says what is wrong).
    bool has(std::string_view name) const;

    // The file's bytes, at most maxBytes; nullopt when it is absent and not required.
    std::optional<std::vector<std::uint8_t>> read(std::string_view name, std::size_t maxBytes,
                                                  bool required) const;
    // A file of exactly `size` bytes.
    std::optional<std::vector<std::uint8_t>> readExactly(std::string_view name, std::size_t size,
                                                         bool required) const;
    // An optional JSON file.
    std::optional<nlohmann::json> readJson(std::string_view name) const;

    // The JSON files of a recording are small; anything larger is not one.
    static constexpr std::size_t kMaxJsonBytes = std::size_t{1} << 20;

    [[noreturn]] void fail(std::string_view name, const std::string& problem) const;

  private:
    std::filesystem::path folder_;
    Wording wording_;
};

// A 32-bit status as status.json writes it: a number, or a decimal or "0x…" string; nullopt for
// anything else.
std::optional<IOReturn> statusFromJson(const nlohmann::json& j);

}  // namespace kelvane::platform::sim
