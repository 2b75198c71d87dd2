// kelvane-probe ioscan [FILE | --root DIR | --journal [--since-boot]]: the I/O error scan, printed
// as the seven-key result ("testDate", "testResult", "isPass", "totalLines", "totalErrors",
// "errors", "errordict").
//
//   FILE          a system log with the drive maker's agent lines ("zpt_agent ... diskN: I/O error.")
//   --root DIR    the simulated computer's system log under the sandbox root DIR
//   --journal     the kernel's messages on this computer: the journal, or /var/log/kern.log
//                 without one; --since-boot keeps to the current boot. Also the default.
//
// Exit status: 0 scanned; 1 the log could not be read (the result of an empty log is printed,
// the reason goes to standard error); 2 bad usage.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "commands.h"
#include "driveaccess/diskio/kernel_io_scan.h"
#include "driveaccess/diskio/ts_disk_io.h"
#include "foundation/time/local_time.h"
#include "foundation/value_json.h"
#include "platform/linux/linux_drive_naming.h"
#include "platform/linux/linux_kernel_messages.h"
#include "platform/sim/sim_system.h"

namespace kelvane::probe {
namespace {

constexpr const char* kUsage = "usage: kelvane-probe ioscan [FILE | --root DIR | --journal [--since-boot]]";

int print(const Value& result) {
    std::printf("%s\n", toJsonText(result).c_str());
    return 0;
}

int scanFile(const std::filesystem::path& file) {
    const int printed = print(driveaccess::diskio::TsDiskIO(file).diskIOStatus());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "kelvane-probe: cannot read the log '%s'%s%s; scanned as an empty log\n",
                     file.c_str(), ec ? ": " : " (not a regular file)", ec ? ec.message().c_str() : "");
        return 1;
    }
    return printed;
}

int scanKernel(bool sinceBoot) {
    const auto kernel = platform::linux_::makeLinuxKernelMessages();
    const platform::linux_::LinuxDriveNaming naming;
    const auto span =
        sinceBoot ? platform::KernelMessageSpan::CurrentBoot : platform::KernelMessageSpan::Everything;
    const auto scan = driveaccess::diskio::scanKernelMessages(*kernel, naming, span);
    print(toValue(scan.value_or(driveaccess::diskio::IoScanResult{}),
                  timefmt::formatLocalTime(std::chrono::system_clock::now(), 0)));
    if (!scan) {
        std::fprintf(stderr,
                     "kelvane-probe: no kernel messages could be read from %s; scanned as an empty log\n",
                     kernel->source().c_str());
        return 1;
    }
    std::fprintf(stderr, "kernel messages from %s\n", kernel->source().c_str());
    return 0;
}

}  // namespace

int ioscanCommand(const Args& args) {
    std::optional<std::string> file;
    std::optional<std::string> root;
    bool journal = false;
    bool sinceBoot = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--journal") {
            journal = true;
        } else if (arg == "--since-boot") {
            sinceBoot = true;
        } else if (arg == "--root") {
            if (i + 1 >= args.size()) return usageError(kUsage, "'--root' needs a value");
            root = args[++i];
        } else if (arg.starts_with("--")) {
            return usageError(kUsage, "unknown option '" + arg + "'");
        } else if (file) {
            return usageError(kUsage, "one log at a time");
        } else {
            file = arg;
        }
    }
    if ((file ? 1 : 0) + (root ? 1 : 0) + (journal ? 1 : 0) > 1)
        return usageError(kUsage, "FILE, --root and --journal exclude each other");
    if (sinceBoot && (file || root)) return usageError(kUsage, "--since-boot goes with --journal");
    if (file) return scanFile(*file);
    if (root) return scanFile(platform::sim::SimPaths(*root).systemLogFile());
    return scanKernel(sinceBoot);
}

}  // namespace kelvane::probe
