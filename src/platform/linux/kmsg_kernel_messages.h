#pragma once
// The kernel's messages from its own ring buffer (/dev/kmsg): the current boot only, and only as
// far back as the buffer reaches. The last resort on computers that keep neither a journal nor
// a kern.log (containers, small systems without a logger).
//
// A record reads "<priority>,<sequence>,<microseconds since boot>,<flags>;<message>" followed by
// continuation lines; only the kernel's own records (facility 0) are messages here, not what
// programs wrote into the buffer.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/kernel_messages.h"

namespace kelvane::platform::linux_ {

// The message of one record, its time the boot time plus the record's offset; nothing for a
// record of another facility or a malformed one.
std::optional<KernelMessage> parseKmsgRecord(std::string_view record,
                                             std::chrono::system_clock::time_point bootTime);

class KmsgKernelMessages : public KernelMessages {
  public:
    explicit KmsgKernelMessages(std::filesystem::path device = "/dev/kmsg") : device_(std::move(device)) {}
    // Both spans give the current boot: the buffer holds nothing older.
    std::optional<std::uint64_t> forEach(KernelMessageSpan span,
                                         const std::function<void(const KernelMessage&)>& onMessage) override;
    std::string source() const override { return device_.string(); }

  private:
    std::filesystem::path device_;
};

}  // namespace kelvane::platform::linux_
