#pragma once
// The block layer's report of a failed request to a disk, as the kernels of the last Debian
// releases print it:
//
//   6.x:          "I/O error, dev sda, sector 2048 op 0x0:(READ) flags 0x0 phys_seg 1 prio class 0"
//   5.3 to 5.13:  "blk_update_request: I/O error, dev sda, sector 2048 op 0x0:(READ) flags 0x0 ..."
//   4.18 to 5.2:  "print_req_error: I/O error, dev sda, sector 2048" (later with " flags 3000")
//   older:        "blk_update_request: I/O error, dev sda, sector 2048"
//
// "I/O" is one of several kinds; those that speak of the drive or its link count as errors
// ("critical medium", "critical target", "recoverable transport", "timeout", "protection"), the
// others do not ("operation not supported" from a discard the device lacks, space allocation on
// thin volumes, reservations, the kernel's own resources, retries).
//
// Only the block layer's line is counted: the file-system and buffer-cache messages that follow
// a failed request ("Buffer I/O error on dev sda1 ...") repeat the same failure and would count
// it twice.

#include <optional>
#include <string_view>

#include "driveaccess/diskio/io_error_record.h"

namespace kelvane::driveaccess::diskio {

// The record of one kernel message: "disk" the device as the kernel names it (the scan maps it
// to its whole disk), "error" the message from the error kind on, "time" as given. Nothing when
// the message is not a failed request.
std::optional<IoErrorRecord> parseKernelIoError(std::string_view message, std::string_view time);

}  // namespace kelvane::driveaccess::diskio
