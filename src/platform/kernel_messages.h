#pragma once
// The kernel's own messages as the system keeps them (on Linux: the journal, or the system
// logger's kern.log), oldest first. The I/O error scan reads them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kelvane::platform {

struct KernelMessage {
    std::string time;  // local time, "Mmm dd hh:mm:ss" as the system logger writes it
    std::string text;  // the message itself, without the logger's prefix
};

enum class KernelMessageSpan {
    CurrentBoot,  // since the computer last started
    Everything,   // all that is kept
};

class KernelMessages {
  public:
    virtual ~KernelMessages() = default;
    // Calls `onMessage` for every kernel message of the span, oldest first, and returns how many
    // there were; nothing when no message store could be read at all.
    virtual std::optional<std::uint64_t> forEach(
        KernelMessageSpan span, const std::function<void(const KernelMessage&)>& onMessage) = 0;
    // Where the messages come from, for people: "journal" or a file's path.
    virtual std::string source() const = 0;
};

}  // namespace kelvane::platform
