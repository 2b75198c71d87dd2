// The NVMe read path on hostile buffers: IDENTIFY CONTROLLER (power states, firmware slots),
// the SMART/Health log, the firmware slot log and the error log, as the agent reads them. The
// input is cut into a 4096-byte IDENTIFY, a 512-byte health log, a 512-byte firmware slot log
// (zero-padded) and the rest as error-log entries of 64 bytes.

#include <cstdint>

#include "driveaccess/nvme/ts_nvme.h"
#include "foundation/value_json.h"
#include "fuzz_support.h"
#include "platform/registry_tree.h"
#include "platform/sim/recorded_nvme_drive.h"

using namespace kelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto folder = fuzz::freshScratchFolder();
    fuzz::Slicer input(data, size);
    fuzz::writeFile(folder / "identify.bin", input.takePadded(4096));
    fuzz::writeFile(folder / "health.bin", input.takePadded(512));
    fuzz::writeFile(folder / "log-03.bin", input.takePadded(512));
    std::string errors = input.rest();
    errors.resize(errors.size() / 64 * 64);
    if (!errors.empty()) fuzz::writeFile(folder / "log-01.bin", errors);
    try {
        auto drive = platform::sim::RecordedNvmeDrive::load(folder);
        platform::RegistryTree registry([](std::function<void()>) {});
        const auto stack = platform::sim::addNvmeStack(registry, registry.root(), "disk0",
                                                       Dictionary{{"NVMe SMART Capable", Value(true)}});
        platform::sim::RecordedNvmePlugins plugins;
        plugins.attach(stack.device, drive);
        (void)toJsonText(Value(driveaccess::tsNVMe(registry, plugins).readNVMe_bsd("disk0")));
    } catch (const platform::sim::RecordedNvmeDriveError&) {
    }
    return 0;
}
