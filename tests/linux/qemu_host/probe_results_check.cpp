// Run on the host after the QEMU guest's boots: what kelvane-probe and kelvane-agent saw of the
// emulated disks in the guest, and the recorded folders the probe saved there, decoded again on
// the host by `kelvane-probe ata|nvme DIR`.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "file_text.h"

namespace kelvane::platform::linux_ {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path boot(const std::string& name) {
    const char* root = std::getenv("QEMU_OUT");
    return fs::path(root ? root : "") / name;
}

using kelvane::testing::fileText;

json readJson(const fs::path& file) {
    auto text = fileText(file);
    auto parsed = json::parse(text, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << file << " is not JSON: " << text.substr(0, 200);
    return parsed.is_discarded() ? json::object() : parsed;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// Standard output of `kelvane-probe ARGS...` on the host.
json probeOnHost(const std::string& arguments) {
    const char* build = std::getenv("KELVANE_BUILD_DIR");
    const auto probe = fs::path(build ? build : "") / "apps" / "kelvane-probe" / "kelvane-probe";
    EXPECT_TRUE(fs::exists(probe)) << probe;
    std::string output;
    if (FILE* pipe = ::popen(("'" + probe.string() + "' " + arguments + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        ::pclose(pipe);
    }
    auto parsed = json::parse(output, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded())
        << "kelvane-probe " << arguments << " printed: " << output.substr(0, 200);
    return parsed;
}

// A member, or null when there is none; unlike operator[] it never adds one.
json field(const json& object, const std::string& key) {
    return object.is_object() && object.contains(key) ? object.at(key) : json();
}

std::set<std::string> keys(const json& object) {
    std::set<std::string> out;
    for (const auto& [key, value] : object.items()) out.insert(key);
    return out;
}

class ProbeResults : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("QEMU_OUT") || !std::getenv("KELVANE_BUILD_DIR"))
            GTEST_SKIP() << "QEMU_OUT and KELVANE_BUILD_DIR are not set: run through tools/qemu/run.sh";
    }
};

TEST_F(ProbeResults, SataRecordShowsTheDiskItsVolumesAndAttributes) {
    auto record = readJson(boot("main") / "out" / "record-sata.json");
    EXPECT_EQ(field(record, "isSATA"), true);
    EXPECT_EQ(field(record, "isNVMe"), false);
    EXPECT_EQ(field(record, "Drive Connection"), "SATA");
    EXPECT_EQ(field(record, "Drive Scheme"), "GUID Partition Map");
    EXPECT_EQ(field(record, "Drive Location"), "Internal");
    EXPECT_EQ(field(record, "Drive Model"), "KELVANE SATA HDD");
    EXPECT_EQ(field(record, "Drive SN"), "KVSATA0001");
    EXPECT_EQ(field(record, "Drive RPM"), 7200);
    std::set<std::string> volumes;
    for (const auto& volume : field(record, "Drive Volumes")) volumes.insert(volume.value("volName", ""));
    EXPECT_EQ(volumes, (std::set<std::string>{"KVDATA", "kvlinux"}));
    EXPECT_EQ(keys(field(record, "vsaDict")), (std::set<std::string>{"1", "3", "4", "5", "9", "12", "190"}));
    EXPECT_EQ(field(record, "isSMART"), 1) << "SMART capable";
    EXPECT_TRUE(lines(fileText(boot("main") / "record_sata.log")).empty())
        << fileText(boot("main") / "record_sata.log");
}

TEST_F(ProbeResults, NvmeRecordShowsTheLifeRemaining) {
    auto record = readJson(boot("main") / "out" / "record-nvme.json");
    EXPECT_EQ(field(record, "isNVMe"), true);
    EXPECT_EQ(field(record, "Drive SN"), "KVNVME0001");
    EXPECT_EQ(field(field(field(record, "vsaDict"), "6"), "attributeName"), "percentLeft");
    EXPECT_EQ(field(record, "Drive LifeRemaining"), 100);
    EXPECT_EQ(field(record, "Drive Scheme"), "Unformatted") << "a blank disk has no partition table";
}

// The USB bridge refuses ATA pass-through: the disk is listed, without SMART, and the user is
// told once why.
TEST_F(ProbeResults, UsbDiskIsExternalWithoutSmartAndOneClearLine) {
    auto record = readJson(boot("main") / "out" / "record-usb.json");
    EXPECT_EQ(field(record, "Drive Location"), "External");
    EXPECT_EQ(field(record, "isInternal"), false);
    EXPECT_EQ(field(record, "isSMART"), 0);
    EXPECT_EQ(field(record, "Drive Connection"), "USB");
    EXPECT_EQ(field(record, "Drive Scheme"), "Master Boot Record");
    auto said = lines(fileText(boot("main") / "record_usb.log"));
    ASSERT_EQ(said.size(), 1u) << fileText(boot("main") / "record_usb.log");
    EXPECT_NE(said[0].find("does not pass ATA commands through"), std::string::npos) << said[0];
}

// A recorded folder decodes on the host to exactly what the guest read live.
TEST_F(ProbeResults, RecordedFoldersDecodeToTheLiveDictionaries) {
    auto live = readJson(boot("main") / "out" / "ata-sata.json");
    EXPECT_EQ(keys(field(live, "vsaDict")), (std::set<std::string>{"1", "3", "4", "5", "9", "12", "190"}));
    EXPECT_EQ(probeOnHost("ata '" + (boot("main") / "out" / "probe-sata").string() + "'"), live);

    for (std::string name : {"main", "critical"}) {
        SCOPED_TRACE(name);
        auto nvme = readJson(boot(name) / "out" / "nvme.json");
        EXPECT_EQ(field(nvme, "sn"), "KVNVME0001");
        EXPECT_EQ(probeOnHost("nvme '" + (boot(name) / "out" / "probe-nvme").string() + "'"), nvme);
    }
}

TEST_F(ProbeResults, CriticalWarningBitTwoReadsFailed) {
    EXPECT_EQ(field(readJson(boot("main") / "out" / "nvme.json"), "attributeHealth"), "Passed");
    EXPECT_EQ(field(readJson(boot("critical") / "out" / "nvme.json"), "attributeHealth"), "Failed");
}

// The agent's table holds the three disks with the records the probe built.
TEST_F(ProbeResults, AgentTableHoldsEveryDisk) {
    auto table = readJson(boot("main") / "out" / "table.json");
    for (const char* file : {"record-sata.json", "record-nvme.json", "record-usb.json"}) {
        SCOPED_TRACE(file);
        auto record = readJson(boot("main") / "out" / file);
        const std::string bsd = record.value("Drive BSD", "");
        ASSERT_TRUE(table.contains(bsd)) << table.dump().substr(0, 300);
        for (const char* key : {"Drive Model", "Drive SN", "Drive Connection", "Drive Location", "isSMART"})
            EXPECT_EQ(field(field(table, bsd), key), field(record, key)) << key;
    }
}

// The NVMe log's I/O counters (data units and commands read and written): the agent reads after
// the probe, and reading is I/O, so these may only have grown in between.
bool isIoCounter(const json& record, const std::string& id) {
    static const std::set<std::string> counters{"32", "48", "64", "80"};
    return field(record, "isNVMe") == true && counters.contains(id);
}

// An ordinary user's agent, which may not open the disks, reads them through the root helper
// and ends up with the records the root probe built on the same system, the SMART part attribute
// by attribute and field by field.
TEST_F(ProbeResults, AnOrdinaryUsersAgentThroughTheHelperHasRootsRecords) {
    const auto folder = boot("main") / "out" / "helper-check";
    const auto table = readJson(folder / "user-table.json");
    const auto log = fileText(folder / "user-agent.log");
    std::set<std::string> disks;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto file = entry.path().filename().string();
        if (!file.starts_with("root-record-")) continue;
        SCOPED_TRACE(file);
        const auto record = readJson(entry.path());
        const std::string bsd = record.value("Drive BSD", "");
        disks.insert(bsd);
        // An ordinary user cannot ask a USB bridge whether it passes ATA commands through and
        // keeps assuming it does (isSATA, isSMART); the helper, which asked, finds nothing to
        // read, and the user's log says so.
        const bool smart = field(record, "isSMART") != 0;
        const std::set<std::string> unaskable =
            smart ? std::set<std::string>{} : std::set<std::string>{"isSATA", "isSMART"};
        const auto line = smart ? "SMART data of " + bsd + " is read through the privileged helper"
                                : "the privileged helper could not open " + bsd + " for SMART commands";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        const auto mine = field(table, bsd);
        ASSERT_TRUE(mine.is_object()) << table.dump().substr(0, 300);
        for (const auto& [key, value] : record.items()) {
            if (key != "timestamp" && key != "vsaDict" && !unaskable.contains(key)) {
                EXPECT_EQ(field(mine, key), value) << key;
            }
        }
        const auto attributes = field(record, "vsaDict");
        EXPECT_EQ(keys(field(mine, "vsaDict")), keys(attributes));
        for (const auto& [id, attribute] : attributes.items()) {
            const auto seen = field(field(mine, "vsaDict"), id);
            for (const auto& [name, value] : attribute.items()) {
                if (name == "raw" && isIoCounter(record, id)) {
                    EXPECT_GE(field(seen, name).get<double>(), value.get<double>()) << id;
                } else {
                    EXPECT_EQ(field(seen, name), value) << "attribute " << id << " " << name;
                }
            }
        }
    }
    EXPECT_EQ(disks.size(), 3u) << "the SATA, NVMe and USB disks";
}

}  // namespace
}  // namespace kelvane::platform::linux_
