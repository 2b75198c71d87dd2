// NVMe firmware slots from the slot log and identify byte 260.

#include <gtest/gtest.h>

#include <cstring>

#include "driveaccess/nvme/nvme_firmware_slots.h"

namespace kelvane::driveaccess {
namespace {

// Byte 0 takes the active/next byte. Revision n, counting from 1, is copied without a terminator
// into the 8 bytes at 8*n. An empty string leaves its slot all zero.
platform::Sector slotLog(std::uint8_t afi, std::initializer_list<const char*> revisions) {
    platform::Sector log{};
    log[0] = afi;
    std::size_t slot = 1;
    for (const char* r : revisions) std::memcpy(log.data() + 8 * slot++, r, std::strlen(r));
    return log;
}

// The default "FR-ID" stands apart from any slot text, so a fallback to the controller's revision
// is visible.
Dictionary slotKeys(const platform::Sector& log, std::uint8_t frmw, std::string_view fr = "FR-ID") {
    Dictionary d;
    addFirmwareSlotKeys(d, log, frmw, fr);
    return d;
}

// Returns the i-th entry of firmwareSlots, counted from 0, whose `slot` number is i+1.
const Dictionary& slot(const Dictionary& d, std::size_t i) {
    return *d.at("firmwareSlots").array()->at(i).dictionary();
}

// The third revision is empty, so slot 3's bytes stay zero.
TEST(NvmeFirmwareSlotsTest, SeveralSlots) {
    // frmw 0x17: slot 1 read-only, 3 slots. Log byte 0: active 2, next 3.
    const auto d = slotKeys(slotLog(0x32, {"1381.040", "1381.120", ""}), 0x17);
    EXPECT_EQ(d.at("activeFirmwareSlot"), Value::u8(2));
    EXPECT_EQ(d.at("nextFirmwareSlot"), Value::u8(3));
    EXPECT_EQ(d.at("firmwareSlotCount"), Value::u8(3));
    ASSERT_EQ(d.at("firmwareSlots").array()->size(), 3u);
    EXPECT_EQ(slot(d, 0), (Dictionary{{"slot", Value::u8(1)},
                                      {"active", Value("No")},
                                      {"readOnly", Value("Yes")},
                                      {"firmwareRevision", Value("1381.040")}}));
    EXPECT_EQ(slot(d, 1), (Dictionary{{"slot", Value::u8(2)},
                                      {"active", Value("Yes")},
                                      {"readOnly", Value("No")},
                                      {"firmwareRevision", Value("1381.120")}}));
    // An empty slot (first byte zero) shows the controller's "fr".
    EXPECT_EQ(slot(d, 2), (Dictionary{{"slot", Value::u8(3)},
                                      {"active", Value("No")},
                                      {"readOnly", Value("No")},
                                      {"firmwareRevision", Value("FR-ID")}}));
}

// frmw 0x02 gives one slot with bit 0 clear. That slot reports active "Yes" even when the log's
// active field is 0, 7 or another slot.
TEST(NvmeFirmwareSlotsTest, SingleSlotIsActiveWhateverTheLogSays) {
    for (std::uint8_t afi : {0x00, 0x01, 0x02, 0x07, 0x70}) {
        const auto d = slotKeys(slotLog(afi, {"1.0"}), 0x02);
        ASSERT_EQ(d.at("firmwareSlotCount"), Value::u8(1));
        EXPECT_EQ(slot(d, 0).at("active"), Value("Yes")) << int{afi};
        EXPECT_EQ(slot(d, 0).at("readOnly"), Value("No"));
    }
}

// frmw 0x03 gives one slot that is read-only. Trailing blanks survive here, unlike the trimmed
// identify text.
TEST(NvmeFirmwareSlotsTest, RevisionIsNotTrimmed) {
    const auto d = slotKeys(slotLog(0x01, {"1.0     "}), 0x03);
    EXPECT_EQ(slot(d, 0).at("firmwareRevision"), Value("1.0     "));
    EXPECT_EQ(slot(d, 0).at("readOnly"), Value("Yes"));
}

// Each byte becomes the code point of the same value, so 0xE9 turns into the two UTF-8 bytes C3
// A9. The five trailing zero bytes stay as NULs. The first byte is not zero, so there is no "fr"
// fallback.
TEST(NvmeFirmwareSlotsTest, RevisionBytesDecodedByteByByte) {
    platform::Sector log{};
    const std::uint8_t rev[8] = {'1', 0xE9, '0', 0, 0, 0, 0, 0};
    std::memcpy(log.data() + 8, rev, 8);
    const auto d = slotKeys(log, 0x02);
    EXPECT_EQ(slot(d, 0).at("firmwareRevision"), Value(std::string("1\xc3\xa9"
                                                                   "0") +
                                                       std::string(5, '\0')));
}

// With a slot count of 0 the array is empty. Active and next are still read from log byte 0x11,
// giving 1 and 1.
TEST(NvmeFirmwareSlotsTest, NoSlotsWhenBits1To3AreZero) {
    const auto d = slotKeys(slotLog(0x11, {"X"}), 0x01);
    EXPECT_EQ(d.at("firmwareSlotCount"), Value::u8(0));
    EXPECT_EQ(d.at("firmwareSlots"), Value(Array{}));
    EXPECT_EQ(d.at("activeFirmwareSlot"), Value::u8(1));
    EXPECT_EQ(d.at("nextFirmwareSlot"), Value::u8(1));
}

// (0x0E >> 1) & 7 is 7. Active slot 0 matches no slot, so every entry says "No", unlike the
// single-slot case.
TEST(NvmeFirmwareSlotsTest, ZeroedLogFallsBackToFr) {
    // What a failed slot-log read leaves: every revision is "fr", slot fields 0.
    const auto d = slotKeys(platform::Sector{}, 0x0E, "7.2.0");  // 7 slots
    ASSERT_EQ(d.at("firmwareSlotCount"), Value::u8(7));
    EXPECT_EQ(d.at("activeFirmwareSlot"), Value::u8(0));
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(slot(d, i).at("firmwareRevision"), Value("7.2.0"));
        EXPECT_EQ(slot(d, i).at("active"), Value("No"));
    }
    EXPECT_EQ(slot(d, 6).at("slot"), Value::u8(7));
}

// The count is (frmw >> 1) & 7. For 0x17 that is 0x0B & 7 = 3. For 0xF1 it is 0x78 & 7 = 0, so the
// high bits never count.
TEST(NvmeFirmwareSlotsTest, SlotCountIsBits1To3) {
    EXPECT_EQ(firmwareSlotCount(0x00), 0);
    EXPECT_EQ(firmwareSlotCount(0x02), 1);
    EXPECT_EQ(firmwareSlotCount(0x17), 3);
    EXPECT_EQ(firmwareSlotCount(0xFF), 7);
    EXPECT_EQ(firmwareSlotCount(0xF1), 0);
}

}  // namespace
}  // namespace kelvane::driveaccess
