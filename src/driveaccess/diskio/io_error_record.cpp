/*
 * Renders one I/O error record as a dictionary under the shared key strings, so consumers can look
 * up time, disk and error by name.
 */
#include "driveaccess/diskio/io_error_record.h"

#include "driveaccess/diskio/io_scan_keys.h"

namespace kelvane::driveaccess::diskio {

Value toValue(const IoErrorRecord& record) {
    Dictionary d;
    d[std::string(keys::kTime)] = record.time;
    d[std::string(keys::kDisk)] = record.disk;
    d[std::string(keys::kError)] = record.error;
    return d;
}

}  // namespace kelvane::driveaccess::diskio
