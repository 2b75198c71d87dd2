/*
 * Builds the dictionary record of a whole disk. It combines the disk's Disk Arbitration
 * description, properties found on the registry object's parents or descendants, the volumes on
 * the disk and, when the stack declares SMART support, a reading from the NVMe or ATA reader.
 * describeDrive first maps any slice to its whole disk. It then refuses the disk when the media,
 * the description or the BSD name is missing, when it is not a whole disk, when it has an unknown
 * partition scheme or when it is virtual. Only after that does it gather identity, volumes and the
 * reading. The reading supplies the attribute table, may replace a "Generic" drive type and feeds
 * the life-remaining calculation.
 */
#include "agent/drive_info.h"

#include <cstdint>

#include <unicode/utf8.h>

#include "agent/drive_record_keys.h"
#include "agent/life_remaining.h"
#include "agent/volumes.h"
#include "foundation/text/trim.h"
#include "foundation/time/local_time.h"
#include "platform/registry_keys.h"

namespace kelvane::agent {

using platform::RegistryObject;
using platform::ScopedObject;
using platform::Search;

namespace {

// The partition schemes a shown drive may carry; any other content refuses the drive.
std::optional<std::string> schemeName(const Value* content) {
    // A missing or non-text content refuses the drive. An empty content is accepted and reported
    // as "Unformatted".
    if (!content || !content->string()) return std::nullopt;
    const std::string& c = *content->string();
    if (c == "GUID_partition_scheme") return "GUID Partition Map";
    if (c == "FDisk_partition_scheme") return "Master Boot Record";
    if (c == "Apple_partition_scheme") return "Apple Partition Map";
    if (c.empty()) return "Unformatted";
    return std::nullopt;
}

// Any other medium type, including a missing one, reads "Generic", which a reading's own drive
// type may replace later.
std::string mediumTypeName(const Value* mediumType) {
    std::string t = mediumType ? mediumType->stringOr() : "";
    if (t == "Solid State") return "SSD";
    if (t == "Rotational") return "HDD";
    return "Generic";
}

std::string textOr(const Dictionary& d, std::string_view key) {
    return stringAt(d, key);
}

// A missing key reads false.
bool flagAt(const Dictionary& d, std::string_view key) {
    auto v = find(d, key);
    return v && v->toBool();
}

// A missing key reads 0, so capacity and block size are 0 when the description lacks them.
std::uint64_t unsignedAt(const Dictionary& d, std::string_view key) {
    auto v = find(d, key);
    return v ? v->toUInt64() : 0;
}

// U8_NEXT gives a negative code point for any ill-formed sequence, which stops the walk. Empty
// input counts as valid.
bool isValidUtf8(std::string_view bytes) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(bytes.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// "io-device-location" is data: text bytes, or an array of byte values. Decoded as UTF-8 with
// NUL characters stripped at both ends; anything undecodable gives the empty string.
std::string deviceLocation(const std::optional<Value>& value) {
    if (!value) return "";
    std::string bytes;
    if (auto s = value->string()) {
        bytes = *s;
    } else if (auto a = value->array()) {
        for (const auto& b : *a) {
            // Any element that is not an integer from 0 to 255 discards the whole location, not
            // just that byte.
            if (!b.isInteger() || b.toInt64(-1) < 0 || b.toInt64(-1) > 255) return "";
            bytes.push_back(static_cast<char>(b.toInt64()));
        }
    } else {
        return "";
    }
    if (!isValidUtf8(bytes)) return "";
    // All-NUL data gives the empty string. Example: "\0Bay 1\0\0" has begin 1 and last non-NUL 5,
    // so substr(1, 5) gives "Bay 1". NULs inside the text are kept.
    auto begin = bytes.find_first_not_of('\0');
    if (begin == std::string::npos) return "";
    return bytes.substr(begin, bytes.find_last_not_of('\0') - begin + 1);
}

struct Identity {
    std::string vendor, nvmeRevision, serial, model, firmware;
};

// Returns the first non-empty candidate in list order, or "" when all are empty.
std::string firstNonEmpty(std::initializer_list<std::string> candidates) {
    for (const auto& c : candidates)
        if (!c.empty()) return c;
    return "";
}

// Every text is trimmed before the fallbacks are applied: a serial number of blanks is no
// serial number, and must read "Unknown" rather than "".
Identity identityFrom(const Dictionary& p, const std::string& mediaName) {
    auto trimmed = [&p](const char* key) { return std::string(text::trimWhitespace(textOr(p, key))); };
    Identity id;
    id.vendor = trimmed("Vendor Name");
    id.nvmeRevision = trimmed("NVMe Revision Supported");
    // A serial of only blanks trims to empty and so falls back to "Unknown".
    id.serial = firstNonEmpty({trimmed(platform::reg::kSerialNumber), "Unknown"});
    // The model falls back from "Model" to "Model Number", then to the trimmed media name. The
    // firmware has no final fallback and may stay empty.
    id.model = firstNonEmpty(
        {trimmed("Model"), trimmed("Model Number"), std::string(text::trimWhitespace(mediaName)), "Unknown"});
    id.firmware =
        firstNonEmpty({trimmed("Product Revision Level"), trimmed("Firmware Revision"), trimmed("Revision")});
    return id;
}

// Every ancestor that publishes a serial number overwrites the identity, so the one nearest
// the registry's root wins (a bridge above the drive, for instance). Without any, the media
// name stands as the model, untrimmed.
Identity identityWalk(platform::Registry& registry, RegistryObject media, const std::string& mediaName) {
    // The walk starts at the media's parent, so the media's own properties never count. next is
    // fetched while entry still holds its object, and entry releases that object at the end of
    // each pass.
    Identity identity;
    identity.model = mediaName;
    for (RegistryObject next = registry.getParentEntry(media); next != platform::kNoObject;) {
        ScopedObject entry(registry, next);
        if (registry.property(entry.get(), platform::reg::kSerialNumber))
            identity = identityFrom(registry.properties(entry.get()), mediaName);
        next = registry.getParentEntry(entry.get());
    }
    return identity;
}

struct RegistryFacts {
    std::string uuid;
    bool smartCapable = false;
    bool nvmeSmartCapable = false;
    bool nvmeSmartCapablePresent = false;  // whatever its value
    bool thunderbolt = false;
    std::string bay;
    std::string interconnect;
    std::uint64_t rotationRate = 0;
    std::string driveType = "Generic";

    // Bit 1 means ATA SMART and bit 2 means NVMe SMART, so a stack claiming both gives 3.
    std::uint16_t capabilityBits() const {
        return static_cast<std::uint16_t>((smartCapable ? 1 : 0) | (nvmeSmartCapable ? 2 : 0));
    }
};

const Dictionary* dictionaryIn(const std::optional<Value>& value) {
    return value ? value->dictionary() : nullptr;
}

RegistryFacts registryFacts(platform::Registry& registry, RegistryObject media) {
    RegistryFacts facts;
    auto up = [&](std::string_view key) { return registry.searchProperty(media, key, Search::Parents); };
    // The UUID is searched among the media's descendants; every other fact is searched among its
    // parents.
    facts.uuid = registry.searchProperty(media, "UUID", Search::Descendants).value_or(Value()).stringOr();
    auto smart = up(platform::reg::kSMARTCapable);
    auto nvme = up(platform::reg::kNVMeSMARTCapable);
    facts.smartCapable = smart && smart->toBool();
    facts.nvmeSmartCapable = nvme && nvme->toBool();
    // Presence is kept apart from the value because lifeRemaining receives it even when the flag
    // is false.
    facts.nvmeSmartCapablePresent = nvme.has_value();

    auto controller = up("Controller Characteristics");
    // Thunderbolt is recognised only when the controller's vendor name is exactly "Thunderbolt".
    if (auto c = dictionaryIn(controller)) facts.thunderbolt = textOr(*c, "Vendor Name") == "Thunderbolt";
    facts.bay = deviceLocation(up("io-device-location"));
    auto protocol = up(platform::reg::kProtocolCharacteristics);
    if (auto p = dictionaryIn(protocol))
        facts.interconnect = textOr(*p, platform::reg::kPhysicalInterconnect);
    auto device = up(platform::reg::kDeviceCharacteristics);
    if (auto d = dictionaryIn(device)) {
        // A non-numeric rotation rate leaves 0.
        if (auto rate = find(*d, "Rotation Rate"); rate && rate->isNumber())
            facts.rotationRate = rate->toUInt64();
        // Without device characteristics the drive type stays "Generic".
        facts.driveType = mediumTypeName(find(*d, "Medium Type"));
    }
    return facts;
}

void put(Dictionary& record, std::string_view key, Value value) {
    // Replaces any existing entry, which is how the drive type taken from the reading overwrites
    // the registry's "Generic".
    record.insert_or_assign(std::string(key), std::move(value));
}

}  // namespace

// Holds only references to the registry, Disk Arbitration, naming and readers, so those must
// outlive this object.
DriveInfo::DriveInfo(platform::Registry& registry, platform::DiskArbitration& diskArbitration,
                     platform::DriveNaming& naming, SmartReaders& readers, Clock clock)
    : registry_(registry),
      diskArbitration_(diskArbitration),
      naming_(naming),
      readers_(readers),
      clock_(std::move(clock)) {}

// Drops the refusal reason that describeDrive gives.
std::optional<Dictionary> DriveInfo::infoDrive(std::string_view bsd) {
    return describeDrive(bsd).record;
}

Array DriveInfo::enumerateVolumesDrive(std::string_view wholeDiskBsd) {
    return enumerateVolumes(registry_, diskArbitration_, wholeDiskBsd);
}

DriveInfo::Outcome DriveInfo::describeDrive(std::string_view bsd) {
    // A slice name is mapped to its whole disk first, so every slice of one disk yields the same
    // record.
    const std::string whole = naming_.wholeDiskName(bsd);
    // ScopedObject releases the media object on every return below.
    ScopedObject media(registry_, registry_.getMatchingService(platform::bsdNameMatching(whole)));
    if (!media) return {std::nullopt, "no media named " + whole};
    auto description = diskArbitration_.copyDescription(whole);
    if (!description) return {std::nullopt, "no disk description for " + whole};

    const Dictionary& da = *description;
    auto bsdName = find(da, platform::da::kMediaBSDName);
    auto scheme = schemeName(find(da, platform::da::kMediaContent));
    // Facts are read before the refusals because the virtual-device test needs the physical
    // interconnect.
    RegistryFacts facts = registryFacts(registry_, media.get());
    if (!bsdName || !bsdName->string() || bsdName->string()->empty())
        return {std::nullopt, whole + " has no BSD name in its description"};
    if (!flagAt(da, platform::da::kMediaWhole)) return {std::nullopt, whole + " is not a whole disk"};
    if (!scheme)
        return {std::nullopt, whole + " has content \"" + stringAt(da, platform::da::kMediaContent) +
                                  "\", no partition scheme"};
    // Either the description's protocol or the registry's physical interconnect can mark a disk
    // image.
    if (stringAt(da, platform::da::kDeviceProtocol) == "Virtual Interface" ||
        facts.interconnect == "Virtual Interface")
        return {std::nullopt, whole + " is a virtual device (disk image)"};

    // From here on the drive is accepted. The record and the readers use the BSD name from the
    // description.
    const std::string driveBsd = *bsdName->string();
    Array volumes = enumerateVolumes(registry_, diskArbitration_, driveBsd);
    std::string volumeNames = joinedVolumeNames(volumes);
    Identity identity = identityWalk(registry_, media.get(), stringAt(da, platform::da::kMediaName));
    const bool internal = flagAt(da, platform::da::kDeviceInternal);

    Dictionary record;
    put(record, record::kNvmeRev, identity.nvmeRevision);
    put(record, record::kUuid, facts.uuid);
    // isNVMe and isSATA copy the registry's SMART capability flags, not the physical interconnect.
    put(record, record::kIsNVMe, facts.nvmeSmartCapable);
    put(record, record::kIsSATA, facts.smartCapable);
    put(record, record::kIsSMART, Value::u16(facts.capabilityBits()));
    put(record, record::kIsInternal, internal);
    put(record, record::kIsThunderbolt, facts.thunderbolt);
    put(record, record::kDriveBSD, driveBsd);
    put(record, record::kDriveSN, identity.serial);
    put(record, record::kDriveModel, identity.model);
    put(record, record::kDriveVendor, identity.vendor);
    put(record, record::kDriveFirmware, identity.firmware);
    put(record, record::kDriveScheme, *scheme);
    put(record, record::kDriveType, facts.driveType);
    // Sizes and the rotation rate are unsigned 64-bit whatever width the source used.
    put(record, record::kDriveRPM, Value::u64(facts.rotationRate));
    put(record, record::kDriveCapacity, Value::u64(unsignedAt(da, platform::da::kMediaSize)));
    put(record, record::kDriveBlkSize, Value::u64(unsignedAt(da, platform::da::kMediaBlockSize)));
    // A Thunderbolt controller overrides the interconnect name.
    put(record, record::kDriveConnection,
        facts.thunderbolt ? std::string("Thunderbolt") : facts.interconnect);
    put(record, record::kDriveLocation, internal ? "Internal" : "External");
    put(record, record::kDriveBay, facts.bay);
    put(record, record::kDriveVolumes, std::move(volumes));
    put(record, record::kDriveVolNames, volumeNames);

    // The NVMe reader wins when a stack claims both.
    Dictionary reading;
    // With neither capability bit set, no reader runs and the reading stays empty.
    if (facts.capabilityBits() & 2) {
        reading = readers_.readNVMe(driveBsd);
    } else if (facts.capabilityBits() & 1) {
        // The ATA reader also gets the model and firmware found by the identity walk.
        reading = readers_.readSATA(driveBsd, identity.model, identity.firmware);
    }
    if (facts.driveType == "Generic") {
        // Only a real answer replaces "Generic"; an empty text is no drive type.
        if (auto type = find(reading, "Drive Type"); type && type->string() && !type->string()->empty())
            put(record, record::kDriveType, *type);
    }
    Dictionary vsaDict;
    // A missing, non-dictionary or empty table leaves vsaDict empty. The key is still written as a
    // dictionary.
    if (auto table = find(reading, "vsaDict"); table && table->dictionary() && !table->dictionary()->empty())
        vsaDict = *table->dictionary();
    // The key is written only when lifeRemaining yields a value, so an unknown life is absent
    // rather than zero.
    if (auto life = lifeRemaining(vsaDict, facts.nvmeSmartCapablePresent))
        put(record, record::kDriveLifeRemaining, Value::i64(*life));
    put(record, record::kVsaDict, std::move(vsaDict));
    put(record, record::kTimestamp, timefmt::recordStamp(clock_()));
    // An accepted record carries an empty refusal.
    return {std::move(record), ""};
}

}  // namespace kelvane::agent
