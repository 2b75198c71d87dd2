#pragma once
// Threads carry the name of the queue whose work they run, so that `top -H`, `ps -L` and a
// debugger tell the drive queue's thread from the upload queue's. The kernel keeps at most 15
// bytes of a thread's name.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane::dispatch {

inline constexpr std::size_t kMaxThreadNameBytes = 15;

// The thread name for a queue label: the label itself when it fits; otherwise the label less as
// many leading dot-separated parts as it takes ("com.tessaro.report_Q2" → "report_Q2"), since the
// distinctive part of a reverse-domain label is its end; a last part still too long keeps its
// first 15 bytes, cut before a UTF-8 continuation byte.
std::string threadNameFor(std::string_view label);

// Names the calling thread (a name of at most 15 bytes, as threadNameFor gives).
void nameCurrentThread(const std::string& name);

}  // namespace kelvane::dispatch
