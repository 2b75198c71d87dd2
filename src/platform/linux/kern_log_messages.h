#pragma once
// The kernel's messages from the system logger's file (/var/log/kern.log on Debian), for
// computers without a journal. Lines of other programs are passed over.
//
// Both of the logger's time formats are read: the traditional "Dec 12 10:00:00 host kernel: ..."
// and the precise "2026-12-12T10:00:00.123456+01:00 host kernel: ..." that Debian's rsyslog
// writes since Debian 12; times come out in the traditional form. The kernel's own
// "[  12.345678] " uptime stamp is taken off the message. The current boot starts at the last
// "Linux version ..." banner in the file.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/kernel_messages.h"

namespace kelvane::platform::linux_ {

// The kernel message of one logger line, or nothing for another program's line.
std::optional<KernelMessage> parseKernLogLine(std::string_view line);

class KernLogMessages : public KernelMessages {
  public:
    explicit KernLogMessages(std::filesystem::path file) : file_(std::move(file)) {}
    std::optional<std::uint64_t> forEach(KernelMessageSpan span,
                                         const std::function<void(const KernelMessage&)>& onMessage) override;
    std::string source() const override { return file_.string(); }

  private:
    std::filesystem::path file_;
};

}  // namespace kelvane::platform::linux_
