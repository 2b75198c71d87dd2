// kelvane-probe answers DISK: a whole disk of this computer (sda, nvme0n1) asked once for its
// raw SMART answers, printed as JSON for support: the answers of a recorded drive folder, each
// file's bytes as a hex string under its name, with every operation's status:
//
//   {"disk": "sda", "interface": "ATA", "readBy": "this process",
//    "answers": {"identify.bin": "40 00 …", "smart-data.bin": "…", "status": {"open": 0, …}, …}}
//
// Read directly where this process has the rights; otherwise (an ordinary user) through the
// privileged helper on the system bus (DBUS_SYSTEM_BUS_ADDRESS chooses another), "readBy" then
// says so. Nothing is decoded and nothing is written to the drive.
//
// Exit status: 0 printed; 1 the disk is unknown or not whole, it has no SMART interface, or
// neither this process nor the helper could open it (one line says why); 2 bad usage.

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "driveaccess/raw/drive_answers.h"
#include "foundation/value_json.h"
#include "platform/dbus/bus_connection.h"
#include "platform/dbus/bus_service.h"
#include "platform/io_return.h"
#include "probe_world.h"

namespace kelvane::probe {

namespace {

constexpr const char* kUsage = "usage: kelvane-probe answers DISK";

struct Interface {
    const char* name;  // for people
    std::string_view capability;
    Dictionary (*read)(platform::Registry&, platform::DrivePlugins&, const std::string&);
    const char* helperMethod;
};

constexpr Interface kInterfaces[] = {
    {"NVMe", driveaccess::kNvmeCapability, driveaccess::readNvmeAnswers, "ReadNvmeDrive"},
    {"ATA", driveaccess::kAtaCapability, driveaccess::readAtaAnswers, "ReadAtaDrive"},
};

std::optional<Interface> interfaceOf(platform::Registry& registry, const std::string& disk) {
    for (const auto& candidate : kInterfaces) {
        const auto node = driveaccess::smartNodeOf(registry, disk, candidate.capability);
        if (node == platform::kNoObject) continue;
        registry.release(node);
        return candidate;
    }
    return std::nullopt;
}

// "0a 1b …": bytes people can read and compare.
std::string hexText(const Array& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const auto& byte : bytes) {
        const auto b = static_cast<unsigned>(byte.toUInt64() & 0xFF);
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

nlohmann::json answersJson(const Dictionary& answers) {
    auto out = nlohmann::json::object();
    for (const auto& [name, value] : answers)
        out[name] = value.array() ? nlohmann::json(hexText(*value.array())) : toJson(value);
    return out;
}

// The helper's answers for the disk; nullopt after saying why there are none.
std::optional<Dictionary> askHelper(const Interface& interface, const std::string& disk) {
    using namespace platform::dbus;
    try {
        auto bus = BusConnection::system();
        const auto& service = helperBusService();
        auto result = bus->callAndWait({service.busName, service.path, service.interface},
                                       interface.helperMethod, {Value(disk)}, std::chrono::seconds(60));
        if (result.ok() && !result.values.empty() && result.values[0].dictionary())
            return *result.values[0].dictionary();
        std::fprintf(stderr,
                     "kelvane-probe: %s: this process may not send %s commands and the privileged helper did "
                     "not read it: %s: %s\n",
                     disk.c_str(), interface.name, result.errorName.c_str(), result.errorMessage.c_str());
    } catch (const BusError& e) {
        std::fprintf(stderr,
                     "kelvane-probe: %s: this process may not send %s commands and there is no system bus "
                     "for the privileged helper: %s\n",
                     disk.c_str(), interface.name, e.what());
    }
    return std::nullopt;
}

}  // namespace

int answersCommand(const Args& args) {
    if (args.size() != 1 || args[0].starts_with("-"))
        return usageError(kUsage, "answers takes one disk name");
    const std::string& disk = args[0];
    LinuxProbeWorld world;
    auto& registry = world.drives().registry();
    // Only this disk joins the world; a name that is no disk of the computer adds nothing.
    const bool plausible = !disk.empty() && disk.front() != '.' && disk.find('/') == std::string::npos;
    const bool known =
        plausible && world.drives().registryBuilder().addDisk(disk, false) != platform::kNoObject;
    if (!known || !driveaccess::isWholeDisk(registry, disk)) {
        std::fprintf(stderr, "kelvane-probe: %s is not a whole disk of this computer\n", disk.c_str());
        return 1;
    }
    const auto interface = interfaceOf(registry, disk);
    if (!interface) {
        std::fprintf(stderr, "kelvane-probe: %s has no SMART interface\n", disk.c_str());
        return 1;
    }
    std::string readBy = "this process";
    auto answers = interface->read(registry, world.drives().drivePlugins(), disk);
    if (driveaccess::answerStatus(answers, "open") == platform::kIOReturnNotPrivileged) {
        auto helped = askHelper(*interface, disk);
        if (!helped) return 1;
        answers = std::move(*helped);
        readBy = "the privileged helper";
    }
    if (auto open = driveaccess::answerStatus(answers, "open"); open != platform::kIOReturnSuccess) {
        std::fprintf(stderr, "kelvane-probe: %s: %s could not open it for %s commands (%s)\n", disk.c_str(),
                     readBy.c_str(), interface->name, platform::ioReturnText(open).c_str());
        return 1;
    }
    const nlohmann::json out{{"disk", disk},
                             {"interface", interface->name},
                             {"readBy", readBy},
                             {"answers", answersJson(answers)}};
    std::printf("%s\n", out.dump(2).c_str());
    return 0;
}

}  // namespace kelvane::probe
