// Run on the host after the QEMU guest's boots: the sectors and buffers the guest recorded are
// what the emulated drives hold, byte for byte where QEMU fixes them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/ata_identify.h"
#include "platform/sim/sim_recording.h"
#include "protocol/sector.h"

namespace kelvane::platform::linux_ {
namespace {

namespace fs = std::filesystem;

// Builds the per-boot output folder under the QEMU_OUT root; when the variable is unset the path
// becomes relative ("main/out"), but the fixture's SetUp skips every test before that matters.
fs::path out(const std::string& boot) {
    const char* root = std::getenv("QEMU_OUT");
    return fs::path(root ? root : "") / boot / "out";
}

// Reads the whole file as bytes; a missing or unreadable file gives an empty vector, which the
// size assertions below then report as a failure.
std::vector<std::uint8_t> read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Copies bytes [at, at + length) as a string; callers must keep at + length within data.size().
std::string text(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t length) {
    return std::string(data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at + length));
}

class RecordedSectors : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("QEMU_OUT")) GTEST_SKIP() << "QEMU_OUT is not set: run through tools/qemu/run.sh";
    }
};

TEST_F(RecordedSectors, SataFolderHoldsTheEmulatedDrive) {
    auto dir = out("main") / "sata";
    auto identify = read(dir / "identify.bin");
    // Every later index into identify relies on this full 512-byte sector being present.
    ASSERT_EQ(identify.size(), 512u);
    auto identity = decodeAtaIdentity(identify);
    EXPECT_EQ(identity.model, "KELVANE SATA HDD");
    EXPECT_EQ(identity.serial, "KVSATA0001");
    EXPECT_EQ(identity.firmware, "KV01");
    EXPECT_EQ(identify[510], 0x00) << "QEMU sets no IDENTIFY signature";

    auto data = read(dir / "smart-data.bin");
    auto thresholds = read(dir / "smart-thresholds.bin");
    ASSERT_EQ(data.size(), 512u);
    ASSERT_EQ(thresholds.size(), 512u);
    EXPECT_TRUE(protocol::sectorChecksumOk(data));
    std::set<int> ids;
    // The SMART data sector holds 30 attribute entries of 12 bytes each starting at offset 2, with
    // the attribute id in each entry's first byte; an id of zero marks an empty entry and is left
    // out of the set.
    for (int i = 0; i < 30; ++i) {
        if (data[2 + 12 * i]) ids.insert(data[2 + 12 * i]);
    }
    EXPECT_EQ(ids, (std::set<int>{1, 3, 4, 5, 9, 12, 190}));
    // Attribute 190: airflow temperature, the raw value's first byte in degrees Celsius.
    for (int i = 0; i < 30; ++i) {
        if (data[2 + 12 * i] == 190) {
            // Offset 5 within an entry is the first raw-value byte: id at 0, two flag bytes, then
            // the current and worst values.
            EXPECT_EQ(data[2 + 12 * i + 5], 31);
        }
    }
    EXPECT_EQ(read(dir / "return-status"), (std::vector<std::uint8_t>{'0', '\n'}));
    for (const char* log : {"log-01.bin", "log-06.bin"}) {
        auto sector = read(dir / log);
        ASSERT_EQ(sector.size(), 512u) << log;
        EXPECT_TRUE(protocol::sectorChecksumOk(sector)) << log;
    }
}

TEST_F(RecordedSectors, NvmeFolderHoldsTheEmulatedController) {
    for (std::string boot : {"main", "critical"}) {
        SCOPED_TRACE(boot);
        auto dir = out(boot) / "nvme";
        auto identify = read(dir / "identify.bin");
        ASSERT_EQ(identify.size(), 4096u);
        // In the 4096-byte controller identify data the model text starts at offset 24 and the
        // serial at offset 4; the vendor id is read little-endian from bytes 0 and 1.
        EXPECT_EQ(text(identify, 24, 14), "QEMU NVMe Ctrl");
        EXPECT_EQ(text(identify, 4, 10), "KVNVME0001");
        EXPECT_EQ(identify[0] | (identify[1] << 8), 0x1b36) << "PCI vendor id";

        auto health = read(dir / "health.bin");
        ASSERT_EQ(health.size(), 512u);
        // Only the "critical" boot is expected to set this first health byte; bytes 1 and 2 are
        // combined little-endian into one value.
        EXPECT_EQ(health[0], boot == "critical" ? 0x04 : 0x00);
        EXPECT_EQ(health[1] | (health[2] << 8), 323);
        EXPECT_EQ(health[5], 0);

        auto slots = read(dir / "log-03.bin");
        ASSERT_EQ(slots.size(), 512u);
        EXPECT_EQ(text(slots, 8, 3), "1.0") << "firmware slot 1";
        // The error log may hold any number of entries, so only its length being a multiple of 64
        // is checked.
        EXPECT_EQ(read(dir / "log-01.bin").size() % 64, 0u);
    }
}

// The recorded folders replay in the simulated computer: the same bytes come back.
TEST_F(RecordedSectors, FoldersReplayAsRecordedDrives) {
    auto sata = sim::SimRecording::load(out("main") / "sata");
    ASSERT_TRUE(sata.isAta());
    std::unique_ptr<AtaSmartInterface> ata;
    ASSERT_EQ(sata.openAta(ata), kIOReturnSuccess);
    Sector data{};
    ASSERT_EQ(ata->SMARTReadData(data), kIOReturnSuccess);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.end()),
              read(out("main") / "sata" / "smart-data.bin"));
    // Starts at a nonzero value so the later check proves SMARTReturnStatus actually wrote its
    // output.
    std::uint8_t exceeded = 0xFF;
    EXPECT_EQ(ata->SMARTReturnStatus(exceeded), kIOReturnSuccess);
    EXPECT_EQ(exceeded, 0);

    for (std::string boot : {"main", "critical"}) {
        auto nvme = sim::SimRecording::load(out(boot) / "nvme");
        ASSERT_TRUE(nvme.isNvme());
        std::unique_ptr<NvmeSmartInterface> connection;
        ASSERT_EQ(nvme.openNvme(connection), kIOReturnSuccess);
        Sector health{};
        ASSERT_EQ(connection->SMARTReadData(health), kIOReturnSuccess);
        EXPECT_EQ(health[0], boot == "critical" ? 0x04 : 0x00);
    }
}

}  // namespace
}  // namespace kelvane::platform::linux_
