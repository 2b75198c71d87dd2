/*
 * Checks format, a printf-style formatter that also accepts %@ (a value's description) and
 * positional %n$ arguments, and describe, which renders a Value as text. Arrays and dictionaries
 * are rendered in JSON form. Each Value keeps its own type (Value::u8, Value::i64 and so on), and
 * when that type does not suit the conversion letter the output follows the value: text given to
 * %d prints as text, and a 64-bit value given to %d prints whole. Missing arguments render as
 * "(null)", unknown or cut-off directives are copied unchanged, and huge widths and precisions are
 * capped. Two sweeps check that no combination throws or grows without bound.
 */
#include "foundation/text/format.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace kelvane::text {
namespace {

TEST(TextFormatTest, MessageAndFileNameTemplates) {
    EXPECT_EQ(format("%@ (Revision %@)", {"2022-02-19", "5319"}), "2022-02-19 (Revision 5319)");
    EXPECT_EQ(format("%@:\n%@", {"samsung3", "Fixes completed-selftest reported as in-progress"}),
              "samsung3:\nFixes completed-selftest reported as in-progress");
    // %ld takes the i64 arguments. The two spaces between the directives are copied unchanged.
    EXPECT_EQ(
        format("AGT download SMART database error(%ld) %@  source(%ld): %@",
               {Value::i64(-1001), "The request timed out.", Value::i64(2), "https://example/drivedb.h"}),
        "AGT download SMART database error(-1001) The request timed out.  source(2): "
        "https://example/drivedb.h");
    EXPECT_EQ(format("SMARTdata_%@_%@.csv", {"WDC WD10EZEX", "WD-123"}), "SMARTdata_WDC WD10EZEX_WD-123.csv");
}

TEST(TextFormatTest, DescriptionsOfValues) {
    EXPECT_EQ(describe(Value("text")), "text");
    EXPECT_EQ(describe(Value::u8(200)), "200");
    EXPECT_EQ(describe(Value::i32(-7)), "-7");
    EXPECT_EQ(describe(Value::u64(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
    EXPECT_EQ(describe(Value(2.5)), "2.5");
    // Doubles and floats print in their shortest round-trip form, so 0.1 and 0.1f both give "0.1"
    // rather than a long expansion.
    EXPECT_EQ(describe(Value(0.1)), "0.1");
    EXPECT_EQ(describe(Value(0.1f)), "0.1");
    // A double with a whole value prints without ".0".
    EXPECT_EQ(describe(Value(100.0)), "100");
    EXPECT_EQ(describe(Value(std::nan(""))), "nan");
    EXPECT_EQ(describe(Value(true)), "1");
    EXPECT_EQ(describe(Value()), "(null)");
    // Strings are quoted inside arrays and dictionaries but not at the top level.
    EXPECT_EQ(describe(Value(Array{Value(1), Value("a")})), R"([1,"a"])");
    EXPECT_EQ(describe(Value(Dictionary{{"k", Value("v")}})), R"({"k":"v"})");
}

TEST(TextFormatTest, IntegerConversions) {
    EXPECT_EQ(format("%d", {Value(42)}), "42");
    // A width of 5 pads on the left with spaces; '-' pads on the right instead, and '0' pads with
    // zeros.
    EXPECT_EQ(format("%i|%5d|%-5d|%05d", {Value(1), Value(2), Value(3), Value(4)}), "1|    2|3    |00004");
    // '+' always prints a sign; ' ' puts a space where a plus sign would go.
    EXPECT_EQ(format("%+d % d", {Value(5), Value(5)}), "+5  5");
    EXPECT_EQ(format("%ld %lld %qd %zd %jd",
                     {Value::i64(-5), Value::i64(-6), Value::i64(7), Value::i64(8), Value::i64(9)}),
              "-5 -6 7 8 9");
    EXPECT_EQ(
        format("%u %lu %llu", {Value::u32(4000000000u), Value::u64(5), Value::u64(18446744073709551615ull)}),
        "4000000000 5 18446744073709551615");
    // The value's own width wins over the conversion's implied int size.
    EXPECT_EQ(format("%d", {Value::i64(5000000000)}), "5000000000")
        << "a wide value given to %d prints whole";
    EXPECT_EQ(format("%d", {Value::u64(18446744073709551615ull)}), "18446744073709551615");
    // On an integer, the precision sets the minimum number of digits.
    EXPECT_EQ(format("%.3d", {Value(7)}), "007");
}

TEST(TextFormatTest, HexAndOctal) {
    EXPECT_EQ(format("%x", {Value::u8(255)}), "ff");
    EXPECT_EQ(format("%02x", {Value::u8(5)}), "05");
    EXPECT_EQ(format("%02x", {Value::u8(0xc8)}), "c8");
    EXPECT_EQ(format("%04x", {Value::u16(0xabc)}), "0abc");
    EXPECT_EQ(format("%04X", {Value::u16(0xabc)}), "0ABC");
    EXPECT_EQ(format("%#x %#o", {Value(255), Value(8)}), "0xff 010");
    EXPECT_EQ(format("%llx", {Value::u64(0x1122334455667788ull)}), "1122334455667788");
    EXPECT_EQ(format("%x", {Value::i32(-1)}), "ffffffff") << "two's complement of the conversion's width";
    // hh narrows to 8 bits, so -1 becomes ff; h narrows to 16 bits, so -2 becomes fffe.
    EXPECT_EQ(format("%hhx", {Value::i32(-1)}), "ff");
    EXPECT_EQ(format("%hx", {Value::i32(-2)}), "fffe");
    EXPECT_EQ(format("%llx", {Value::i64(-1)}), "ffffffffffffffff");
    EXPECT_EQ(format("%u", {Value::i32(-1)}), "4294967295");
    // %p prints "0x" followed by the value in hex.
    EXPECT_EQ(format("%p", {Value::u64(255)}), "0xff");
}

TEST(TextFormatTest, FloatingPoint) {
    EXPECT_EQ(format("%f", {Value(2.5)}), "2.500000");
    EXPECT_EQ(format("%.1f", {Value(36.66)}), "36.7");
    EXPECT_EQ(format("%.1f", {Value(3)}), "3.0") << "an integer given to %f";
    EXPECT_EQ(format("%.2f%%", {Value(99.5f)}), "99.50%");
    EXPECT_EQ(format("%6.2f|%-8.3e|", {Value(3.14159), Value(12345.678)}), "  3.14|1.235e+04|");
    // %g picks the shorter form, so 1e-10 uses an exponent; %G writes the E in upper case.
    EXPECT_EQ(format("%g %G", {Value(0.0001), Value(1e-10)}), "0.0001 1E-10");
    // 2.25 is exactly representable in binary, and the expected "2.2" is the even-digit result of
    // that exact tie.
    EXPECT_EQ(format("%.1f", {Value("2.25")}), "2.2") << "decimal text is read as a number";
}

TEST(TextFormatTest, StringsAndCharacters) {
    EXPECT_EQ(format("%s", {"abc"}), "abc");
    EXPECT_EQ(format("[%5s][%-5s]", {"abc", "abc"}), "[  abc][abc  ]");
    EXPECT_EQ(format("%.2s", {"abc"}), "ab");
    // ℃ is one code point but three UTF-8 bytes, so counting bytes would give a different result.
    EXPECT_EQ(format("%.1s|%3s", {"℃x", "℃"}), "℃|  ℃") << "precision and width count code points";
    EXPECT_EQ(format("%5@|%-4@|", {"ab", Value(7)}), "   ab|7   |");
    // %c takes a code point from a number, or the first character of a text.
    EXPECT_EQ(format("%c%c%c", {Value(65), Value(0x2103), "xyz"}), "A℃x");
    EXPECT_EQ(format("%s", {Value(42)}), "42") << "a number given to %s shows its description";
}

TEST(TextFormatTest, PercentAndPositionalAndStar) {
    EXPECT_EQ(format("100%% sure"), "100% sure");
    // Positions start at 1, and the same position may be used more than once.
    EXPECT_EQ(format("%2$@ %1$@", {"a", "b"}), "b a");
    EXPECT_EQ(format("%1$@-%1$@", {"x"}), "x-x");
    EXPECT_EQ(format("[%*d]", {Value(5), Value(42)}), "[   42]");
    // A negative width taken by * means left alignment with that width.
    EXPECT_EQ(format("[%*d]", {Value(-5), Value(42)}), "[42   ]");
    // The double 1.005 is stored slightly below 1.005, so two decimals give 1.00.
    EXPECT_EQ(format("[%.*f]", {Value(2), Value(1.005)}), "[1.00]");
    EXPECT_EQ(format("[%.*s]", {Value(-1), "abc"}), "[abc]") << "negative precision means none";
}

TEST(TextFormatTest, MismatchesRenderSomethingSane) {
    EXPECT_EQ(format("%d", {"abc"}), "abc");
    EXPECT_EQ(format("%5d|", {"ab"}), "   ab|");
    EXPECT_EQ(format("%d", {"42"}), "42");
    EXPECT_EQ(format("%f", {"x"}), "x");
    EXPECT_EQ(format("%x", {Value(Array{})}), "[]");
    EXPECT_EQ(format("%@ %@", {"a"}), "a (null)");
    EXPECT_EQ(format("%d and %s"), "(null) and (null)");
    // A double given to %d is truncated toward zero.
    EXPECT_EQ(format("%d", {Value(3.9)}), "3");
    EXPECT_EQ(format("%d", {Value(-3.9)}), "-3");
    // 1e300 is out of range, so it is clamped to the largest 64-bit unsigned value.
    EXPECT_EQ(format("%d", {Value(1e300)}), "18446744073709551615") << "clamped, not undefined";
    EXPECT_EQ(format("%d", {Value(std::nan(""))}), "nan");
    EXPECT_EQ(format("%d", {Value(true)}), "1");
    EXPECT_EQ(format("%@", {Value()}), "(null)");
    EXPECT_EQ(format("only %@", {"one", "two", "three"}), "only one") << "extra arguments are ignored";
    // Position 0 renders "(null)" because positions start at 1.
    EXPECT_EQ(format("%0$@", {"a"}), "(null)") << "position 0 does not exist";
    EXPECT_EQ(format("%9$@", {"a"}), "(null)");
}

TEST(TextFormatTest, UnknownOrCutConversionsAreCopied) {
    EXPECT_EQ(format("%y", {"a"}), "%y");
    EXPECT_EQ(format("50%"), "50%");
    EXPECT_EQ(format("%5"), "%5");
    EXPECT_EQ(format("%-"), "%-");
    // %n is copied as text and never writes to an argument.
    EXPECT_EQ(format("%n", {Value(1)}), "%n") << "%n never writes anything";
    EXPECT_EQ(format("%ll"), "%ll");
    EXPECT_EQ(format(""), "");
}

TEST(TextFormatTest, HugeWidthsAreCapped) {
    // The width is capped, so the output is 1024 characters long.
    EXPECT_EQ(format("%100000000d", {Value(1)}).size(), 1024u);
    // 1026 = "1." plus a precision capped at 1024 fraction digits.
    EXPECT_EQ(format("%.100000000f", {Value(1.0)}).size(), 1026u);
    EXPECT_EQ(format("%*d", {Value::i64(std::numeric_limits<std::int64_t>::max()), Value(1)}).size(), 1024u);
    // Width digits too large for 64 bits are capped the same way.
    EXPECT_EQ(format("%99999999999999999999999d", {Value(1)}).size(), 1024u);
}

TEST(TextFormatTest, EveryConversionSurvivesEveryValueType) {
    const Value values[] = {Value(),
                            Value(true),
                            Value::u8(1),
                            Value::u16(2),
                            Value::u32(3),
                            Value::u64(4),
                            Value::i32(-5),
                            Value::i64(-6),
                            Value(1.5f),
                            Value(-2.5),
                            Value("txt"),
                            Value(Array{Value(1)}),
                            Value(Dictionary{{"a", Value(1)}}),
                            Value(std::nan(""))};
    for (char c : std::string_view("@dDiuUoOxXcCsSfFeEgGaAp")) {
        for (const char* length : {"", "hh", "h", "l", "ll", "q", "L", "z"}) {
            // For example "%-+ #08.3hhx": every flag, width 8 and precision 3, with each length
            // and each letter.
            const std::string fmt = std::string("%-+ #08.3") + length + c;
            for (const Value& v : values) {
                EXPECT_NO_THROW((void)format(fmt, {v})) << fmt;
            }
        }
    }
}

TEST(TextFormatTest, RandomFormatsNeverCrash) {
    // Formats made of the characters of conversion directives, with too few, enough or too many
    // arguments; run under AddressSanitizer this also checks every read stays in bounds.
    constexpr std::string_view kAlphabet = "%%%-+ #0123456789.*$lhqLzjtdiuoxXcCsSfFeEgGaAp@n x";
    // A fixed seed makes the generated formats the same on every run.
    unsigned state = 2024;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        // This keeps 15 bits, 0 to 32767, from the upper half of the state.
        return (state >> 16) & 0x7fff;
    };
    const Value pool[] = {Value(),
                          Value(-1),
                          Value::u64(~0ull),
                          Value(3.5),
                          Value("text"),
                          Value(Array{}),
                          Value(Value::i64(-9223372036854775807LL - 1))};
    for (int i = 0; i < 20000; ++i) {
        std::string fmt;
        // Formats are 0 to 11 characters long and get 0 to 3 arguments.
        const unsigned length = next() % 12;
        for (unsigned k = 0; k < length; ++k) fmt += kAlphabet[next() % kAlphabet.size()];
        std::vector<Value> args;
        const unsigned count = next() % 4;
        for (unsigned k = 0; k < count; ++k) args.push_back(pool[next() % std::size(pool)]);
        const std::string out = format(fmt, std::span<const Value>(args));
        // A format of at most 11 characters holds only a few directives, and capped widths keep
        // each one near 1 KiB, so 16 KiB is a safe bound.
        EXPECT_LE(out.size(), 16u * 1024u) << fmt;
    }
}

}  // namespace
}  // namespace kelvane::text
