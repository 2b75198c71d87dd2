/*
 * Reads the kernel's messages from a system logger's text file. parseKernLogLine accepts a line
 * only when it starts with one of the two time stamp formats, followed by a host field and then "
 * kernel: ". forEach reads the file twice for the current boot. The first pass finds the index,
 * counted among kernel lines only, of the last "Linux version " banner. The second pass delivers
 * only the kernel lines from that index on. For all boots the first pass is skipped, so
 * firstOfBoot stays 0 and every kernel line is delivered.
 */
#include "platform/linux/kern_log_messages.h"

#include <array>
#include <charconv>
#include <string>
#include <system_error>

#include "foundation/files/line_reader.h"

namespace kelvane::platform::linux_ {
namespace {

constexpr std::string_view kKernelTag = " kernel: ";
constexpr std::string_view kBootBanner = "Linux version ";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "2026-12-12T10:00:00..." -> "Dec 12 10:00:00"; nothing when the line does not start so.
std::optional<std::string> preciseStampAsTraditional(std::string_view line) {
    constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // At least 19 characters are needed to cover "YYYY-MM-DDTHH:MM:SS", with separators at
    // positions 4, 7 and 10.
    if (line.size() < 19 || line[4] != '-' || line[7] != '-' || line[10] != 'T' || !isDigit(line[0])) {
        return std::nullopt;
    }
    int month = 0;
    int day = 0;
    // For example, "2026-02-03T10:00:00" gives month 2 and day 3, which becomes "Feb  3 10:00:00";
    // one-digit days get two blanks, as in the traditional format.
    if (std::from_chars(line.data() + 5, line.data() + 7, month).ec != std::errc{} ||
        std::from_chars(line.data() + 8, line.data() + 10, day).ec != std::errc{} || month < 1 ||
        month > 12) {
        return std::nullopt;
    }
    std::string stamp = kMonths[static_cast<std::size_t>(month - 1)];
    stamp += day < 10 ? "  " : " ";
    stamp += std::to_string(day) + " ";
    // The eight characters after 'T' are "HH:MM:SS"; the fraction and the zone offset are dropped.
    stamp += line.substr(11, 8);
    return stamp;
}

std::string_view withoutUptimeStamp(std::string_view text) {
    // Only a leading "[...] " is removed, so "[   12.345678] usb 1-1: reset" becomes "usb 1-1:
    // reset". A text that starts with '[' but has no "] " is kept whole.
    if (text.empty() || text.front() != '[') return text;
    const auto close = text.find("] ");
    return close == std::string_view::npos ? text : text.substr(close + 2);
}

}  // namespace

std::optional<KernelMessage> parseKernLogLine(std::string_view line) {
    KernelMessage message;
    std::size_t stampEnd = 0;  // the blank after the time stamp
    if (auto precise = preciseStampAsTraditional(line)) {
        message.time = std::move(*precise);
        // A precise stamp ends at the line's first blank, however long its fraction and offset
        // are.
        stampEnd = line.find(' ');
    } else if (line.size() > 15 && line[15] == ' ' && line[9] == ':') {
        message.time = std::string(line.substr(0, 15));  // "Dec 12 10:00:00"
        stampEnd = 15;
    } else {
        return std::nullopt;
    }
    // "<stamp> <host> kernel: <text>": the tag must follow the host name, the line's second field.
    const auto hostEnd = line.find(' ', stampEnd + 1);
    // The tag must start exactly at the blank that ends the host field; a "kernel: " appearing
    // later in another program's text does not count.
    if (stampEnd == std::string_view::npos || hostEnd == std::string_view::npos ||
        line.substr(hostEnd, kKernelTag.size()) != kKernelTag) {
        return std::nullopt;
    }
    message.text = std::string(withoutUptimeStamp(line.substr(hostEnd + kKernelTag.size())));
    return message;
}

std::optional<std::uint64_t> KernLogMessages::forEach(
    KernelMessageSpan span, const std::function<void(const KernelMessage&)>& onMessage) {
    std::uint64_t firstOfBoot = 0;
    std::error_code error;
    if (span == KernelMessageSpan::CurrentBoot) {
        std::uint64_t index = 0;
        const auto lines = files::forEachLine(
            file_,
            [&](std::string_view line) {
                const auto message = parseKernLogLine(line);
                if (!message) return;
                // Each later banner overwrites firstOfBoot, so the last one wins. The index counts
                // only parsed kernel lines, just as the second pass does.
                if (message->text.starts_with(kBootBanner)) firstOfBoot = index;
                ++index;
            },
            error);
        // If the file cannot be read, nothing is returned. In the second pass, messages already
        // handed to onMessage stay delivered.
        if (!lines) return std::nullopt;
    }
    std::uint64_t index = 0;
    std::uint64_t delivered = 0;
    const auto lines = files::forEachLine(
        file_,
        [&](std::string_view line) {
            const auto message = parseKernLogLine(line);
            if (!message) return;
            if (index++ < firstOfBoot) return;
            onMessage(*message);
            ++delivered;
        },
        error);
    if (!lines) return std::nullopt;
    return delivered;
}

}  // namespace kelvane::platform::linux_
