/*
 * Picks the kernel-message source once, in order of preference: the journal, then a readable
 * kern.log, then /dev/kmsg.
 */
#include "platform/linux/linux_kernel_messages.h"

#include "platform/linux/journal_kernel_messages.h"
#include "platform/linux/kern_log_messages.h"
#include "platform/linux/kmsg_kernel_messages.h"

#include <unistd.h>

namespace kelvane::platform::linux_ {

std::unique_ptr<KernelMessages> makeLinuxKernelMessages(const std::filesystem::path& kernLog) {
    if (auto journal = std::make_unique<JournalKernelMessages>(); journal->available()) return journal;
    // access() checks read rights with the real user id, so a kern.log that only root may read
    // falls through to the ring buffer.
    if (::access(kernLog.c_str(), R_OK) == 0) return std::make_unique<KernLogMessages>(kernLog);
    return std::make_unique<KmsgKernelMessages>();
}

}  // namespace kelvane::platform::linux_
