#pragma once
// The NVMe Firmware Slot Information log page (log identifier 03h, 512 bytes)
// read together with identify byte 260 ("frmw").

#include <cstdint>
#include <string_view>

#include "foundation/value.h"
#include "platform/drive_plugins.h"

namespace kelvane::driveaccess {

// The number of firmware slots the controller supports: bits 1-3 of "frmw" (0 to 7).
std::uint8_t firmwareSlotCount(std::uint8_t frmw);

// Adds "firmwareSlots" (one dictionary per slot 1..N), "activeFirmwareSlot",
// "nextFirmwareSlot" and "firmwareSlotCount". A slot is "active" "Yes" when it is the only slot
// or the active one; slot 1 is "readOnly" "Yes" when "frmw" bit 0 is set; a slot's
// "firmwareRevision" is its 8 log bytes decoded untrimmed, or `fr` when the first byte is 0.
// Number types: "slot", "activeFirmwareSlot", "nextFirmwareSlot" and "firmwareSlotCount" u8
// (a slot number or count never exceeds 7).
void addFirmwareSlotKeys(Dictionary& out, const platform::Sector& slotLog, std::uint8_t frmw,
                         std::string_view fr);

}  // namespace kelvane::driveaccess
