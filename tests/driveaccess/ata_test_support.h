/*
 * Builds synthetic ATA sectors and a fake drive database for the ATA tests. identifySector lays
 * serial, firmware and model into an IDENTIFY sector as byte-swapped ATA strings, lets raw words
 * override them, and can then sign the sector with 0xA5 and a checksum. smartSectors fills a SMART
 * data sector and a thresholds sector in step, one 12-byte slot per Attr, and checksums both.
 * FakeLookup answers model and firmware look-ups from its entries by regex and records each query.
 * TempDir and writeDriveFolder turn the sectors and optional texts into a folder of fixed file
 * names.
 */
#pragma once
// Builders for the ATA tests: IDENTIFY and SMART sectors from a few fields, a small drive
// database, recorded drive folders written to a temporary directory.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "drivedb/drive_lookup.h"
#include "foundation/value.h"
#include "platform/drive_plugins.h"

namespace kelvane::driveaccess::testing {

using platform::Sector;

// Little-endian: word w takes bytes 2w (low) and 2w+1 (high), so putWord(s, 1, 0x1234) sets s[2] =
// 0x34 and s[3] = 0x12.
inline void putWord(Sector& s, std::size_t word, std::uint16_t v) {
    s[2 * word] = static_cast<std::uint8_t>(v);
    s[2 * word + 1] = static_cast<std::uint8_t>(v >> 8);
}

// ATA strings swap the two characters of every word. The text is cut or space-padded to bytes, so
// "FW01" in 8 bytes becomes 'W','F','1','0' followed by four spaces. bytes is expected to be even;
// every call here passes 20, 8 or 40.
inline void putAtaString(Sector& s, std::size_t firstWord, std::size_t bytes, const std::string& text) {
    std::string padded = text;
    padded.resize(bytes, ' ');
    for (std::size_t i = 0; i < bytes; i += 2) {
        s[2 * firstWord + i] = static_cast<std::uint8_t>(padded[i + 1]);
        s[2 * firstWord + i + 1] = static_cast<std::uint8_t>(padded[i]);
    }
}

// Byte 511 so that the sector sums to 0 modulo 256.
inline void fixChecksum(Sector& s) {
    // Adds bytes 0 to 510 and stores the negated low byte. For example, a sum of 0x1A5 gives 0x5B,
    // and 0xA5 + 0x5B = 0x100, which is 0 modulo 256.
    unsigned sum = 0;
    for (std::size_t i = 0; i < 511; ++i) sum += s[i];
    s[511] = static_cast<std::uint8_t>(-sum);
}

// Description of an IDENTIFY sector. Entries in words are raw word index to value and are written
// after the strings, so a word in the range 10 to 46 overwrites string characters. With integrity
// false, bytes 510 and 511 stay zero.
struct IdentifyContents {
    std::string model = "TEST MODEL 1000";
    std::string serial = "SN12345";
    std::string firmware = "FW01";
    std::map<std::size_t, std::uint16_t> words;
    bool integrity = true;
};

// The 0xA5 signature goes into byte 510 before fixChecksum, so the signature is part of the sum.
inline Sector identifySector(const IdentifyContents& contents = {}) {
    Sector s{};
    putAtaString(s, 10, 20, contents.serial);
    putAtaString(s, 23, 8, contents.firmware);
    putAtaString(s, 27, 40, contents.model);
    for (const auto& [w, v] : contents.words) putWord(s, w, v);
    if (contents.integrity) {
        s[510] = 0xA5;
        fixChecksum(s);
    }
    return s;
}

// One SMART attribute. id has no default and must always be given. raw48 supplies only its low six
// bytes. When rawBytes is set, it replaces raw48 byte for byte.
struct Attr {
    std::uint8_t id;
    std::uint16_t flags = 0x0033;
    std::uint8_t value = 100;
    std::uint8_t worst = 100;
    std::uint8_t threshold = 0;
    std::uint64_t raw48 = 0;  // r0 least significant
    std::uint8_t reserved = 0;
    std::optional<std::array<std::uint8_t, 6>> rawBytes = std::nullopt;
};

// Slot n starts at byte 2 + 12n, so slot 2 starts at byte 26. The data slot holds id, flags (low
// byte first), value, worst, six raw bytes and reserved. The thresholds sector keeps only id and
// threshold at the same offset.
inline void putAttribute(Sector& data, Sector& thresh, std::size_t slot, const Attr& a) {
    std::size_t at = 2 + 12 * slot;
    data[at] = a.id;
    data[at + 1] = static_cast<std::uint8_t>(a.flags);
    data[at + 2] = static_cast<std::uint8_t>(a.flags >> 8);
    data[at + 3] = a.value;
    data[at + 4] = a.worst;
    for (std::size_t i = 0; i < 6; ++i)
        data[at + 5 + i] = a.rawBytes ? (*a.rawBytes)[i] : static_cast<std::uint8_t>(a.raw48 >> (8 * i));
    data[at + 11] = a.reserved;
    thresh[at] = a.id;
    thresh[at + 1] = a.threshold;
}

struct SmartSectors {
    Sector data{};
    Sector thresholds{};
};

// The revision goes in word 0 of both sectors. The bytes map is applied after the attributes, so
// it can overwrite any data byte. A write to byte 511 is lost because the checksum is computed
// last.
inline SmartSectors smartSectors(std::uint16_t revision, const std::vector<Attr>& attrs,
                                 const std::map<std::size_t, std::uint8_t>& bytes = {}) {
    SmartSectors s;
    putWord(s.data, 0, revision);
    putWord(s.thresholds, 0, revision);
    for (std::size_t i = 0; i < attrs.size(); ++i) putAttribute(s.data, s.thresholds, i, attrs[i]);
    for (const auto& [at, v] : bytes) s.data[at] = v;
    fixChecksum(s.data);
    fixChecksum(s.thresholds);
    return s;
}

// One 12-byte slot.
inline std::array<std::uint8_t, 12> slotOf(const Attr& a) {
    Sector d{}, t{};
    putAttribute(d, t, 0, a);
    std::array<std::uint8_t, 12> out{};
    std::copy(d.begin() + 2, d.begin() + 14, out.begin());
    return out;
}

// Keys "fmt" and "name" are left out entirely when the optional is empty, rather than stored as
// empty strings.
inline Value preset(const std::string& id, std::optional<std::string> fmt, std::optional<std::string> name) {
    Dictionary p{{"id", Value(id)}};
    if (fmt) p["fmt"] = Value(*fmt);
    if (name) p["name"] = Value(*name);
    return Value(p);
}

// An empty family leaves out the "modelfamily" key.
inline Dictionary entry(std::string family, std::string model, std::string firmware, Dictionary attribDict) {
    Dictionary e{
        {"model", Value(model)}, {"firmware", Value(firmware)}, {"attribDict", Value(std::move(attribDict))}};
    if (!family.empty()) e["modelfamily"] = Value(std::move(family));
    return e;
}

// A drive database of a few entries; entry 0 is the default entry. Patterns are searched with
// std::regex (close enough to ICU for the tests' plain patterns).
class FakeLookup : public drivedb::DriveLookup {
  public:
    // Order matters, because lookupDriveModel returns the first entry whose model and firmware
    // patterns both match. The "-" patterns of entry 0 are also searched: they match only a model
    // and a firmware that both contain a hyphen.
    std::vector<Dictionary> entries;
    // Call count and last arguments, kept for tests that check how the code under test queried the
    // database.
    int lookups = 0;
    std::optional<std::string> lastModel, lastFirmware;

    static FakeLookup standard() {
        FakeLookup db;
        db.entries.push_back(entry("Default settings", "-", "-",
                                   {{"1", preset("1", "raw48", "Raw Read Error Rate")},
                                    {"5", preset("5", "raw16(raw16)", "Reallocated Sector Count")},
                                    {"7", preset("7", "raw48", "Seek Error Rate")},
                                    {"9", preset("9", "raw24(raw8)", "Power On Hours")},
                                    {"10", preset("10", "raw48", "Spin Retry Count")},
                                    {"12", preset("12", "raw48", "Power Cycle Count")},
                                    {"177", preset("177", "raw48", "Wear Leveling Count")},
                                    {"188", preset("188", "raw48", "Command Timeout")},
                                    {"190", preset("190", "tempminmax", "Airflow Temperature Celsius")},
                                    {"191", preset("191", "raw48", "G-Sense Error Rate")},
                                    {"194", preset("194", "tempminmax", "Temperature Celsius")},
                                    {"199", preset("199", "raw48", "UDMA CRC Error Count")}}));
        db.entries.push_back(entry("Test Family HDD", "TEST MODEL", ".",
                                   {{"9", preset("9", "sec2hour", std::nullopt)},
                                    {"188", preset("188", std::nullopt, "Timeouts")},
                                    {"200", preset("200", "RAW48", "Spin Fly Head Thing")}}));
        db.entries.push_back(entry("", "NO FAMILY", ".", {}));
        db.entries.push_back(entry("Seagate BarraCuda 3.5 (SMR)", "ST2000DM008-.*", ".",
                                   {{"9", preset("9", "msec24hour32", std::nullopt)},
                                    {"188", preset("188", "raw16", std::nullopt)},
                                    {"240", preset("240", "msec24hour32", std::nullopt)}}));
        return db;
    }

    drivedb::EntryDictionary lookupDriveModel(const std::optional<std::string>& model,
                                              const std::optional<std::string>& firmware) override {
        ++lookups;
        lastModel = model;
        lastFirmware = firmware;
        std::string m = model.value_or("");
        // An absent or empty firmware becomes a single space, so the "." firmware patterns still
        // match it. An absent model becomes "" and matches only patterns that can match empty
        // text.
        std::string f = firmware && !firmware->empty() ? *firmware : " ";
        for (const auto& e : entries) {
            auto mp = stringAt(e, "model"), fp = stringAt(e, "firmware");
            // A pattern std::regex rejects throws regex_error. The error is swallowed and the
            // search moves on to the next entry.
            try {
                if (std::regex_search(m, std::regex(mp)) && std::regex_search(f, std::regex(fp)))
                    return std::make_shared<const Dictionary>(e);
            } catch (const std::regex_error&) {
            }
        }
        return nullptr;
    }
    // Returns a copy of entry 0, or nullptr when the database has no entries.
    drivedb::EntryDictionary defaultEntry() override {
        if (entries.empty()) return nullptr;
        return std::make_shared<const Dictionary>(entries.front());
    }
};

// A temporary folder, removed at the end of the test.
class TempDir {
  public:
    // The name joins two random_device draws, so concurrent tests get distinct folders.
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("kelvane-ata-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // Uses the error_code overload so a failed removal does not throw from the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Creates or truncates the file. Open and write failures are not reported.
inline void writeFile(const std::filesystem::path& file, const void* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
inline void writeSector(const std::filesystem::path& file, const Sector& s) {
    writeFile(file, s.data(), s.size());
}
inline void writeText(const std::filesystem::path& file, const std::string& text) {
    writeFile(file, text.data(), text.size());
}

// A recorded drive folder: identify, SMART data and thresholds, optional logs.
struct DriveFolderContents {
    // By default: the default IDENTIFY sector, SMART revision 16, and attributes 5 and 9 in slots
    // 0 and 1, with attribute 9's raw value set to 1234.
    Sector identify = identifySector();
    SmartSectors smart = smartSectors(16, {{.id = 5}, {.id = 9, .raw48 = 1234}});
    std::map<int, Sector> logs;
    std::optional<std::string> statusJson, selftestJson, returnStatus;
};

// Each log is named by its address as at least two lower-case hex digits, so address 6 gives
// "log-06.bin" and 0xE0 gives "log-e0.bin". Absent optional texts write no file.
inline void writeDriveFolder(const std::filesystem::path& dir, const DriveFolderContents& contents) {
    std::filesystem::create_directories(dir);
    writeSector(dir / "identify.bin", contents.identify);
    writeSector(dir / "smart-data.bin", contents.smart.data);
    writeSector(dir / "smart-thresholds.bin", contents.smart.thresholds);
    for (const auto& [address, log] : contents.logs) {
        char name[16];
        std::snprintf(name, sizeof name, "log-%02x.bin", address);
        writeSector(dir / name, log);
    }
    if (contents.statusJson) writeText(dir / "status.json", *contents.statusJson);
    if (contents.selftestJson) writeText(dir / "selftest.json", *contents.selftestJson);
    if (contents.returnStatus) writeText(dir / "return-status", *contents.returnStatus);
}

inline std::filesystem::path fixturesDir() {
    // KELVANE_SOURCE_DIR is a macro that must be defined when the tests are compiled.
    return std::filesystem::path(KELVANE_SOURCE_DIR) / "fixtures" / "drives" / "ata";
}

}  // namespace kelvane::driveaccess::testing
