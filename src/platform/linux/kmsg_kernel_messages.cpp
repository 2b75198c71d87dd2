/*
 * Reads the kernel's own records straight from /dev/kmsg. forEach opens the device non-blocking
 * and gets one record per read into a buffer of the kernel's largest record size. Each record goes
 * to parseKmsgRecord, which keeps only facility-0 records. It turns each record's microsecond
 * offset into a wall-clock time by adding it to a boot time that is computed once per call. The
 * loop ends at the buffer's end and returns the number of records delivered.
 */
#include "platform/linux/kmsg_kernel_messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/files/unique_fd.h"
#include "foundation/time/local_time.h"

namespace kelvane::platform::linux_ {
namespace {

constexpr std::size_t kLargestRecord = 8192;  // the kernel's own limit for one record

std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole field must be digits; a field such as "12a", or an empty one, yields nothing.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The wall-clock time the kernel's record clock started from (it does not count suspended time,
// like CLOCK_MONOTONIC).
std::chrono::system_clock::time_point bootTimeNow() {
    timespec monotonic{};
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    // The boot time is the wall clock minus the monotonic clock. For example, 10:00:00 now with
    // 3600 s monotonic gives 09:00:00.
    const auto sinceBoot =
        std::chrono::seconds(monotonic.tv_sec) + std::chrono::nanoseconds(monotonic.tv_nsec);
    return std::chrono::system_clock::now() -
           std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceBoot);
}

}  // namespace

std::optional<KernelMessage> parseKmsgRecord(std::string_view record,
                                             std::chrono::system_clock::time_point bootTime) {
    const auto semicolon = record.find(';');
    if (semicolon == std::string_view::npos) return std::nullopt;
    const std::string_view header = record.substr(0, semicolon);
    std::vector<std::string_view> fields;
    // The loop uses <= so the field after the last comma is still taken; "6,1234,5678901,-" splits
    // into four fields.
    for (std::size_t start = 0; start <= header.size();) {
        const auto comma = header.find(',', start);
        const auto end = comma == std::string_view::npos ? header.size() : comma;
        fields.push_back(header.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() < 3) return std::nullopt;
    const auto priority = number(fields[0]);
    const auto microseconds = number(fields[2]);
    // The low three bits of the priority are the level and the rest is the facility. So priority 6
    // has facility 0 and is kept, while priority 14 has facility 1 and is dropped.
    if (!priority || !microseconds || (*priority >> 3) != 0) return std::nullopt;  // facility 0: the kernel
    std::string_view text = record.substr(semicolon + 1);
    text = text.substr(0, text.find('\n'));  // continuation lines carry the device's properties
    // For example, an offset of 5678901 µs places the message 5.678901 s after the boot time.
    const auto when = bootTime + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::microseconds(*microseconds));
    return KernelMessage{timefmt::syslogStamp(when), std::string(text)};
}

std::optional<std::uint64_t> KmsgKernelMessages::forEach(
    KernelMessageSpan, const std::function<void(const KernelMessage&)>& onMessage) {
    // O_NONBLOCK makes read report the end of the buffer instead of waiting for new records.
    files::UniqueFd fd(::open(device_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return std::nullopt;
    const auto bootTime = bootTimeNow();
    // Each read returns one whole record, so a buffer of kLargestRecord bytes holds any of them.
    std::vector<char> record(kLargestRecord);
    std::uint64_t count = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), record.data(), record.size());
        if (n < 0 && (errno == EINTR || errno == EPIPE)) continue;  // EPIPE: records overwritten meanwhile
        // Once the device has opened, a count is always returned, even when a read fails partway
        // through.
        if (n <= 0) break;                                          // EAGAIN: the end of the buffer
        if (auto message =
                parseKmsgRecord(std::string_view(record.data(), static_cast<std::size_t>(n)), bootTime)) {
            onMessage(*message);
            ++count;
        }
    }
    return count;
}

}  // namespace kelvane::platform::linux_
