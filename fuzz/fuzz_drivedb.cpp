// The drive database parser and lookup on a hostile drivedb.h: parsing, the entry
// dictionaries, and lookups that run every entry's patterns (each match is bounded).

#include <cstdint>
#include <string_view>

#include "drivedb/drive_database.h"

using namespace kelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto db =
        drivedb::DriveDBSnapshot::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)db->toDictionary();
    for (const char* model : {"ST3000DM001-1ER166", "Samsung SSD 860 EVO 500GB", "-", ""})
        (void)db->lookup(model, std::string_view("CC25"));
    (void)db->lookup(std::nullopt, std::nullopt);
    return 0;
}
