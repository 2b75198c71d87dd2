#pragma once
// The kernel's messages from the systemd journal (entries with _TRANSPORT=kernel), through
// libsystemd's sd-journal. Reading the system journal needs root or membership of the groups
// "systemd-journal" or "adm"; others see only their own entries, which hold no kernel messages.

#include <optional>

#include "platform/kernel_messages.h"

namespace kelvane::platform::linux_ {

class JournalKernelMessages : public KernelMessages {
  public:
    // True when this computer keeps a journal that can be opened and holds any entry at all.
    static bool available();

    std::optional<std::uint64_t> forEach(KernelMessageSpan span,
                                         const std::function<void(const KernelMessage&)>& onMessage) override;
    std::string source() const override { return "journal"; }
};

}  // namespace kelvane::platform::linux_
