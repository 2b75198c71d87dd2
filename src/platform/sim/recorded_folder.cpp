/*
 * Reads the folder of a recorded drive for both drive formats. The constructor checks that the
 * folder exists, and has() tests whether a name is present without following links. read and
 * readExactly go through readRegularFile with a byte cap, and readJson parses an optional file.
 * Every problem goes through fail, which hands it to the drive's Wording so that the drive's own
 * error is thrown.
 */
#include "platform/sim/recorded_folder.h"

#include <stdexcept>
#include <variant>

#include <nlohmann/json.hpp>

#include "foundation/files/read_regular_file.h"
#include "foundation/value_json.h"

namespace kelvane::platform::sim {

namespace fs = std::filesystem;

// Accepts an unsigned or non-negative JSON number up to 0xFFFFFFFF, or a string that stoull parses
// in full with base 0: "0x10" and "16" both give 16, "010" gives 8, and "4294967296" gives
// nullopt.
std::optional<IOReturn> statusFromJson(const nlohmann::json& j) {
    if (j.is_number_unsigned() && j.get<std::uint64_t>() <= 0xFFFFFFFFu) return j.get<IOReturn>();
    if (j.is_number_integer() && j.get<std::int64_t>() >= 0 && j.get<std::int64_t>() <= 0xFFFFFFFF)
        return static_cast<IOReturn>(j.get<std::int64_t>());
    if (!j.is_string()) return std::nullopt;
    const auto& text = j.get_ref<const std::string&>();
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // used must cover the whole text, so "0x10z" is refused rather than read as 16.
    if (used != text.size() || value > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<IOReturn>(value);
}

RecordedFolder::RecordedFolder(fs::path folder, Wording wording)
    : folder_(std::move(folder)), wording_(std::move(wording)) {
    std::error_code ec;
    // The error_code overload keeps an inaccessible path from throwing; it is reported as
    // notAFolder instead.
    if (!fs::is_directory(folder_, ec)) fail("", wording_.notAFolder);
}

void RecordedFolder::fail(std::string_view name, const std::string& problem) const {
    wording_.fail(std::string(name), problem);
    // Wording.fail is expected to throw; this keeps the [[noreturn]] promise if it returns.
    throw std::logic_error("recorded drive folder: the drive's fail() returned");
}

bool RecordedFolder::has(std::string_view name) const {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as present and reading it
    // reports the problem.
    return fs::symlink_status(folder_ / name, ec).type() != fs::file_type::not_found && !ec;
}

std::optional<std::vector<std::uint8_t>> RecordedFolder::read(std::string_view name, std::size_t maxBytes,
                                                              bool required) const {
    // A required file skips this check, so its absence surfaces as a readRegularFile problem.
    if (!required && !has(name)) return std::nullopt;
    auto result = files::readRegularFile(folder_ / name, maxBytes);
    if (const auto* problem = std::get_if<files::FileProblem>(&result))
        fail(name, files::describe(*problem, maxBytes));
    const auto& bytes = std::get<std::string>(result);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<std::vector<std::uint8_t>> RecordedFolder::readExactly(std::string_view name, std::size_t size,
                                                                     bool required) const {
    if (!required && !has(name)) return std::nullopt;
    auto result = files::readRegularFile(folder_ / name, size);
    if (const auto* problem = std::get_if<files::FileProblem>(&result)) {
        // With the limit set to size, a larger file (e.g. 600 bytes where 512 are expected) comes
        // back as TooLarge and is worded as a wrong size; shorter files are caught below.
        if (problem->kind == files::FileProblem::TooLarge)
            fail(name, wording_.wrongSize(problem->size, size));
        fail(name, files::describe(*problem, size));
    }
    const auto& bytes = std::get<std::string>(result);
    if (bytes.size() != size) fail(name, wording_.wrongSize(bytes.size(), size));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::optional<nlohmann::json> RecordedFolder::readJson(std::string_view name) const {
    auto bytes = read(name, kMaxJsonBytes, false);
    if (!bytes) return std::nullopt;
    try {
        return parseJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } catch (const nlohmann::json::exception& e) {
        // fail always throws, so neither handler leaves the function without a value.
        fail(name, std::string("is not valid JSON: ") + e.what());
    } catch (const JsonTooDeep& e) {
        fail(name, std::string("is not valid JSON: ") + e.what());
    }
}

}  // namespace kelvane::platform::sim
