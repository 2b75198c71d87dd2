/*
 * Renders the raw part of a 12-byte SMART attribute slot in one of the drive database's named
 * formats. decodeRawAttribute lowercases the format name and finds its decoder in a static map of
 * lambdas, falling back to the "raw48" decoder. It then runs that decoder on a Slot, which names
 * the slot's bytes and assembles multi-byte numbers from them. rawTemp tries a fixed list of byte
 * layouts in order to find the current, lowest and highest temperature, and the "tempminmax"
 * format reaches it too.
 */
#include "driveaccess/ata/raw_value.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "driveaccess/ata/ata_bytes.h"

namespace kelvane::driveaccess {

using detail::format;

namespace {

// Named bytes of one slot: r0…r5 raw, r6 the reserved byte, value and worst.
struct Slot {
    std::uint64_t r[7];
    std::uint64_t value, worst;
    // Slot byte 3 is the normalized value and byte 4 the worst; bytes 5–10 become r0–r5 and byte
    // 11 becomes r6, while bytes 0–2 are not kept.
    explicit Slot(AttributeSlot s) : value(s[3]), worst(s[4]) {
        for (int i = 0; i < 7; ++i) r[i] = s[5 + static_cast<std::size_t>(i)];
    }
    // Bytes listed from most to least significant.
    std::uint64_t be(std::initializer_list<std::uint64_t> bytes) const {
        std::uint64_t v = 0;
        // Each byte shifts in from the right, so the first one listed ends up most significant:
        // be({0x01, 0x02, 0x03}) is 0x010203. At most eight bytes fit.
        for (auto b : bytes) v = (v << 8) | b;
        return v;
    }
    std::uint64_t raw48() const { return be({r[5], r[4], r[3], r[2], r[1], r[0]}); }
    std::uint64_t raw56() const { return be({r[6], r[5], r[4], r[3], r[2], r[1], r[0]}); }
    // Little-endian 16-bit word n with r[2n] as the low byte: r0 = 0x34 and r1 = 0x12 make w(0)
    // 0x1234. The decoders use n from 0 to 2.
    std::uint64_t w(std::size_t n) const { return be({r[2 * n + 1], r[2 * n]}); }
};

using Decoder = std::function<std::string(const Slot&)>;

const std::map<std::string, Decoder, std::less<>>& decoders() {
    using u = unsigned;
    using ull = unsigned long long;
    // Keys must stay lowercase, because decodeRawAttribute lowercases the requested name before
    // the lookup and an uppercase key could never match. "default" and "raw48" print the same
    // thing.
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
             // Unlike raw56, r6 is left out and worst and then value follow r0, so value is the
             // lowest byte.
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
             // The first number takes r6, r5 and r4, the second r2, r1 and r0; r3 is never
             // printed.
             return format("%llu/%llu", ull(s.be({s.r[6], s.r[5], s.r[4]})),
                           ull(s.be({s.r[2], s.r[1], s.r[0]})));
         }},
        {"sec2hour",
         [](const Slot& s) {
             auto v = s.raw48();
             // 3725 seconds gives "01:02:05s"; the hours take as many digits as they need.
             return format("%02llu:%02llu:%02llus", ull(v / 3600), ull((v % 3600) / 60), ull(v % 60));
         }},
        {"min2hour",
         [](const Slot& s) {
             auto m = s.be({s.r[3], s.r[2], s.r[1], s.r[0]});
             // Minutes come from the low 32 bits r3…r0, with word 2 (r5:r4) in parentheses: m =
             // 125 and w(2) = 7 give "02:05 (7)".
             return format("%02llu:%02llu (%u)", ull(m / 60), ull(m % 60), u(s.w(2)));
         }},
        {"halfmin2hour",
         [](const Slot& s) {
             auto v = s.raw48();
             // The raw value counts half-minutes: 250 gives 250/120 = 2 hours and (250/2) % 60 = 5
             // minutes, printed "02:05".
             return format("%02llu:%02llu", ull(v / 120), ull((v / 2) % 60));
         }},
        {"msec24hour32",
         [](const Slot& s) {
             auto hours = s.be({s.r[3], s.r[2], s.r[1], s.r[0]});
             auto t = s.be({s.r[6], s.r[5], s.r[4]});
             // Hours come from r3…r0 and milliseconds t from r6, r5, r4: hours 12 with t = 90500
             // give "12:01:30.500".
             return format("%llu:%02llu:%06.3f", ull(hours), ull(t / 60000), double(t % 60000) / 1000.0);
         }},
        {"temp10x", [](const Slot& s) { return format("%.1f", double(s.w(0)) / 10.0); }},
        {"tempminmax",
         [](const Slot& s) {
             std::uint8_t raw[6];
             // Only r0–r5 reach rawTemp, and r6 is dropped; the text lists the current, minimum,
             // maximum and extra values.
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
             // The single byte r0, then r4…r1 as one 32-bit number; r5 and r6 are not printed.
             return format("%hhu/%u", static_cast<unsigned char>(s.r[0]),
                           u(s.be({s.r[4], s.r[3], s.r[2], s.r[1]})));
         }},
        {"raw24/raw32:zvzzzw",
         [](const Slot& s) {
             // Prints the normalized value and the worst byte, none of the raw bytes.
             return format("%hhu/%hhu", static_cast<unsigned char>(s.value),
                           static_cast<unsigned char>(s.worst));
         }},
        {"raw24/raw24:z54z10", [](const Slot& s) { return format("%d/%d", int(s.w(2)), int(s.w(0))); }},
        {"raw24/raw24:w01234",
         [](const Slot& s) {
             // These layouts put worst as the most significant byte and take r0, r1 in rising
             // order: worst 0x01, r0 0x02, r1 0x03 give 66051 before the slash.
             return format("%llu/%llu", ull(s.be({s.worst, s.r[0], s.r[1]})),
                           ull(s.be({s.r[2], s.r[3], s.r[4]})));
         }},
        {"raw24/raw24:w01z23",
         [](const Slot& s) {
             return format("%llu/%llu", ull(s.be({s.worst, s.r[0], s.r[1]})), ull(s.be({s.r[2], s.r[3]})));
         }},
        {"hex64:w012345r",
         [](const Slot& s) {
             // All eight bytes other than value, worst first and r6 last, as one number in 16 hex
             // digits.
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
    // The char goes through unsigned char first, since std::tolower accepts only unsigned char
    // values or EOF.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::array<std::int16_t, 4> rawTemp(std::span<const std::uint8_t, 6> raw) {
    struct Layout {
        int a, b;
        bool (*condition)(std::span<const std::uint8_t, 6>);
        bool withExtra;
    };
    // Layouts are tried top to bottom. a and b name the two raw bytes used as bounds, in either
    // order, and the condition says which other bytes must be zero. Earlier layouts demand more
    // zeros, so a stricter fit wins over a looser one.
    static constexpr Layout kLayouts[] = {
        {2, 3, [](auto r) { return r[2] == 0 && r[3] == 0 && r[4] == 0 && r[5] == 0; }, false},
        {1, 2, [](auto r) { return r[3] == 0 && r[4] == 0 && r[5] == 0; }, false},
        {2, 3, [](auto r) { return r[4] == 0 && r[5] == 0; }, false},
        {2, 4, [](auto) { return true; }, false},
        {2, 3, [](auto) { return true; }, true},
        {2, 3, [](auto) { return true; }, false},
    };
    // r0 is always the current value; all values are unsigned bytes widened to int16, so none is
    // negative.
    std::int16_t current = raw[0];
    for (const auto& layout : kLayouts) {
        std::int16_t lo =
            std::min(raw[static_cast<std::size_t>(layout.a)], raw[static_cast<std::size_t>(layout.b)]);
        std::int16_t hi =
            std::max(raw[static_cast<std::size_t>(layout.a)], raw[static_cast<std::size_t>(layout.b)]);
        // Example raw = {35, 0, 20, 40, 0, 0}: layout 0 fails because r2 is not 0, and layout 1
        // fails because bounds 0 and 20 exclude 35. Layout 2 fits and returns {35, 20, 40, 0}.
        if (lo <= current && current <= hi && hi < 121 && layout.condition(raw)) {
            // Extra is r5:r4 read little-endian, only in the layout marked withExtra; otherwise it
            // is 0.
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
    // An unknown or empty name falls back to raw48 and never fails.
    if (it == table.end()) it = table.find("raw48");
    auto text = it->second(Slot(slot));
    // Longer text is cut from the end to 127 bytes.
    if (text.size() > 127) text.resize(127);
    return text;
}

}  // namespace kelvane::driveaccess
