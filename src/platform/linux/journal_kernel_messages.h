#pragma once
// The kernel's messages from the systemd journal (entries with _TRANSPORT=kernel), through
// libsystemd's sd-journal. Reading the system journal needs root or membership of the groups
// "systemd-journal" or "adm"; others see only their own entries, which hold no kernel messages.

#include <filesystem>
#include <optional>

#include "platform/kernel_messages.h"

namespace kelvane::platform::linux_ {

class JournalKernelMessages : public KernelMessages {
  public:
    // This computer's journal, or the journal files in `directory` when one is given.
    explicit JournalKernelMessages(std::filesystem::path directory = {}) : directory_(std::move(directory)) {}

    // True when the journal can be opened and holds any entry at all.
    bool available() const;

    std::optional<std::uint64_t> forEach(KernelMessageSpan span,
                                         const std::function<void(const KernelMessage&)>& onMessage) override;
    std::string source() const override {
        return directory_.empty() ? "journal" : "journal in " + directory_.string();
    }

  private:
    std::filesystem::path directory_;
};

}  // namespace kelvane::platform::linux_
