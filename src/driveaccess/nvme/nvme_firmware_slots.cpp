/*
 * Lists the controller's firmware slots by combining the slot log with the frmw byte of the
 * identify data. The slot count and slot 1's read-only bit come from frmw. The active and next
 * slot numbers come from log byte 0. Each slot's revision comes from its own 8-byte field, with
 * the identify revision used when that field is empty.
 */
#include "driveaccess/nvme/nvme_firmware_slots.h"

#include <span>

#include "driveaccess/nvme/nvme_dictionary.h"
#include "driveaccess/nvme/nvme_keys.h"
#include "driveaccess/nvme/nvme_text.h"

namespace kelvane::driveaccess {

namespace keys = nvme_keys;

namespace {
constexpr std::size_t kRevisionSize = 8;  // one slot's revision: log bytes 8*s .. 8*s+7
}

std::uint8_t firmwareSlotCount(std::uint8_t frmw) {
    // Example: frmw 0x07 gives (0x07 >> 1) & 7 = 3 slots, and bit 0 of the same byte marks slot 1
    // read-only.
    return static_cast<std::uint8_t>((frmw >> 1) & 0x07);
}

void addFirmwareSlotKeys(Dictionary& out, const platform::Sector& slotLog, std::uint8_t frmw,
                         std::string_view fr) {
    const std::uint8_t slotCount = firmwareSlotCount(frmw);
    // In log byte 0, bits 0-2 hold the active slot and bits 4-6 the next slot; bit 3 and bit 7 are
    // ignored.
    const auto activeSlot = static_cast<std::uint8_t>(slotLog[0] & 0x07);
    const auto nextSlot = static_cast<std::uint8_t>((slotLog[0] >> 4) & 0x07);
    const bool slotOneReadOnly = (frmw & 0x01) != 0;

    Array slots;
    for (std::uint8_t s = 1; s <= slotCount; ++s) {
        // Slot s's revision starts at byte 8*s. Slot 1 therefore starts at byte 8 (bytes 0-7 hold
        // the slot numbers), and slot 7 ends at byte 63.
        const auto revision =
            std::span<const std::uint8_t>(slotLog).subspan(kRevisionSize * s, kRevisionSize);
        Dictionary slot;
        put(slot, keys::kSlot, Value::u8(s));
        // A lone slot is reported active even when log byte 0 names another slot or 0.
        put(slot, keys::kActive, Value(slotCount == 1 || s == activeSlot ? "Yes" : "No"));
        put(slot, keys::kSlotReadOnly, Value(s == 1 && slotOneReadOnly ? "Yes" : "No"));
        put(slot, keys::kFirmwareRevision,
            Value(revision[0] != 0 ? decodeNvmeText(revision) : std::string(fr)));
        slots.emplace_back(std::move(slot));
    }

    put(out, keys::kActiveFirmwareSlot, Value::u8(activeSlot));
    put(out, keys::kNextFirmwareSlot, Value::u8(nextSlot));
    // The count written is the number of dictionaries built, which equals slotCount.
    put(out, keys::kFirmwareSlotCount, Value::u8(static_cast<std::uint8_t>(slots.size())));
    put(out, keys::kFirmwareSlots, Value(std::move(slots)));
}

}  // namespace kelvane::driveaccess
