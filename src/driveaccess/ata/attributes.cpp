/*
 * Builds a drive's attribute result from the SMART data and thresholds sectors and the drive
 * database. attributesModel looks up the drive entry and the default entry once. It then walks the
 * 30 twelve-byte slots that follow the two-byte revision, names each used slot from the drive
 * preset and then the default preset, and hands the decoded Attribute to an AttributeTable. The
 * table keeps the attributes in slot order and picks out the summary fields of ids 9, 12, 199, 190
 * and 194 as they arrive. Its toValue renders the list, a dictionary keyed by id, and the
 * drive-wide flags.
 */
#include "driveaccess/ata/attributes.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "driveaccess/ata/ata_bytes.h"
#include "driveaccess/ata/ata_keys.h"
#include "driveaccess/ata/attribute.h"

namespace kelvane::driveaccess {

using detail::set;

namespace {

// A preset of an entry's "attribDict" for the attribute key, or nullptr.
const Dictionary* presetOf(const drivedb::EntryDictionary& entry, std::string_view key) {
    // Each missing level returns nullptr: no entry, no "attribDict", a non-dictionary value, or no
    // preset for the key.
    if (!entry) return nullptr;
    auto dict = find(*entry, keys::kDbAttribDict);
    if (!dict || !dict->dictionary()) return nullptr;
    auto preset = find(*dict->dictionary(), key);
    return preset ? preset->dictionary() : nullptr;
}

// A value that is present but not a string counts as absent, so the caller falls back as if the
// key were missing.
std::optional<std::string> presetText(const Dictionary* preset, std::string_view key) {
    if (!preset) return std::nullopt;
    auto v = find(*preset, key);
    if (!v || !v->string()) return std::nullopt;
    return *v->string();
}

// A drive with heads and spinning platters names attributes after them.
bool nameSuggestsHDD(std::string_view name) {
    // Only the name's character is lowered, so the search words must already be lower case. "Head
    // Flying Hours" matches "head".
    auto sameLetter = [](char a, char lowerB) {
        return std::tolower(static_cast<unsigned char>(a)) == lowerB;
    };
    for (std::string_view word : {"seek", "spin", "head", "fly"})
        if (std::search(name.begin(), name.end(), word.begin(), word.end(), sameLetter) != name.end())
            return true;
    return false;
}

// 30 slots of 12 bytes after the 2-byte revision cover bytes 2 to 361 of the data sector.
constexpr std::size_t kAttributeSlots = 30;

AttributeNaming namingOf(const Dictionary* drivePreset, const Dictionary* defaultPreset) {
    namespace k = keys;
    // Name and format fall back separately, so a drive preset that gives only a name still takes
    // its format from the default preset.
    return {
        presetText(drivePreset, k::kDbName)
            .value_or(presetText(defaultPreset, k::kDbName).value_or("Unknown")),
        presetText(drivePreset, k::kDbFmt).value_or(presetText(defaultPreset, k::kDbFmt).value_or("raw48"))};
}

// Returns "-" when there is no entry or its family is missing or not a string.
std::string modelFamilyOf(const drivedb::EntryDictionary& entry) {
    if (entry)
        if (auto family = find(*entry, keys::kDbModelFamily); family && family->string())
            return *family->string();
    return "-";
}

// The attributes of one drive and what they tell about the drive as a whole.
struct AttributeTable {
    std::string modelFamily;
    std::uint16_t revision = 0;
    std::vector<Attribute> attributes;
    std::string powerOnHours;
    // crcErrorCount keeps -1 when no attribute 199 is present, which sets it apart from a real
    // count of 0. powerCycleCount has no such marker.
    std::int32_t powerCycleCount = 0, crcErrorCount = -1;
    std::optional<std::uint8_t> temp194, temp190;  // the lowest raw byte: degrees Celsius

    // A later slot with the same id overwrites the summary field, but both attributes stay in the
    // list.
    void add(Attribute a) {
        switch (a.id) {
            case 9:
                powerOnHours = a.rawValue;
                break;
            case 12:
                powerCycleCount = a.rawCount();
                break;
            case 199:
                crcErrorCount = a.rawCount();
                break;
            case 190:
                temp190 = static_cast<std::uint8_t>(a.raw48 & 0xFF);
                break;
            case 194:
                temp194 = static_cast<std::uint8_t>(a.raw48 & 0xFF);
                break;
            default:
                break;
        }
        attributes.push_back(std::move(a));
    }

    // Attribute 194 when it reads at least 1, else 190 when above 0, else 0.
    std::int32_t temperature() const {
        // temp194 = 0 with temp190 = 35 gives 35. With neither present, or both 0, the result is
        // 0.
        if (temp194 && *temp194 >= 1) return *temp194;
        if (temp190 && *temp190 > 0) return *temp190;
        return 0;
    }

    bool anyFailing() const {
        return std::any_of(attributes.begin(), attributes.end(),
                           [](const Attribute& a) { return a.rawFailing() || a.normalizedFailing(); });
    }

    bool looksLikeHDD() const {
        return std::any_of(attributes.begin(), attributes.end(),
                           [](const Attribute& a) { return nameSuggestsHDD(a.naming.name); });
    }

    Dictionary toValue() const {
        namespace k = keys;
        Array records;
        Dictionary vsaDict;
        for (const auto& a : attributes) {
            Dictionary record = a.toValue();
            // Keyed by the id as text. A duplicate id keeps only the last record here, while
            // records keeps both.
            vsaDict.insert_or_assign(std::to_string(a.id), Value(record));
            records.push_back(Value(std::move(record)));
        }
        Dictionary out;
        set(out, k::kModelFamily, Value(modelFamily));
        set(out, k::kAttributesDataStructureRev, Value::u16(revision));
        set(out, k::kIsHDD, Value::u8(looksLikeHDD() ? 1 : 0));
        set(out, k::kPowerOnHours, Value(powerOnHours));
        set(out, k::kPowerCycleCount, Value::i32(powerCycleCount));
        set(out, k::kCrcErrorCount, Value::i32(crcErrorCount));
        set(out, k::kTemperature, Value::i32(temperature()));
        set(out, k::kVsaDict, Value(std::move(vsaDict)));
        set(out, k::kVsaStatus, Value::u8(anyFailing() ? 1 : 0));
        set(out, k::kIsEnabledAttributes, Value::i32(records.empty() ? 0 : 1));
        set(out, k::kVendorSpecificAttributes, Value(std::move(records)));
        return out;
    }
};

}  // namespace

Dictionary attributesModel(const platform::Sector& smartData, const platform::Sector& smartThresh,
                           drivedb::DriveLookup& database, const std::optional<std::string>& model,
                           const std::optional<std::string>& firmware) {
    auto entry = database.lookupDriveModel(model, firmware);
    auto defaultEntry = database.defaultEntry();
    // A revision of 0 skips every slot, and the empty table is still rendered, with
    // isEnabledAttributes 0 and crcErrorCount -1.
    const std::uint16_t revision = detail::le16(smartData, 0);

    AttributeTable table;
    table.modelFamily = modelFamilyOf(entry);
    table.revision = revision;
    if (revision != 0) {
        for (std::size_t slotIndex = 0; slotIndex < kAttributeSlots; ++slotIndex) {
            // Slot 0 starts at byte 2 and slot 29 at byte 350.
            const std::size_t at = 2 + 12 * slotIndex;
            AttributeSlot slot(smartData.data() + at, 12);
            if (slot[0] == 0) continue;  // an unused slot
            const std::string key = std::to_string(slot[0]);
            // The threshold comes from the thresholds sector at the same slot offset plus 1, the
            // byte just after that slot's id position.
            table.add(decodeAttribute(slot, smartThresh[at + 1],
                                      namingOf(presetOf(entry, key), presetOf(defaultEntry, key))));
        }
    }
    return table.toValue();
}

}  // namespace kelvane::driveaccess
