/*
 * Turns the drive table and the per-drive read statistics into Prometheus text. Each drive record
 * is parsed once into a DriveRecord, then every metric family in driveFamilies() runs its Reading
 * over all records; a Reading yields a value or nothing, and a family whose Reading yields nothing
 * for every drive is written without any head or sample. The read statistics add a last-read
 * family and an error counter after the drive families. The label text for each disk is built once
 * and shared by all families.
 */
#include "agent/fleet_metrics.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "agent/drive_record.h"
#include "foundation/time/local_time.h"

namespace kelvane::agent {

namespace {

using Reading = std::function<std::optional<double>(const DriveRecord& drive)>;

// NVMe drives report temperatures in kelvin.
constexpr double kKelvinOffset = 273.0;
// NVMe counts data in units of 1000 blocks of 512 bytes.
constexpr double kNvmeDataUnitBytes = 512000.0;

// The first number of an ATA attribute's formatted raw value: the count, the hours, or the
// current temperature ("31, 18, 45, 0", "20123:00:10.000", "2345 (0 0 0)").
std::optional<double> ataRaw(const DriveRecord& drive, std::string_view id) {
    // Gives nothing for an NVMe drive, so a reading that falls back from ATA ids to NVMe ids moves
    // on to the NVMe one.
    if (drive.nvme()) return std::nullopt;
    const Dictionary* entry = drive.attribute(id);
    if (!entry) return std::nullopt;
    const std::string text = stringAt(*entry, "rawValue");
    const char* first = text.data();
    const char* last = text.data() + text.size();
    while (first != last && *first == ' ') ++first;
    std::uint64_t value = 0;
    // from_chars stops at the first non-digit and fails only when no digit comes first, so an
    // empty or non-numeric raw value, or one starting with a minus sign, gives nothing.
    if (std::from_chars(first, last, value).ec != std::errc()) return std::nullopt;
    return static_cast<double>(value);
}

std::optional<double> nvmeRaw(const DriveRecord& drive, std::string_view id) {
    if (!drive.nvme()) return std::nullopt;
    const Dictionary* entry = drive.attribute(id);
    const Value* raw = entry ? find(*entry, "raw") : nullptr;
    // NVMe entries carry their raw counter as a number under "raw"; a missing entry or a
    // non-numeric raw gives nothing.
    if (!raw || !raw->isNumber()) return std::nullopt;
    return raw->toDouble();
}

Reading ata(const std::string& id) {
    return [id](const DriveRecord& d) { return ataRaw(d, id); };
}
Reading nvme(const std::string& id, double scale = 1.0, double offset = 0.0) {
    return [=](const DriveRecord& d) -> std::optional<double> {
        auto v = nvmeRaw(d, id);
        // For example, an NVMe temperature of 318 with scale 1 and offset 273 gives 45, and 1000
        // data units written with scale 512000 give 512000000 bytes.
        return v ? std::optional<double>(*v * scale - offset) : std::nullopt;
    };
}
Reading firstOf(const std::vector<Reading>& readings) {
    return [readings](const DriveRecord& d) -> std::optional<double> {
        // The first reading that yields a value wins; because ata() and nvme() each refuse the
        // other kind of drive, the temperature tries ATA 194, then 190, then NVMe 1.
        for (const auto& reading : readings)
            if (auto v = reading(d)) return v;
        return std::nullopt;
    };
}

std::optional<double> lifeRemaining(const DriveRecord& drive) {
    if (!drive.lifeRemaining) return std::nullopt;
    return static_cast<double>(*drive.lifeRemaining);
}

std::optional<double> wearRate(const DriveRecord& drive) {
    return drive.wearRate;
}

// 1 while the drive's own verdict is good: no ATA attribute at or below its threshold, no NVMe
// critical warning bit. Nothing for a drive without SMART data.
std::optional<double> smartStatus(const DriveRecord& drive) {
    if (drive.nvme()) {
        auto warning = nvmeRaw(drive, "0");
        // Any nonzero warning bits give 0 and none give 1; a drive without attribute 0 gives
        // nothing.
        return warning ? std::optional<double>(*warning == 0 ? 1 : 0) : std::nullopt;
    }
    if (!drive.attributes || drive.attributes->empty()) return std::nullopt;
    for (const auto& [id, entry] : *drive.attributes) {
        const Value* failing = entry.dictionary() ? find(*entry.dictionary(), "isNmlFail") : nullptr;
        // A single entry whose "isNmlFail" reads nonzero makes the whole drive 0; entries that are
        // not dictionaries or lack the flag count as passing.
        if (failing && failing->toInt64(0) != 0) return 0;
    }
    return 1;
}

std::optional<double> secondsSinceEpoch(std::optional<timefmt::WallTime> time) {
    if (!time) return std::nullopt;
    return std::chrono::duration<double>(time->time_since_epoch()).count();
}

std::optional<double> forecastSeconds(const DriveRecord& drive) {
    if (!drive.lifeForecast || drive.lifeForecast->empty()) return std::nullopt;
    // The forecast holds a date only, so midnight is appended to make a full local time; an
    // unparseable date gives nothing.
    return secondsSinceEpoch(timefmt::parseLocalTime(*drive.lifeForecast + " 00:00:00"));
}

struct Family {
    const char* name;
    const char* type;
    const char* help;
    Reading reading;
};

const std::vector<Family>& driveFamilies() {
    // Built once on first use; the order here is the order in which the families appear in the
    // output.
    static const std::vector<Family> families{
        {"kelvane_drive_life_remaining_percent", "gauge",
         "Drive life remaining in percent, as the agent derives it.", lifeRemaining},
        {"kelvane_drive_smart_status", "gauge",
         "1 while the drive's SMART verdict is good (no attribute failing, no NVMe critical warning), else "
         "0.",
         smartStatus},
        {"kelvane_drive_temperature_celsius", "gauge", "Current drive temperature in degrees Celsius.",
         firstOf({ata("194"), ata("190"), nvme("1", 1.0, kKelvinOffset)})},
        {"kelvane_drive_power_on_hours", "gauge", "Hours the drive has been powered on.",
         firstOf({ata("9"), nvme("128")})},
        {"kelvane_drive_reallocated_sectors", "gauge", "ATA reallocated sector count (attribute 5).",
         ata("5")},
        {"kelvane_drive_pending_sectors", "gauge", "ATA current pending sector count (attribute 197).",
         ata("197")},
        {"kelvane_drive_uncorrectable_sectors", "gauge",
         "ATA offline uncorrectable sector count (attribute 198).", ata("198")},
        {"kelvane_drive_nvme_critical_warning", "gauge", "NVMe critical warning bits (0 when none is set).",
         nvme("0")},
        {"kelvane_drive_media_errors", "gauge", "NVMe media and data integrity errors.", nvme("160")},
        {"kelvane_drive_percentage_used", "gauge",
         "NVMe estimate of the drive's rated life used, in percent.", nvme("5")},
        {"kelvane_drive_data_written_bytes", "gauge", "NVMe data units written, in bytes.",
         nvme("48", kNvmeDataUnitBytes)},
        {"kelvane_drive_wear_rate_percent_per_30_days", "gauge",
         "Life points lost per 30 days over the last 90 days of history.", wearRate},
        {"kelvane_drive_life_forecast_timestamp_seconds", "gauge",
         "When the drive's life is forecast to reach the alert threshold, as a Unix time.", forecastSeconds},
    };
    return families;
}

std::string escapedLabel(std::string_view text) {
    std::string out;
    // Escapes the characters label values may not hold as they are: a"b becomes a\"b, a backslash
    // is doubled, and a line feed becomes \n.
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// kind is "none" both for a disk with no record and for a record that is neither NVMe nor SATA;
// model and serial are empty strings when there is no record.
std::string labelsOf(const std::string& disk, const DriveRecord* drive) {
    std::string kind = "none";
    if (drive && drive->nvme())
        kind = "nvme";
    else if (drive && drive->sata())
        kind = "ata";
    const auto text = [&](const std::optional<std::string> DriveRecord::*field) {
        return drive ? textOf(drive->*field) : std::string();
    };
    return "{disk=\"" + escapedLabel(disk) + "\",model=\"" + escapedLabel(text(&DriveRecord::model)) +
           "\",serial=\"" + escapedLabel(text(&DriveRecord::serial)) + "\",kind=\"" + kind + "\"}";
}

std::string numberText(double value) {
    if (std::isnan(value)) return "NaN";
    // Whole numbers (counts, bytes) as integers, not in exponent form.
    if (std::trunc(value) == value && std::abs(value) < 9.0e15)
        return std::to_string(static_cast<std::int64_t>(value));
    // Other values use the shortest round-trip form of to_chars, so 45.5 stays "45.5"; whole
    // numbers of 9e15 or more also land here, past the range where a double holds every integer
    // exactly.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

void writeFamilyHead(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

std::string fleetMetricsText(const Dictionary& drives, const std::map<std::string, DriveReadStat>& reads) {
    std::map<std::string, DriveRecord> records;  // by disk; an entry that is no record has none
    for (const auto& [disk, record] : drives)
        if (const Dictionary* r = record.dictionary()) records.emplace(disk, DriveRecord::from(*r));
    std::map<std::string, std::string> labels;  // by disk
    for (const auto& [disk, record] : drives) {
        const auto typed = records.find(disk);
        // Every disk of the table gets labels, even one whose entry is no record, which then
        // carries kind "none".
        labels[disk] = labelsOf(disk, typed == records.end() ? nullptr : &typed->second);
    }
    // A disk known only from the read statistics still needs labels for its read samples.
    for (const auto& [disk, stat] : reads)
        if (!labels.count(disk)) labels[disk] = labelsOf(disk, nullptr);

    std::string out;
    for (const auto& family : driveFamilies()) {
        std::string samples;
        // Within a family, the samples follow the map order of the disk names.
        for (const auto& [disk, drive] : records)
            if (auto value = family.reading(drive))
                samples += std::string(family.name) + labels[disk] + " " + numberText(*value) + "\n";
        if (samples.empty()) continue;
        writeFamilyHead(out, family.name, family.type, family.help);
        out += samples;
    }
    std::string lastRead, errors;
    for (const auto& [disk, stat] : reads) {
        // A disk that has never been read successfully gets no last-read sample, but it still gets
        // an error count.
        if (auto seconds = secondsSinceEpoch(stat.lastSuccessfulRead))
            lastRead += "kelvane_drive_last_read_timestamp_seconds" + labels[disk] + " " +
                        numberText(*seconds) + "\n";
        errors += "kelvane_read_errors_total" + labels[disk] + " " + std::to_string(stat.readErrors) + "\n";
    }
    if (!lastRead.empty()) {
        writeFamilyHead(out, "kelvane_drive_last_read_timestamp_seconds", "gauge",
                        "When the drive last gave its SMART data, as a Unix time.");
        out += lastRead;
    }
    // The head of the error counter is written even with no read statistics, so the output always
    // ends with this family.
    writeFamilyHead(out, "kelvane_read_errors_total", "counter",
                    "Reads of a drive that gave no record or no SMART data, since the agent started.");
    out += errors;
    return out;
}

}  // namespace kelvane::agent
