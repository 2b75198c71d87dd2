/*
 * Drives SgioAtaSmart through a ScriptedScsi that replays queued outcomes and records every
 * command it is sent, then checks both the results and the bytes of each 16-byte pass-through CDB.
 * The fixture builds the object lazily on the first ata() or answer() call, giving it the scripted
 * transport and a 1234 ms timeout. Each test queues one answer per command it expects, in the
 * order the commands go out. The tests cover register readback through returned sense, data-in
 * reads, argument checks that send nothing, a retry, the static allowed() filter, and SMART being
 * put back as the drive had it.
 */
#include "platform/linux/sgio_ata_smart.h"

#include <gtest/gtest.h>

#include "fake_sysfs.h"
#include "scripted_devices.h"

namespace kelvane::platform::linux_ {
namespace {

using testing::ataReturnSense;
using testing::checkCondition;
using testing::fixedSense;
using testing::ScriptedAnswer;
using testing::ScriptedScsi;
using testing::SentCommand;

// Owns the sent-command log, which the scripted transport appends to through a raw pointer. ata_
// is declared after sent, so it is destroyed first and that pointer stays valid while SgioAtaSmart
// is torn down.
class SgioAtaSmartTest : public ::testing::Test {
  protected:
    // Creates the SgioAtaSmart only once, so answers queued before or after the first call reach
    // the same transport. scripted keeps a non-owning view of the ScriptedScsi after ownership
    // moves into ata_.
    SgioAtaSmart& ata() {
        if (!ata_) {
            auto scsi = std::make_unique<ScriptedScsi>();
            scsi->sent = &sent;
            scripted = scsi.get();
            ata_ = std::make_unique<SgioAtaSmart>(std::move(scsi), std::chrono::milliseconds(1234));
        }
        return *ata_;
    }
    void answer(ScsiOutcome outcome, std::vector<std::uint8_t> data = {}) {
        // Forces construction so that scripted is non-null before the answer is queued.
        ata();
        scripted->answers.push_back({std::move(outcome), std::move(data)});
    }
    // Builds a CHECK CONDITION whose ATA return descriptor varies only in the LBA mid and high
    // values, the pair the threshold test reads back.
    static ScsiOutcome registers(std::uint8_t mid, std::uint8_t high) {
        return checkCondition(ataReturnSense(0x01, 0x00, 0x1D, 0, 0x50, mid, high));
    }
    // In the 16-byte ATA PASS-THROUGH CDB, byte 4 is the features (7:0) field. at() makes an index
    // past the log throw instead of reading out of bounds.
    std::uint8_t feature(std::size_t i) const { return sent.at(i).cdb[4]; }

    std::vector<SentCommand> sent;
    ScriptedScsi* scripted = nullptr;

  private:
    std::unique_ptr<SgioAtaSmart> ata_;
};

// Three cases share one fixture, so three answers are queued and each call takes the next. 4Fh/C2h
// gives success with exceeded 0, F4h/2Ch gives success with exceeded 1, and 00h/00h is an I/O
// error that leaves the out value at its 0xEE marker.
TEST_F(SgioAtaSmartTest, ReturnStatusReadsTheThresholdSignature) {
    struct Case {
        std::uint8_t mid, high;
        IOReturn status;
        std::uint8_t exceeded;
    };
    for (auto c : {Case{0x4F, 0xC2, kIOReturnSuccess, 0}, Case{0xF4, 0x2C, kIOReturnSuccess, 1},
                   Case{0x00, 0x00, kIOReturnIOError, 0xEE}}) {
        answer(registers(c.mid, c.high));
        std::uint8_t exceeded = 0xEE;
        EXPECT_EQ(ata().SMARTReturnStatus(exceeded), c.status);
        EXPECT_EQ(exceeded, c.exceeded);
    }
    // Non-data, CK_COND set, the SMART signature in LBA mid/high, and the timeout on every command.
    ASSERT_EQ(sent.size(), 3u);
    // All three commands come from the same call, so the first one stands for the rest.
    EXPECT_EQ(sent[0].cdb[1], 0x06);
    EXPECT_EQ(sent[0].cdb[2], 0x20);
    EXPECT_EQ(feature(0), 0xDA);
    EXPECT_EQ(sent[0].cdb[10], 0x4F);
    EXPECT_EQ(sent[0].cdb[12], 0xC2);
    EXPECT_EQ(sent[0].dataLength, 0u);
    // The timeout given to the constructor in ata() goes out unchanged with the command.
    EXPECT_EQ(sent[0].timeout, std::chrono::milliseconds(1234));
}

// GOOD with no sense data leaves no registers to read, so the threshold state is reported as
// unsupported rather than guessed.
TEST_F(SgioAtaSmartTest, ReturnStatusWithoutRegistersIsUnknown) {
    answer(ScsiOutcome{});  // GOOD, no sense: the translation kept the registers to itself
    std::uint8_t exceeded = 0;
    EXPECT_EQ(ata().SMARTReturnStatus(exceeded), kIOReturnUnsupported);
}

TEST_F(SgioAtaSmartTest, CheckPowerModeReadsTheCountRegister) {
    for (std::uint8_t count : {0x00, 0x80, 0xFF}) {
        // Descriptor-format sense places its descriptors after an 8-byte header, so the count
        // field lands at sense[8 + 5]. Mid and high are left at zero because this call reads only
        // the count.
        auto sense = ataReturnSense(0x01, 0x00, 0x1D, 0, 0x50, 0, 0);
        sense[8 + 5] = count;  // the descriptor's count (7:0)
        answer(checkCondition(sense));
        std::uint8_t mode = 0x12;
        EXPECT_EQ(ata().CheckPowerMode(mode), kIOReturnSuccess);
        // The mode is the count register copied as it is, including 00h and FFh.
        EXPECT_EQ(mode, count);
    }
    // E5h, non-data with CK_COND: nothing but the registers comes back.
    EXPECT_EQ(sent[0].cdb[14], 0xE5);
    EXPECT_EQ(sent[0].cdb[1], 0x06);
    EXPECT_EQ(sent[0].cdb[2], 0x20);
    EXPECT_EQ(sent[0].dataLength, 0u);
    answer(ScsiOutcome{});  // a translation that keeps the registers: the mode is unknown
    std::uint8_t mode = 0x12;
    EXPECT_EQ(ata().CheckPowerMode(mode), kIOReturnUnsupported);
    // On failure the out value is left untouched and still holds the 0x12 marker.
    EXPECT_EQ(mode, 0x12);
}

// Data-in commands end GOOD without sense, so success depends only on the transferred bytes. Each
// answer's data lands in the caller's buffer, which is checked at its last byte.
TEST_F(SgioAtaSmartTest, ReadsFillTheSectorWithoutCheckCondition) {
    std::vector<std::uint8_t> data(512, 0x11);
    answer({}, data);
    answer({}, data);
    std::vector<std::uint8_t> log(1024, 0x22);
    answer({}, log);
    Sector sector{};
    EXPECT_EQ(ata().SMARTReadData(sector), kIOReturnSuccess);
    EXPECT_EQ(sector[511], 0x11);
    EXPECT_EQ(ata().SMARTReadDataThresholds(sector), kIOReturnSuccess);
    std::vector<std::uint8_t> buffer(1024);
    // 1024 bytes is two 512-byte sectors, so the command's count field must be 2.
    EXPECT_EQ(ata().SMARTReadLogAtAddress(0x06, buffer.data(), 1024), kIOReturnSuccess);
    EXPECT_EQ(buffer[1023], 0x22);

    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(feature(0), 0xD0);
    EXPECT_EQ(feature(1), 0xD1);
    EXPECT_EQ(feature(2), 0xD5);
    EXPECT_EQ(sent[2].cdb[8], 0x06);  // log address in LBA low
    EXPECT_EQ(sent[2].cdb[6], 2);     // two sectors
    // The three reads share the same protocol and transfer flags; only features, count and LBA low
    // differ.
    for (const auto& c : sent) {
        EXPECT_EQ(c.cdb[1], 0x08);  // PIO data-in
        EXPECT_EQ(c.cdb[2], 0x0E);  // from the device, in blocks, CK_COND clear
    }
}

// Each call breaks one rule: a log address above 0xFF, a length of 100 that is not a whole sector,
// a null buffer, or a zero length. Every one is rejected before anything reaches the transport.
TEST_F(SgioAtaSmartTest, BadLogArgumentsAreRefusedWithoutACommand) {
    std::vector<std::uint8_t> buffer(512);
    EXPECT_EQ(ata().SMARTReadLogAtAddress(0x100, buffer.data(), 512), kIOReturnBadArgument);
    EXPECT_EQ(ata().SMARTReadLogAtAddress(1, buffer.data(), 100), kIOReturnBadArgument);
    EXPECT_EQ(ata().SMARTReadLogAtAddress(1, nullptr, 512), kIOReturnBadArgument);
    EXPECT_EQ(ata().SMARTReadLogAtAddress(1, buffer.data(), 0), kIOReturnBadArgument);
    EXPECT_TRUE(sent.empty());
}

// The 512-byte IDENTIFY answer is cut down to the 100-byte buffer, and the reported size says 100.
// Later, an all-zero sector counts as no answer even though the command ended GOOD.
TEST_F(SgioAtaSmartTest, IdentifyCopiesWhatFitsAndRefusesAnEmptyAnswer) {
    auto identify = testing::identifySector("MODEL", "SERIAL", "FW", 1);
    answer({}, identify);
    std::vector<std::uint8_t> buffer(100);
    std::uint32_t size = 0;
    EXPECT_EQ(ata().GetATAIdentifyData(buffer.data(), 100, &size), kIOReturnSuccess);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(sent.back().cdb[14], 0xEC);

    // A bridge that answers GOOD but sends nothing.
    answer({}, std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(ata().GetATAIdentifyData(buffer.data(), 100, &size), kIOReturnUnsupported);
}

// A fixed-format sense that refuses the pass-through command becomes unsupported rather than an
// I/O error.
TEST_F(SgioAtaSmartTest, UsbBridgeThatRefusesPassThroughIsUnsupported) {
    answer(checkCondition(fixedSense(0x05, 0x20, 0x00)));
    Sector sector{};
    EXPECT_EQ(ata().SMARTReadData(sector), kIOReturnUnsupported);
}

// Sense key 06h makes the same command go out again. The second answer, GOOD with data, succeeds,
// so exactly two commands are sent.
TEST_F(SgioAtaSmartTest, UnitAttentionIsRetriedOnce) {
    answer(checkCondition(fixedSense(0x06, 0x29, 0x00)));
    answer({}, std::vector<std::uint8_t>(512, 1));
    Sector sector{};
    EXPECT_EQ(ata().SMARTReadData(sector), kIOReturnSuccess);
    EXPECT_EQ(sent.size(), 2u);
}

// Off-line immediate with false and with true, the conveyance test, and abort send subcodes 01h,
// 02h, 03h and 7Fh in LBA low, one command each.
TEST_F(SgioAtaSmartTest, SelfTestsRunOffLineOnly) {
    EXPECT_EQ(ata().SMARTExecuteOffLineImmediate(false), kIOReturnSuccess);
    EXPECT_EQ(ata().SMARTExecuteOffLineImmediate(true), kIOReturnSuccess);
    EXPECT_EQ(ata().SMARTExecuteSelfTest(platform::AtaSelfTest::Conveyance), kIOReturnSuccess);
    EXPECT_EQ(ata().SMARTExecuteSelfTest(platform::AtaSelfTest::Abort), kIOReturnSuccess);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(feature(0), 0xD4);
    const std::uint8_t subcommands[] = {0x01, 0x02, 0x03, 0x7F};
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i].cdb[8], subcommands[i]) << i;
    EXPECT_EQ(sent[0].cdb[2], 0x00);  // non-data, CK_COND clear
}

// allowed() is static and needs no transport. For SMART (B0h) it also checks the feature, the LBA
// low subcommand and the 4Fh/C2h signature, so D4h passes with 02h but not with 81h or 00h.
TEST(SgioAtaSmartWhitelist, OnlyReadingCommandsPass) {
    auto smart = [](std::uint8_t feature, AtaProtocol protocol, std::uint8_t lbaLow = 0) {
        AtaCommand c;
        c.command = 0xB0;
        c.features = feature;
        c.lbaLow = lbaLow;
        c.lbaMid = 0x4F;
        c.lbaHigh = 0xC2;
        c.protocol = protocol;
        return c;
    };
    AtaCommand identify;
    identify.command = 0xEC;
    identify.protocol = AtaProtocol::PioDataIn;
    AtaCommand write;  // WRITE SECTORS
    write.command = 0x30;
    EXPECT_TRUE(SgioAtaSmart::allowed(identify));
    EXPECT_TRUE(SgioAtaSmart::allowed(smart(0xD0, AtaProtocol::PioDataIn)));
    EXPECT_TRUE(SgioAtaSmart::allowed(smart(0xD4, AtaProtocol::NonData, 0x02)));
    AtaCommand checkPowerMode;
    checkPowerMode.command = 0xE5;
    EXPECT_TRUE(SgioAtaSmart::allowed(checkPowerMode));
    AtaCommand standbyImmediate;  // would spin the disk down
    standbyImmediate.command = 0xE0;
    EXPECT_FALSE(SgioAtaSmart::allowed(standbyImmediate));
    EXPECT_FALSE(SgioAtaSmart::allowed(write));
    EXPECT_FALSE(SgioAtaSmart::allowed(smart(0xD6, AtaProtocol::NonData)));        // WRITE LOG
    EXPECT_FALSE(SgioAtaSmart::allowed(smart(0xD4, AtaProtocol::NonData, 0x81)));  // captive test
    EXPECT_FALSE(SgioAtaSmart::allowed(smart(0xD4, AtaProtocol::NonData, 0x00)));  // off-line scan
    EXPECT_FALSE(SgioAtaSmart::allowed(smart(0xD2, AtaProtocol::NonData)));        // autosave
    // This is the read-data command allowed above with only LBA mid cleared, so the missing
    // signature alone is what rejects it.
    auto unsigned_ = smart(0xD0, AtaProtocol::PioDataIn);
    unsigned_.lbaMid = 0;
    EXPECT_FALSE(SgioAtaSmart::allowed(unsigned_));
}

// The last argument of identifySector gives a drive with SMART already enabled. Enable still reads
// IDENTIFY and sends ENABLE, and disable then sends nothing because SMART was on before this
// connection.
TEST_F(SgioAtaSmartTest, DisableLeavesSmartOnWhenTheDriveHadItOn) {
    auto identify = testing::identifySector("MODEL", "SERIAL", "FW", 1);  // SMART enabled (word 85)
    answer({}, identify);
    EXPECT_EQ(ata().SMARTEnableDisableOperations(true), kIOReturnSuccess);
    EXPECT_EQ(ata().SMARTEnableDisableOperations(false), kIOReturnSuccess);
    ASSERT_EQ(sent.size(), 2u);  // IDENTIFY, ENABLE; no DISABLE
    EXPECT_EQ(feature(1), 0xD8);
}

TEST_F(SgioAtaSmartTest, DisableRestoresSmartOffWhenThisConnectionTurnedItOn) {
    auto identify = testing::identifySector("MODEL", "SERIAL", "FW", 1);
    // Word 85 starts at byte 170 in little-endian order; clearing bit 0 of its low byte marks
    // SMART as switched off.
    identify[2 * 85] &= ~1;  // SMART supported but switched off
    answer({}, identify);
    ata().SMARTEnableDisableOperations(true);
    ata().SMARTEnableDisableOperations(false);
    // The sequence is IDENTIFY, ENABLE, then DISABLE (D9h), which puts the drive back in its
    // earlier state.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(feature(2), 0xD9);
}

// A valid sector sums to zero modulo 256. Here 0x10 + 0xF0 = 0x100 passes, and setting byte 5 to 1
// makes the sum 0x101, which fails.
TEST_F(SgioAtaSmartTest, ValidateChecksTheSectorSum) {
    Sector sector{};
    sector[0] = 0x10;
    sector[511] = 0xF0;
    EXPECT_EQ(ata().SMARTValidateReadData(sector), kIOReturnSuccess);
    sector[5] = 1;
    EXPECT_NE(ata().SMARTValidateReadData(sector), kIOReturnSuccess);
}

// An EPERM error from the transport maps to kIOReturnNotPrivileged and runs the registered
// callback once for the one refused command.
TEST_F(SgioAtaSmartTest, RefusalForLackOfRightsIsReported) {
    int calls = 0;
    ata().onNotPrivileged([&] { ++calls; });
    ScsiOutcome denied;
    denied.error = EPERM;
    answer(denied);
    Sector sector{};
    EXPECT_EQ(ata().SMARTReadData(sector), kIOReturnNotPrivileged);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kelvane::platform::linux_
