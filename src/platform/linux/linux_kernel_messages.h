#pragma once
// The kernel's messages on Linux: from the journal when the computer keeps one, otherwise from
// the system logger's kern.log, and without either from the kernel's ring buffer (/dev/kmsg,
// the current boot only). The choice is made once, when the object is made.

#include <filesystem>
#include <memory>

#include "platform/kernel_messages.h"

namespace kelvane::platform::linux_ {

std::unique_ptr<KernelMessages> makeLinuxKernelMessages(
    const std::filesystem::path& kernLog = "/var/log/kern.log");

}  // namespace kelvane::platform::linux_
