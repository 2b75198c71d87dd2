/*
 * Tests the ATA pass-through layer in three parts: building the 16-byte CDB from an AtaCommand,
 * decoding sense data in descriptor and fixed formats into a sense key plus optional ATA
 * registers, and mapping a ScsiOutcome with its expected transfer length to an IOReturn code.
 * checkCondition wraps a scripted sense buffer into an outcome, so the status table also depends
 * on how sense data is read.
 */
#include "platform/linux/ata_pass_through.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "scripted_devices.h"

namespace kelvane::platform::linux_ {
namespace {

using testing::ataReturnSense;
using testing::checkCondition;
using testing::fixedSense;

TEST(AtaPassThrough, CdbForDataInAndNonDataCommands) {
    AtaCommand readData;
    readData.command = 0xB0;
    readData.features = 0xD0;
    readData.count = 1;
    readData.lbaMid = 0x4F;
    readData.lbaHigh = 0xC2;
    readData.protocol = AtaProtocol::PioDataIn;
    // lbaMid, lbaHigh and command land in bytes 10, 12 and 14, and features and count in bytes 4
    // and 6, as the matching values show.
    std::array<std::uint8_t, 16> expected{0x85, 0x08, 0x0E, 0, 0xD0, 0, 1,    0,
                                          0,    0,    0x4F, 0, 0xC2, 0, 0xB0, 0};
    EXPECT_EQ(ataPassThrough16(readData), expected);

    // The second command copies the first, so only features, count, protocol and the
    // checkCondition flag change; in the CDB that moves bytes 1, 2, 4 and 6, while bytes 10, 12
    // and 14 stay the same.
    AtaCommand status = readData;
    status.features = 0xDA;
    status.count = 0;
    status.protocol = AtaProtocol::NonData;
    status.checkCondition = true;
    expected = {0x85, 0x06, 0x20, 0, 0xDA, 0, 0, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0};
    EXPECT_EQ(ataPassThrough16(status), expected);
}

TEST(AtaPassThrough, SenseInBothFormatsCarriesTheAtaRegisters) {
    // The arguments go in this order, as the assertions show: key, then two more sense codes, then
    // error, status, lbaMid and lbaHigh.
    auto descriptor = ataReturnSense(0x01, 0x00, 0x1D, 0x00, 0x50, 0xF4, 0x2C);
    auto d = decodeSense(descriptor.data(), descriptor.size());
    ASSERT_TRUE(d && d->ata);
    EXPECT_EQ(d->key, 0x01);
    EXPECT_EQ(d->ascq, 0x1D);
    EXPECT_EQ(d->ata->lbaMid, 0xF4);
    EXPECT_EQ(d->ata->lbaHigh, 0x2C);
    EXPECT_EQ(d->ata->status, 0x50);

    auto fixed = fixedSense(0x01, 0x00, 0x1D);
    fixed[3] = 0x04;  // ERROR
    fixed[4] = 0x51;  // STATUS
    fixed[10] = 0x4F;
    fixed[11] = 0xC2;
    // Only a fixed sense buffer carrying the pass-through code yields registers; below, a plain
    // one with the same layout yields none.
    auto f = decodeSense(fixed.data(), fixed.size());
    ASSERT_TRUE(f && f->ata);
    EXPECT_EQ(f->ata->error, 0x04);
    EXPECT_EQ(f->ata->status, 0x51);
    EXPECT_EQ(f->ata->lbaMid, 0x4F);
    EXPECT_EQ(f->ata->lbaHigh, 0xC2);

    // Fixed format without the pass-through code carries no registers.
    auto plain = fixedSense(0x05, 0x20, 0x00);
    EXPECT_FALSE(decodeSense(plain.data(), plain.size())->ata);
}

TEST(AtaPassThrough, MalformedSenseIsIgnoredSafely) {
    // An unknown response code in the first byte means nothing is decoded at all.
    std::vector<std::uint8_t> unknown{0x7F, 0, 0, 0};
    EXPECT_FALSE(decodeSense(unknown.data(), unknown.size()));
    EXPECT_FALSE(decodeSense(nullptr, 0));
    // A descriptor whose length runs past the data is not read.
    auto truncated = ataReturnSense(0x01, 0, 0x1D, 0, 0x50, 0x4F, 0xC2);
    // Cutting the buffer to 14 bytes keeps the sense header but not the whole descriptor, so the
    // key still decodes and the registers are dropped.
    truncated.resize(14);
    auto d = decodeSense(truncated.data(), truncated.size());
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->ata);
    // An additional length larger than the data.
    auto longer = ataReturnSense(0x01, 0, 0x1D, 0, 0x50, 0x4F, 0xC2);
    // Byte 7 holds the additional length; reading stops at the real buffer end, so the descriptor
    // still decodes.
    longer[7] = 200;
    EXPECT_TRUE(decodeSense(longer.data(), longer.size())->ata);
}

TEST(AtaPassThrough, OutcomesMapToStatusCodes) {
    struct Case {
        const char* what;
        ScsiOutcome outcome;
        std::size_t length;
        IOReturn expected;
    };
    // Starts from a default ScsiOutcome, which the first case treats as good, and applies one
    // change to it, so each row differs from good in a single field.
    auto with = [](auto change) {
        ScsiOutcome o;
        change(o);
        return o;
    };
    // A residual equal to the expected length means no data arrived, which counts as unsupported
    // rather than success; the same returned-register sense gives success or a device error
    // depending on its error and status values.
    std::vector<Case> cases{
        {"good with data", {}, 512, kIOReturnSuccess},
        {"good but nothing came", with([](ScsiOutcome& o) { o.residual = 512; }), 512, kIOReturnUnsupported},
        {"no rights", with([](ScsiOutcome& o) { o.error = EPERM; }), 0, kIOReturnNotPrivileged},
        {"device gone", with([](ScsiOutcome& o) { o.error = ENODEV; }), 0, kIOReturnNoDevice},
        {"not a SCSI device", with([](ScsiOutcome& o) { o.error = ENOTTY; }), 0, kIOReturnUnsupported},
        {"adapter timed out", with([](ScsiOutcome& o) { o.hostStatus = 0x03; }), 0, kIOReturnTimeout},
        {"midlayer timed out", with([](ScsiOutcome& o) { o.driverStatus = 0x06; }), 0, kIOReturnTimeout},
        {"target gone", with([](ScsiOutcome& o) { o.hostStatus = 0x01; }), 0, kIOReturnNoDevice},
        {"bridge refuses the opcode", checkCondition(fixedSense(0x05, 0x20, 0x00)), 512,
         kIOReturnUnsupported},
        {"bridge refuses a field", checkCondition(fixedSense(0x05, 0x24, 0x00)), 0, kIOReturnUnsupported},
        {"drive aborted", checkCondition(ataReturnSense(0x0B, 0, 0, 0x04, 0x51, 0, 0)), 512,
         kIOReturnDeviceError},
        {"registers returned, fine", checkCondition(ataReturnSense(0x01, 0, 0x1D, 0, 0x50, 0x4F, 0xC2)), 0,
         kIOReturnSuccess},
        {"registers returned, ERR set", checkCondition(ataReturnSense(0x01, 0, 0x1D, 0x04, 0x51, 0, 0)), 0,
         kIOReturnDeviceError},
        {"not ready", checkCondition(fixedSense(0x02, 0x04, 0x00)), 0, kIOReturnNotResponding},
        {"check condition without sense", checkCondition({}), 0, kIOReturnIOError},
        {"busy", with([](ScsiOutcome& o) { o.status = 0x08; }), 0, kIOReturnNotResponding},
    };
    // The case label is streamed into any failure so the failing row can be found.
    for (const auto& c : cases) {
        EXPECT_EQ(ataCommandStatus(c.outcome, c.length), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace kelvane::platform::linux_
