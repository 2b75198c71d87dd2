/*
 * Decodes the helper's raw answers to one drive read into a DriveLogs. ataDriveLogs takes the
 * SMART data sector, the self-test log and the summary error log by file name. From them it
 * derives the self-test state, the offered tests (from capabilities decoded from the SMART data)
 * and the recorded errors. nvmeDriveLogs does the same from the NVMe self-test log, health and
 * identify answers. selfTestSummary and durationText turn the results into sentences for the
 * window.
 */
#include "app/drive_logs.h"

#include <algorithm>
#include <cctype>

#include "driveaccess/ata/ata_keys.h"
#include "driveaccess/ata/capabilities.h"
#include "driveaccess/ata/selftest_state.h"
#include "driveaccess/ata/smart_logs.h"
#include "driveaccess/nvme/nvme_health.h"
#include "driveaccess/nvme/nvme_identify.h"
#include "driveaccess/nvme/nvme_selftest_log.h"
#include "platform/dbus/raw_answers.h"

namespace kelvane::app {

namespace {

namespace ata = driveaccess::keys;
using platform::dbus::rawAnswerBytes;

constexpr std::size_t kSectorSize = 512;
// An NVMe short device self-test takes two minutes at most; the controller reports only the
// extended test's time.
constexpr unsigned kNvmeShortTestMinutes = 2;

std::optional<platform::Sector> sectorAt(const Dictionary& answers, const std::string& name) {
    const auto bytes = rawAnswerBytes(answers, name);
    // An answer shorter than one 512-byte sector counts as absent. A longer one is cut to its
    // first 512 bytes.
    if (bytes.size() < kSectorSize) return std::nullopt;
    platform::Sector sector{};
    std::copy_n(bytes.begin(), kSectorSize, sector.begin());
    return sector;
}

unsigned numberAt(const Dictionary& dictionary, std::string_view name) {
    const Value* value = find(dictionary, name);
    // A missing value reads as 0, and the 64-bit number is narrowed to unsigned.
    return value ? static_cast<unsigned>(value->toUInt64(0)) : 0;
}

// The error register's names come with a blank before each.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    // Cuts blanks at both ends, so " Bad block" becomes "Bad block"; a string of only blanks gives
    // "".
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

SelfTestOffer offerOf(const platform::Sector& smartData) {
    const auto capabilities = driveaccess::capabilities(smartData, {});
    auto flag = [&](std::string_view name) {
        const Value* value = find(capabilities, name);
        return value && value->toBool();
    };
    return {flag(ata::kSelfTest), flag(ata::kConveyanceSelfTest),
            numberAt(capabilities, ata::kShortSelfTestPollingTime),
            numberAt(capabilities, ata::kExtendedSelfTestPollingTime),
            numberAt(capabilities, ata::kConveyanceSelfTestPollingTime)};
}

// The summary error log lists its five structures in slot order; the newest come first here.
void addErrorLog(DriveLogs& logs, const platform::Sector& sector) {
    const auto decoded = driveaccess::errorLog(sector);
    if (decoded.empty()) return;  // a log of a version nobody knows
    // lifetimeErrors is set whenever the log decodes, even if its error list is missing.
    logs.lifetimeErrors = numberAt(decoded, ata::kLifetimeErrors);
    const Value* errors = find(decoded, ata::kErrorLog);
    if (!errors || !errors->array()) return;
    for (const auto& entry : *errors->array()) {
        if (!entry.dictionary()) continue;
        const auto& error = *entry.dictionary();
        logs.recentErrors.push_back({numberAt(error, ata::kTimestamp), stringAt(error, ata::kCommand),
                                     trimmed(stringAt(error, ata::kError))});
    }
    // Sorted by power-on hours, highest first. The sort is stable, so entries with equal hours
    // keep their decoded order.
    std::stable_sort(logs.recentErrors.begin(), logs.recentErrors.end(),
                     [](const auto& a, const auto& b) { return a.powerOnHours > b.powerOnHours; });
}

std::string problemOf(const Dictionary& answers) {
    // Only the open step's status is checked here. Other missing answers just leave their parts of
    // DriveLogs empty.
    if (platform::dbus::rawAnswerStatus(answers, "open") != platform::kIOReturnSuccess)
        return "The helper could not open this drive.";
    return "";
}

std::string failingLbaText(const driveaccess::SelfTestResult& result) {
    return result.failingLba ? " at LBA " + std::to_string(*result.failingLba) : "";
}

}  // namespace

DriveLogs ataDriveLogs(const Dictionary& answers) {
    DriveLogs logs;
    logs.problem = problemOf(answers);
    const auto smartData = sectorAt(answers, "smart-data.bin");
    const auto testLog = sectorAt(answers, "log-06.bin");
    if (smartData) {
        // ataSelfTestState gets a null log pointer when log-06.bin is missing or short. Without
        // SMART data, neither the state nor the offer is set.
        logs.selfTests = driveaccess::ataSelfTestState(*smartData, testLog ? &*testLog : nullptr);
        logs.offer = offerOf(*smartData);
    }
    // This is set apart from the SMART data, so the summary can tell "no log" from "no results"
    // either way.
    logs.selfTestLogRead = testLog.has_value();
    if (const auto errors = sectorAt(answers, "log-01.bin")) addErrorLog(logs, *errors);
    return logs;
}

DriveLogs nvmeDriveLogs(const Dictionary& answers) {
    DriveLogs logs;
    logs.problem = problemOf(answers);
    const auto testLog = rawAnswerBytes(answers, "log-06.bin");
    logs.selfTestLogRead = !testLog.empty();
    logs.selfTests = driveaccess::nvmeSelfTestState(testLog);
    if (const auto health = sectorAt(answers, "health.bin"))
        logs.lifetimeErrors = driveaccess::decodeHealth(*health).lifetimeErrors.lo;
    const auto identify = rawAnswerBytes(answers, "identify.bin");
    // An identify answer shorter than an NvmeIdentifyBuffer leaves offer unset; a longer one is
    // cut to that size.
    if (identify.size() >= platform::NvmeIdentifyBuffer{}.size()) {
        platform::NvmeIdentifyBuffer buffer{};
        std::copy_n(identify.begin(), buffer.size(), buffer.begin());
        const auto decoded = driveaccess::decodeIdentify(buffer);
        logs.offer =
            SelfTestOffer{decoded.supportsSelfTest(), false, kNvmeShortTestMinutes, decoded.edstt, 0};
    }
    return logs;
}

std::string selfTestSummary(const driveaccess::SelfTestState& state, bool logRead) {
    if (state.running) {
        // An ATA drive does not say which test it runs.
        std::string test = "A self-test";
        if (!state.runningTest.empty()) {
            test = "The " + state.runningTest + " self-test";
            // Lowercases from index 4, just after "The ", so runningTest "Short" gives "The short
            // self-test".
            std::transform(test.begin() + 4, test.end(), test.begin() + 4,
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        }
        return test + " is running" +
               (state.percentDone ? ": " + std::to_string(*state.percentDone) + " % done" : std::string("…"));
    }
    if (state.results.empty())
        return logRead ? "No self-test has been run yet." : "The drive keeps no self-test log.";
    const auto& newest = state.results.front();
    return "Last self-test: " + newest.test + ", " + newest.outcome + failingLbaText(newest) + " (at " +
           std::to_string(newest.powerOnHours) + " power-on hours).";
}

std::string durationText(unsigned minutes) {
    const unsigned hours = minutes / 60, rest = minutes % 60;
    auto unit = [](unsigned n, const char* one) {
        return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
    };
    if (hours == 0) return unit(rest, "minute");
    // For example, 70 gives "1 hour 10 minutes", 60 gives "1 hour" and 1 gives "1 minute".
    return unit(hours, "hour") + (rest ? " " + unit(rest, "minute") : std::string());
}

}  // namespace kelvane::app
