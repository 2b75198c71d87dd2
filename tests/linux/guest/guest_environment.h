#pragma once
// What the QEMU guest's /init tells its test programs: which kernel name each test disk got,
// which boot this is, and where to leave files for the host.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvane::platform::linux_::guest {

inline std::string env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

inline std::string sataDisk() {
    return env("SATA");
}
inline std::string usbDisk() {
    return env("USB");
}
inline std::string nvmeDisk() {
    return env("NVME");
}
inline std::string nvmeController() {
    return env("NVME_CTRL");
}
inline bool criticalBoot() {
    return env("KELVANE_BOOT") == "critical";
}

// Writes a file under $OUT/folder for the host to check.
inline void record(const std::string& folder, const std::string& name, const void* data, std::size_t size) {
    auto dir = std::filesystem::path(env("OUT", "/tmp/out")) / folder;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace kelvane::platform::linux_::guest
