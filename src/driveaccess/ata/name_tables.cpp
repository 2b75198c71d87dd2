/*
 * Turns raw ATA numbers from the SMART error log into text. Command opcodes go through one table
 * that is built once. Subcommands go through small per-opcode tables picked by a switch, and the
 * error, device-state and status bytes go through bit, nibble or hex formatting. A lookup that
 * misses gives text rather than failing: "undefined XX" for opcodes and an empty string for
 * subcommands. Every name handed out is a string literal, so the pointers stay valid for the whole
 * program.
 */
#include "driveaccess/ata/name_tables.h"

#include <map>

#include "driveaccess/ata/ata_bytes.h"

namespace kelvane::driveaccess::ata_names {

using detail::format;

namespace {

// The immediately invoked lambda fills the map on the first call only; later calls return the same
// map.
const std::map<unsigned, const char*>& commandTable() {
    static const std::map<unsigned, const char*> table = [] {
        std::map<unsigned, const char*> t{
            {0x00, "NOP [Abort queued commands]"},
            {0x03, "CFA REQUEST EXTENDED ERROR"},
            {0x06, "DATA SET MANAGEMENT"},
            {0x08, "ATAPI Soft Reset / DEVICE RESET"},
            {0x0B, "REQUEST SENSE DATA EXT"},
            {0x20, "READ SECTORS"},
            {0x24, "READ SECTORS EXT"},
            {0x25, "READ DMA EXT"},
            {0x26, "READ DMA QUEUED EXT"},
            {0x29, "READ MULTIPLE EXT"},
            {0x2A, "READ STREAM DMA"},
            {0x2B, "READ STREAM"},
            {0x2F, "READ LOG EXT"},
            {0x30, "WRITE SECTORS"},
            {0x34, "WRITE SECTORS EXT"},
            {0x35, "WRITE DMA EXT"},
            {0x36, "WRITE DMA QUEUED EXT"},
            {0x38, "CFA WRITE SECTORS WITHOUT ERASE"},
            {0x39, "WRITE MULTIPLE EXT"},
            {0x3A, "WRITE STREAM DMA"},
            {0x3B, "WRITE STREAM"},
            {0x3D, "WRITE DMA FUA EXT"},
            {0x3F, "WRITE LOG EXT"},
            {0x40, "READ VERIFY SECTORS"},
            {0x42, "READ VERIFY SECTORS EXT"},
            {0x45, "WRITE UNCORRECTABLE EXT"},
            {0x47, "READ LOG DMA EXT"},
            {0x51, "CONFIGURE STREAM"},
            {0x57, "WRITE LOG DMA EXT"},
            {0x5B, "TRUSTED NON-DATA"},
            {0x5C, "TRUSTED RECEIVE"},
            {0x5D, "TRUSTED RECEIVE DMA"},
            {0x5E, "TRUSTED SEND"},
            {0x5F, "TRUSTED SEND DMA"},
            {0x60, "READ FPDMA QUEUED"},
            {0x61, "WRITE FPDMA QUEUED"},
            {0x63, "NCQ QUEUE MANAGEMENT"},
            {0x64, "SEND FPDMA QUEUED"},
            {0x65, "RECEIVE FPDMA QUEUED"},
            {0x77, "SET DATE & TIME EXT"},
            {0x78, "ACCESSIBLE MAX ADDRESS CONFIGURATION"},
            {0x90, "EXECUTE DEVICE DIAGNOSTICS"},
            {0x92, "DOWNLOAD MICROCODE"},
            {0x93, "DOWNLOAD MICROCODE DMA"},
            {0xA0, "PACKET"},
            {0xA1, "IDENTIFY PACKET DEVICE"},
            {0xB0, "SMART"},
            {0xB4, "Sanitize Device"},
            {0xC4, "READ MULTIPLE"},
            {0xC5, "WRITE MULTIPLE"},
            {0xC6, "SET MULTIPLE MODE"},
            {0xC8, "READ DMA"},
            {0xCA, "WRITE DMA"},
            {0xCD, "CFA WRITE MULTIPLE WITHOUT ERASE"},
            {0xCE, "WRITE MULTIPLE FUA EXT"},
            {0xE0, "STANDBY IMMEDIATE"},
            {0xE1, "IDLE IMMEDIATE"},
            {0xE2, "STANDBY"},
            {0xE3, "IDLE"},
            {0xE4, "READ BUFFER"},
            {0xE5, "CHECK POWER MODE"},
            {0xE6, "SLEEP"},
            {0xE7, "FLUSH CACHE"},
            {0xE8, "WRITE BUFFER"},
            {0xE9, "(WRITE SAME) READ BUFFER DMA"},
            {0xEA, "FLUSH CACHE EXT"},
            {0xEB, "WRITE BUFFER DMA"},
            {0xEC, "IDENTIFY DEVICE"},
            {0xEF, "SET FEATURES"},
            {0xF1, "SECURITY SET PASSWORD"},
            {0xF2, "SECURITY UNLOCK"},
            {0xF3, "SECURITY ERASE PREPARE"},
            {0xF4, "SECURITY ERASE UNIT"},
            {0xF5, "SECURITY FREEZE LOCK"},
            {0xF6, "SECURITY DISABLE PASSWORD"},
        };
        // Vendor-specific codes are added with operator[] after the named rows, so a code listed
        // in both places would end up with the vendor text; the shown sets do not overlap.
        const char* vendor = "(vendor specific)";
        // 0x80 through 0x8F inclusive, sixteen codes.
        for (unsigned c = 0x80; c <= 0x8F; ++c) t[c] = vendor;
        // Lone vendor codes outside that block; 0xC4 keeps "READ MULTIPLE" because only 0xC0–0xC3
        // are listed here.
        for (unsigned c :
             {0x9Au, 0xC0u, 0xC1u, 0xC2u, 0xC3u, 0xF0u, 0xF7u, 0xFAu, 0xFBu, 0xFCu, 0xFDu, 0xFEu, 0xFFu})
            t[c] = vendor;
        return t;
    }();
    return table;
}

// Subcommand names for opcodes 0x5C–0x5F, where the feature value is a security protocol. Ranges
// are tested instead of using a map because whole blocks share one text. A protocol outside every
// range, such as 0x07 or 0x21, gives "".
const char* trustedFeature(int f) {
    if (f == 0x00) return "Return security protocol information";
    if (f >= 0x01 && f <= 0x06) return "Reserved for TCG";
    if (f == 0x20 || f == 0xEF) return "Reserved for T10";
    if (f == 0xEC) return "JEDEC UFS RPMB";
    if (f == 0xED) return "Defined by SDCard TrustedFlash Security Systems Specification 1.1.3";
    if (f == 0xEE) return "Defined by IEEE 1667";
    if (f >= 0xF0 && f <= 0xFF) return "Vendor Specific";
    return "";
}

// Shared miss handling for every subcommand map: an absent key gives "" and never a null pointer,
// so callers can build a std::string from the result directly.
const char* lookup(const std::map<int, const char*>& table, int key) {
    auto it = table.find(key);
    return it == table.end() ? "" : it->second;
}

const char* smartFeature(int f) {
    static const std::map<int, const char*> table{
        {0xD0, "SMART READ DATA"},
        {0xD2, "SMART ENABLE/DISABLE ATTRIBUTE AUTOSAVE"},
        {0xD4, "SMART EXECUTE OFF-LINE IMMEDIATE"},
        {0xD5, "SMART READ LOG"},
        {0xD6, "SMART WRITE LOG"},
        {0xD8, "SMART ENABLE OPERATIONS"},
        {0xD9, "SMART DISABLE OPERATIONS"},
        {0xDA, "SMART RETURN STATUS"},
    };
    // The vendor range 0xE0–0xFF is tested before the map, whose keys 0xD0–0xDA all lie outside
    // it, so the order does not change any result.
    if (f >= 0xE0 && f <= 0xFF) return "vendor specific";
    return lookup(table, f);
}

// SET FEATURES subcommands; the enable and disable forms of one feature often differ by 0x80, as
// 0x02 and 0x82 do for the write cache.
const char* setFeaturesFeature(int f) {
    // 0x09 and 0x89 share one text, trailing blank included.
    static const std::map<int, const char*> table{
        {0x02, "Enable volatile write cache"},
        {0x03, "Set transfer mode"},
        {0x05, "Enable the APM feature set"},
        {0x06, "Enable the PUIS feature set"},
        {0x07, "PUIS feature set device spin-up"},
        {0x09,
         "If the device implements the CFA feature set, then this subcommand is reserved for CFA; otherwise, "
         "this subcommand is obsolete. "},
        {0x89,
         "If the device implements the CFA feature set, then this subcommand is reserved for CFA; otherwise, "
         "this subcommand is obsolete. "},
        {0x0B, "Enable Write-Read-Verify feature set"},
        {0x10, "Enable use of SATA feature"},
        {0x41, "Enable the Free-fall Control feature set"},
        {0x43, "Set Maximum Host Interface Sector Times"},
        {0x4A, "Extended Power conditions"},
        {0x55, "Disable read look-ahead feature"},
        {0x62, "Long Physical Sector Alignment Error Reporting Control"},
        {0x63, "Enable/Disable the DSN feature set"},
        {0x66, "Disable reverting to power-on defaults"},
        {0x82, "Disable volatile write cache"},
        {0x85, "Disable the APM feature set"},
        {0x86, "Disable the PUIS feature set"},
        {0x8B, "Disable Write-Read-Verify feature set"},
        {0x90, "Disable use of SATA feature"},
        {0xAA, "Enable read look-ahead feature"},
        {0xC1, "Disable the Free-fall Control feature set"},
        {0xC3, "Enable/Disable the Sense Data Reporting feature set"},
        {0xCC, "Enable reverting to power-on defaults"},
    };
    return lookup(table, f);
}

}  // namespace

// Codes of 256 and above skip the table. 0x20 gives "READ SECTORS" and 0x01, which has no row,
// gives "undefined 01". 0x1AB gives "undefined 1AB", because %02X only sets a minimum of two
// digits.
std::string commandName(unsigned code) {
    if (code < 256) {
        const auto& table = commandTable();
        if (auto it = table.find(code); it != table.end()) return it->second;
    }
    return format("undefined %02X", code);
}

// Only opcodes whose feature value selects a subcommand have a case; for any other opcode the
// feature is ignored and the result is "". Each case's braced list becomes a temporary map for
// this one call, while the literal it returns outlives it.
std::string commandFeature(int command, int feature) {
    switch (command) {
        case 0x5C:
        case 0x5D:
        case 0x5E:
        case 0x5F:
            return trustedFeature(feature);
        case 0x63:
            return lookup({{0x00, "ABORT NCQ QUEUE"}, {0x01, "DEADLINE HANDLING"}}, feature);
        case 0x78:
            return lookup({{0x00, "GET NATIVE MAX ADDRESS EXT"},
                           {0x01, "SET ACCESSIBLE MAX ADDRESS EXT"},
                           {0x02, "FREEZE ACCESSIBLE MAX ADDRESS EXT"}},
                          feature);
        // The DOWNLOAD MICROCODE opcode and its DMA form share one subcommand table.
        case 0x92:
        case 0x93:
            return lookup({{0x03, "Save with offsets and activate"},
                           {0x07, "Save and activate"},
                           {0x0E, "Save with offsets"},
                           {0x0F, "activate"}},
                          feature);
        case 0xB0:
            return smartFeature(feature);
        // "OVERWRITE EXT " keeps its trailing blank.
        case 0xB4:
            return lookup({{0x00, "SANITIZE STATUS EXT"},
                           {0x11, "CRYPTO SCRAMBLE EXT"},
                           {0x12, "BLOCK ERASE EXT"},
                           {0x14, "OVERWRITE EXT "},
                           {0x20, "SANITIZE FREEZE LOCK EXT"}},
                          feature);
        case 0xEF:
            return setFeaturesFeature(feature);
        default:
            return "";
    }
}

std::string error(std::uint8_t e) {
    // The array index is the bit number, starting from bit 0.
    static constexpr const char* kBits[] = {"ILI/CCTO/MEDIA",      "END OF MEDIA", "ABORT",
                                            "obsolete 0x08",       "ID NOT FOUND", "obsolete 0x02",
                                            "UNCORRECTABLE ERROR", "INTERFACE CRC"};
    // Zero is the only value that gives "Unknown"; any other byte yields one name per set bit.
    if (e == 0) return "Unknown";
    std::string text;
    // Bits are scanned from 0 upward and each name gets a leading blank, so the text always starts
    // with a space: 0x44 (bits 2 and 6) gives " ABORT UNCORRECTABLE ERROR".
    for (int bit = 0; bit < 8; ++bit)
        if (e & (1u << bit)) text += std::string(" ") + kBits[bit];
    return text;
}

std::string state(std::uint8_t s) {
    // Only the low nibble selects the case; the high nibble matters only in the reserved and
    // vendor texts.
    switch (s & 0x0F) {
        case 0:
            return "Unknown";
        case 1:
            return "Sleep";
        case 2:
            return "Standby";
        case 3:
            return "Active/Idle";
        case 4:
            return "Executing SMART off-line or self-test";
        default:
            // A low nibble of 5–10 is reserved and 11–15 is vendor; the printed hex is the whole
            // byte, so 0x35 gives "Reserved 35" and 0x4C gives "Vendor 4C".
            return (s & 0x0F) <= 10 ? format("Reserved %02X", unsigned(s))
                                    : format("Vendor %02X", unsigned(s));
    }
}

std::string status(std::uint8_t s) {
    // Always at least two uppercase hex digits, e.g. 0x5a gives "5A"; no name table applies.
    return format("%02X", unsigned(s));
}

}  // namespace kelvane::driveaccess::ata_names
