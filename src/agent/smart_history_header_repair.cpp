#include "agent/smart_history_header_repair.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unicode/utf8.h>

#include "eventlog/ts_log.h"
#include "foundation/files/atomic_replace.h"
#include "foundation/files/read_prefix.h"
#include "foundation/text/compare.h"

namespace kelvane::agent {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        pieces.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

// A character cut in two by the end of the window is a property of the window, not of the
// file: it is left out rather than making the window's text invalid.
std::string_view withoutCutCharacter(std::string_view window) {
    for (std::size_t back = 1; back <= 3 && back <= window.size(); ++back) {
        const auto byte = static_cast<std::uint8_t>(window[window.size() - back]);
        if (U8_IS_TRAIL(byte)) continue;
        if (U8_IS_LEAD(byte) && static_cast<std::size_t>(U8_COUNT_TRAIL_BYTES(byte)) >= back)
            return window.substr(0, window.size() - back);
        break;
    }
    return window;
}

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// The file's names line as far as the window shows it; nothing when the window has no three
// lines or is not UTF-8 text (then there is nothing to compare).
std::optional<std::string> namesLineOfFile(const std::filesystem::path& file) {
    std::error_code error;
    const auto window = files::readPrefix(file, kHeaderWindowBytes, error);
    if (!window) return std::nullopt;
    std::string_view text = *window;
    if (text.size() == kHeaderWindowBytes) text = withoutCutCharacter(text);
    if (!isValidUtf8(text)) return std::nullopt;
    const auto pieces = split(text, '\n');
    if (pieces.size() < 3) return std::nullopt;
    return std::string(pieces[1]);
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text has no marks to drop and folds case by A-Z alone, so a plain ASCII name is
// compared directly, with the same result as the Unicode comparison and without its cost.
bool isUnknown(std::string_view name) {
    constexpr std::string_view kUnknown = "unknown";
    if (isAscii(name))
        return std::equal(name.begin(), name.end(), kUnknown.begin(), kUnknown.end(),
                          [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; });
    return text::equalsIgnoringCaseAndDiacritics(name, "unknown");
}

// Streams the file into its replacement: lines 1 and 2 from `current`, every other line as it
// is. Rows written under other numbers (a drive database that changed, an interrupted write)
// keep their own field count: the history is the user's record, and no repair may lose any of it.
std::error_code rewriteHeader(const std::filesystem::path& file, const HistoryLines& current) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::make_error_code(std::errc::no_such_file_or_directory);
    files::AtomicReplacement out(file);
    std::string line;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (number == 1) line = current.numbersLine();
        if (number == 2) line = current.namesLine();
        out.write(line);
        if (!in.eof()) out.write("\n");
    }
    if (in.bad()) return std::make_error_code(std::errc::io_error);
    return out.commit();
}

}  // namespace

std::size_t countUnknownNames(std::string_view namesLine) {
    std::size_t count = 0;
    for (auto name : split(namesLine, ','))
        if (isUnknown(name)) ++count;
    return count;
}

void repairHeaderIfNamesImproved(const std::filesystem::path& file, const HistoryLines& current) {
    const auto fileNames = namesLineOfFile(file);
    if (!fileNames) return;
    if (countUnknownNames(*fileNames) <= countUnknownNames(current.namesLine())) return;

    const std::string name = file.filename().string();
    tsLog::entry("AGT log_SMARTdata update header attribute names file name: " + name);
    if (const auto error = rewriteHeader(file, current)) {
        tsLog::entry("AGT log_SMARTdata update header failed file name: " + name + " (" + error.message() +
                     ")");
        return;
    }
    tsLog::entry("AGT log_SMARTdata update header done");
}

}  // namespace kelvane::agent
