#pragma once
// Shared by the fuzz targets: a scratch folder of this process for inputs that our readers take
// as files, and slicing one fuzz input into those files.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvane::fuzz {

// A folder of this process, made on the first call.
inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("kelvane-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

// The same folder, emptied on every call.
inline std::filesystem::path freshScratchFolder() {
    std::filesystem::remove_all(scratchFolder());
    std::filesystem::create_directories(scratchFolder());
    return scratchFolder();
}

// Hands out consecutive pieces of the input; past its end, pieces are shorter or empty.
class Slicer {
  public:
    Slicer(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::string take(std::size_t bytes) {
        const std::size_t n = std::min(bytes, size_ - offset_);
        std::string piece(reinterpret_cast<const char*>(data_ + offset_), n);
        offset_ += n;
        return piece;
    }
    // The piece padded with zero bytes to exactly `bytes`.
    std::string takePadded(std::size_t bytes) {
        std::string piece = take(bytes);
        piece.resize(bytes, '\0');
        return piece;
    }
    std::string rest() { return take(size_ - offset_); }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace kelvane::fuzz
