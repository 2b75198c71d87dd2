#include "driveaccess/ata/attributes.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "driveaccess/ata/ata_bytes.h"
#include "driveaccess/ata/ata_keys.h"

namespace kelvane::driveaccess {

using detail::format;
using detail::leadingInt;
using detail::set;

namespace {

// Named bytes of one slot: r0…r5 raw, r6 the reserved byte, value and worst.
struct Slot {
    std::uint64_t r[7];
    std::uint64_t value, worst;
    explicit Slot(AttributeSlot s) : value(s[3]), worst(s[4]) {
        for (int i = 0; i < 7; ++i) r[i] = s[5 + static_cast<std::size_t>(i)];
    }
    // Bytes listed from most to least significant.
    std::uint64_t be(std::initializer_list<std::uint64_t> bytes) const {
        std::uint64_t v = 0;
        for (auto b : bytes) v = (v << 8) | b;
        return v;
    }
    std::uint64_t raw48() const { return be({r[5], r[4], r[3], r[2], r[1], r[0]}); }
    std::uint64_t raw56() const { return be({r[6], r[5], r[4], r[3], r[2], r[1], r[0]}); }
    std::uint64_t w(int n) const { return be({r[2 * n + 1], r[2 * n]}); }
};

using Decoder = std::function<std::string(const Slot&)>;

const std::map<std::string, Decoder, std::less<>>& decoders() {
    using u = unsigned;
    using ull = unsigned long long;
    static const std::map<std::string, Decoder, std::less<>> table{
        {"default", [](const Slot& s) { return format("%llu", ull(s.raw48())); }},
        {"raw8",
         [](const Slot& s) {
             return format("%d %d %d %d %d %d", int(s.r[5]), int(s.r[4]), int(s.r[3]), int(s.r[2]),
                           int(s.r[1]), int(s.r[0]));
         }},
        {"raw16", [](const Slot& s) { return format("%u %u %u", u(s.w(2)), u(s.w(1)), u(s.w(0))); }},
        {"raw48", [](const Slot& s) { return format("%llu", ull(s.raw48())); }},
        {"hex48", [](const Slot& s) { return format("0x%012llx", ull(s.raw48())); }},
        {"raw48:54321", [](const Slot& s) { return format("%llu", ull(s.raw48() >> 8)); }},
        {"raw56", [](const Slot& s) { return format("%llu", ull(s.raw56())); }},
        {"hex56", [](const Slot& s) { return format("0x%014llx", ull(s.raw56())); }},
        {"raw64",
         [](const Slot& s) {
             return format("%llu",
                           ull(s.be({s.r[5], s.r[4], s.r[3], s.r[2], s.r[1], s.r[0], s.worst, s.value})));
         }},
        {"hex64",
         [](const Slot& s) {
             return format("0x%016llx",
                           ull(s.be({s.r[5], s.r[4], s.r[3], s.r[2], s.r[1], s.r[0], s.worst, s.value})));
         }},
        {"raw16(raw16)", [](const Slot& s) { return format("%u (%u %u)", u(s.w(0)), u(s.w(2)), u(s.w(1))); }},
        {"raw16(avg16)", [](const Slot& s) { return format("%u (%u)", u(s.w(0)), u(s.w(1))); }},
        {"raw24(raw8)",
         [](const Slot& s) {
             return format("%u (%d %d %d)", u(s.be({s.r[2], s.r[1], s.r[0]})), int(s.r[5]), int(s.r[4]),
                           int(s.r[3]));
         }},
        {"raw24/raw24",
         [](const Slot& s) {
             return format("%llu/%llu", ull(s.be({s.r[5], s.r[4], s.r[3]})),
                           ull(s.be({s.r[2], s.r[1], s.r[0]})));
         }},
        {"raw24/raw32",
         [](const Slot& s) {
             return format("%llu/%llu", ull(s.be({s.r[6], s.r[5], s.r[4]})),
                           ull(s.be({s.r[2], s.r[1], s.r[0]})));
         }},
        {"sec2hour",
         [](const Slot& s) {
             auto v = s.raw48();
             return format("%02llu:%02llu:%02llus", ull(v / 3600), ull((v % 3600) / 60), ull(v % 60));
         }},
        {"min2hour",
         [](const Slot& s) {
             auto m = s.be({s.r[3], s.r[2], s.r[1], s.r[0]});
             return format("%02llu:%02llu (%u)", ull(m / 60), ull(m % 60), u(s.w(2)));
         }},
        {"halfmin2hour",
         [](const Slot& s) {
             auto v = s.raw48();
             return format("%02llu:%02llu", ull(v / 120), ull((v / 2) % 60));
         }},
        {"msec24hour32",
         [](const Slot& s) {
             auto hours = s.be({s.r[3], s.r[2], s.r[1], s.r[0]});
             auto t = s.be({s.r[6], s.r[5], s.r[4]});
             return format("%llu:%02llu:%06.3f", ull(hours), ull(t / 60000), double(t % 60000) / 1000.0);
         }},
        {"temp10x", [](const Slot& s) { return format("%.1f", double(s.w(0)) / 10.0); }},
        {"tempminmax",
         [](const Slot& s) {
             std::uint8_t raw[6];
             for (int i = 0; i < 6; ++i) raw[i] = static_cast<std::uint8_t>(s.r[i]);
             auto t = rawTemp(std::span<const std::uint8_t, 6>(raw));
             return format("%d, %d, %d, %d", int(t[0]), int(t[1]), int(t[2]), int(t[3]));
         }},
        {"raw24/raw32:210zr54",
         [](const Slot& s) {
             return format("%llu/%llu", ull(s.be({s.r[2], s.r[1], s.r[0]})),
                           ull(s.be({s.r[6], s.r[5], s.r[4]})));
         }},
        {"raw24/raw32:04321",
         [](const Slot& s) {
             return format("%hhu/%u", static_cast<unsigned char>(s.r[0]),
                           u(s.be({s.r[4], s.r[3], s.r[2], s.r[1]})));
         }},
        {"raw24/raw32:zvzzzw",
         [](const Slot& s) {
             return format("%hhu/%hhu", static_cast<unsigned char>(s.value),
                           static_cast<unsigned char>(s.worst));
         }},
        {"raw24/raw24:z54z10", [](const Slot& s) { return format("%d/%d", int(s.w(2)), int(s.w(0))); }},
        {"raw24/raw24:w01234",
         [](const Slot& s) {
             return format("%llu/%llu", ull(s.be({s.worst, s.r[0], s.r[1]})),
                           ull(s.be({s.r[2], s.r[3], s.r[4]})));
         }},
        {"raw24/raw24:w01z23",
         [](const Slot& s) {
             return format("%llu/%llu", ull(s.be({s.worst, s.r[0], s.r[1]})), ull(s.be({s.r[2], s.r[3]})));
         }},
        {"hex64:w012345r",
         [](const Slot& s) {
             return format("0x%016llx",
                           ull(s.be({s.worst, s.r[0], s.r[1], s.r[2], s.r[3], s.r[4], s.r[5], s.r[6]})));
         }},
        {"hex48:w01234",
         [](const Slot& s) {
             return format("0x%016llx", ull(s.be({s.worst, s.r[0], s.r[1], s.r[2], s.r[3], s.r[4]})));
         }},
    };
    return table;
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A preset of an entry's "attribDict" for the attribute key, or nullptr.
const Dictionary* presetOf(const std::optional<Dictionary>& entry, std::string_view key) {
    if (!entry) return nullptr;
    auto dict = find(*entry, keys::kDbAttribDict);
    if (!dict || !dict->dictionary()) return nullptr;
    auto preset = find(*dict->dictionary(), key);
    return preset ? preset->dictionary() : nullptr;
}

std::optional<std::string> presetText(const Dictionary* preset, std::string_view key) {
    if (!preset) return std::nullopt;
    auto v = find(*preset, key);
    if (!v || !v->string()) return std::nullopt;
    return *v->string();
}

// "min"/"max" of "tempminmax": the split part as is, or "" when its integer value is 0.
std::string tempPart(const std::string& rawValue, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = rawValue.find(',', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    auto end = rawValue.find(',', start);
    std::string part = rawValue.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return leadingInt(part) == 0 ? std::string() : part;
}

bool nameSuggestsHDD(std::string_view name) {
    auto lower = lowerAscii(name);
    for (std::string_view word : {"seek", "spin", "head", "fly"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

std::array<std::int16_t, 4> rawTemp(std::span<const std::uint8_t, 6> raw) {
    struct Layout {
        int a, b;
        bool (*condition)(std::span<const std::uint8_t, 6>);
        bool withExtra;
    };
    static constexpr Layout kLayouts[] = {
        {2, 3, [](auto r) { return r[2] == 0 && r[3] == 0 && r[4] == 0 && r[5] == 0; }, false},
        {1, 2, [](auto r) { return r[3] == 0 && r[4] == 0 && r[5] == 0; }, false},
        {2, 3, [](auto r) { return r[4] == 0 && r[5] == 0; }, false},
        {2, 4, [](auto) { return true; }, false},
        {2, 3, [](auto) { return true; }, true},
        {2, 3, [](auto) { return true; }, false},
    };
    std::int16_t current = raw[0];
    for (const auto& layout : kLayouts) {
        std::int16_t lo =
            std::min(raw[static_cast<std::size_t>(layout.a)], raw[static_cast<std::size_t>(layout.b)]);
        std::int16_t hi =
            std::max(raw[static_cast<std::size_t>(layout.a)], raw[static_cast<std::size_t>(layout.b)]);
        if (lo <= current && current <= hi && hi < 121 && layout.condition(raw)) {
            std::int16_t extra = layout.withExtra ? static_cast<std::int16_t>((raw[5] << 8) | raw[4]) : 0;
            return {current, lo, hi, extra};
        }
    }
    // Layout 6: accepted whatever the values.
    return {current, std::min<std::int16_t>(raw[2], raw[3]), std::max<std::int16_t>(raw[2], raw[3]), 0};
}

std::string decodeRawAttribute(AttributeSlot slot, std::string_view fmt) {
    const auto& table = decoders();
    auto it = table.find(lowerAscii(fmt));
    if (it == table.end()) it = table.find("raw48");
    auto text = it->second(Slot(slot));
    if (text.size() > 127) text.resize(127);
    return text;
}

Dictionary attributesModel(const platform::Sector& smartData, const platform::Sector& smartThresh,
                           drivedb::DriveLookup& database, const std::optional<std::string>& model,
                           const std::optional<std::string>& firmware) {
    namespace k = keys;
    auto entry = database.lookupDriveModel(model, firmware);
    auto defaultEntry = database.defaultEntry();

    std::string modelFamily = "-";
    if (entry)
        if (auto family = find(*entry, k::kDbModelFamily); family && family->string())
            modelFamily = *family->string();

    std::uint16_t revision = detail::le16(smartData, 0);
    Array records;
    Dictionary vsaDict;
    std::string powerOnHours;
    std::int32_t powerCycleCount = 0, crcErrorCount = -1;
    std::optional<std::uint8_t> temp194, temp190;
    std::uint8_t vsaStatus = 0, isHDD = 0;

    if (revision != 0) {
        for (std::size_t slotIndex = 0; slotIndex < 30; ++slotIndex) {
            std::size_t at = 2 + 12 * slotIndex;
            AttributeSlot slot(smartData.data() + at, 12);
            std::uint8_t id = slot[0];
            if (id == 0) continue;
            std::string key = std::to_string(id);
            const Dictionary* drivePreset = presetOf(entry, key);
            const Dictionary* defaultPreset = presetOf(defaultEntry, key);
            std::string name = presetText(drivePreset, k::kDbName)
                                   .value_or(presetText(defaultPreset, k::kDbName).value_or("Unknown"));
            std::string fmt = presetText(drivePreset, k::kDbFmt)
                                  .value_or(presetText(defaultPreset, k::kDbFmt).value_or("raw48"));
            std::string rawValue = decodeRawAttribute(slot, fmt);

            std::string minText, maxText;
            if (fmt == "tempminmax") {
                minText = tempPart(rawValue, 1);
                maxText = tempPart(rawValue, 2);
            }

            std::int32_t rawInt = leadingInt(rawValue);
            std::uint8_t isRawFail = 0;
            switch (id) {
                case 5:
                case 10:
                case 184:
                case 187:
                case 196:
                case 197:
                case 198:
                    isRawFail = rawInt > 0;
                    break;
                case 188:
                    isRawFail = rawInt > 10000;
                    break;
                default:
                    break;
            }
            switch (id) {
                case 9:
                    powerOnHours = rawValue;
                    break;
                case 12:
                    powerCycleCount = rawInt;
                    break;
                case 199:
                    crcErrorCount = rawInt;
                    break;
                case 190:
                    temp190 = slot[5];
                    break;
                case 194:
                    temp194 = slot[5];
                    break;
                default:
                    break;
            }

            std::uint16_t flags = static_cast<std::uint16_t>(slot[1] | (slot[2] << 8));
            std::uint8_t value = slot[3], worst = slot[4];
            std::uint8_t threshold = smartThresh[at + 1];
            std::uint8_t isNmlFail = threshold != 0 && value <= threshold;
            const char* condition = threshold == 0       ? "Never"
                                    : value <= threshold ? "FAILING NOW"
                                    : worst <= threshold ? "In the past"
                                                         : "Never";
            std::uint64_t raw48 = 0;
            for (int b = 5; b >= 0; --b) raw48 = (raw48 << 8) | slot[5 + static_cast<std::size_t>(b)];

            Dictionary record;
            set(record, k::kID, Value(key));
            set(record, k::kAttributeName, Value(name));
            set(record, k::kFlags, Value(format("%04X", static_cast<unsigned>(flags))));
            set(record, k::kValue, Value(std::to_string(value)));
            set(record, k::kWorst, Value(std::to_string(worst)));
            set(record, k::kThreshold, Value(std::to_string(threshold)));
            set(record, k::kType, Value((flags & 1) ? "Pre-fail" : "Old age"));
            set(record, k::kUpdated, Value((flags & 2) ? "Always" : "Offline"));
            set(record, k::kCondition, Value(condition));
            set(record, k::kRawValue, Value(rawValue));
            set(record, k::kMin, Value(minText));
            set(record, k::kMax, Value(maxText));
            set(record, k::kFmt, Value(fmt));
            set(record, k::kRaw, Value(std::to_string(raw48)));
            set(record, k::kIsRawFail, Value::u8(isRawFail));
            set(record, k::kIsNmlFail, Value::u8(isNmlFail));

            vsaDict.insert_or_assign(key, Value(record));
            records.push_back(Value(std::move(record)));
            vsaStatus |= isRawFail | isNmlFail;
            if (nameSuggestsHDD(name)) isHDD = 1;
        }
    }

    std::int32_t temperature = 0;
    if (temp194 && *temp194 >= 1)
        temperature = *temp194;
    else if (temp190 && *temp190 > 0)
        temperature = *temp190;

    Dictionary out;
    set(out, k::kModelFamily, Value(modelFamily));
    set(out, k::kAttributesDataStructureRev, Value::u16(revision));
    set(out, k::kIsHDD, Value::u8(isHDD));
    set(out, k::kPowerOnHours, Value(powerOnHours));
    set(out, k::kPowerCycleCount, Value::i32(powerCycleCount));
    set(out, k::kCrcErrorCount, Value::i32(crcErrorCount));
    set(out, k::kTemperature, Value::i32(temperature));
    set(out, k::kVsaDict, Value(std::move(vsaDict)));
    set(out, k::kVsaStatus, Value::u8(vsaStatus));
    set(out, k::kIsEnabledAttributes, Value::i32(records.empty() ? 0 : 1));
    set(out, k::kVendorSpecificAttributes, Value(std::move(records)));
    return out;
}

}  // namespace kelvane::driveaccess
