/*
 * A printf-style formatter over Value arguments. format copies literal text, turns "%%" into "%",
 * and for every other "%" has parseDirective read position, flags, width, precision, length and
 * conversion letter; resolveStars then takes any "*" numbers from the ArgumentCursor before the
 * directive's own argument is taken. render picks the conversion by letter: numbers go through
 * snprintf with a directive rebuilt from the parsed fields and 64-bit types, while text is cut and
 * padded by code points. An argument that does not fit its conversion is printed with describe, a
 * missing one prints "(null)", and a directive with no known letter is copied as written.
 */
#include "foundation/text/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>

#include <unicode/utf8.h>

#include "foundation/value_json.h"

namespace kelvane::text {

namespace {

// Every width and precision, written as digits or taken through "*", ends up at most 1024.
constexpr int kMaxWidth = 1024;

// One "%..." directive of a format, as parsed.
struct Directive {
    // A position of 0, or one past the last argument, takes no argument and prints "(null)".
    std::optional<std::size_t> position;  // 1-based "%N$"
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    std::optional<int> width;
    std::optional<int> precision;
    enum class Length { None, Char, Short, Long, LongLong, LongDouble, Size } length = Length::None;
    char conversion = 0;
};

// Only string values count as text to parse; any other type gives nothing.
std::optional<std::string> decimalText(const Value& v) {
    if (const auto* s = v.string()) return *s;
    return std::nullopt;
}

// Skips spaces, tabs and one "+", then reads as many digits as it can: "  42abc" gives 42; a
// number beyond int64 makes from_chars fail and gives nothing.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t out = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || ptr == text.data()) return std::nullopt;
    return out;
}

// The same leading rules as parseInteger, for a double: "12.5kg" gives 12.5.
std::optional<double> parseDouble(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double out = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || ptr == text.data()) return std::nullopt;
    return out;
}

std::string shortestDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    // to_chars without a precision writes the shortest text that reads back to the same double:
    // 0.1 gives "0.1".
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("nan");
}

std::string shortestFloat(float f) {
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
    char buf[64];
    // The float overload finds the shortest text for the float itself, so 0.1f prints "0.1" and
    // not the digits of its double widening.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, f);
    return ec == std::errc() ? std::string(buf, ptr) : std::string("nan");
}

// Number of code points (what padding and precision count, so UTF-8 is never cut apart).
std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx): the two bytes of "é" count
    // once.
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Cuts just before the lead byte of code point count + 1: "héllo" with count 2 stops at byte 3 and
// gives "hé". Text with count or fewer code points comes back whole.
std::string_view firstCodePoints(std::string_view s, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == count) return s.substr(0, i);
            ++seen;
        }
    }
    return s;
}

// Text is padded with spaces only, left or right; the zero flag does not apply. Width 5 turns "ab"
// into "   ab".
std::string pad(std::string text, const Directive& directive) {
    if (!directive.width) return text;
    const std::size_t width = static_cast<std::size_t>(*directive.width);
    const std::size_t n = codePoints(text);
    if (n >= width) return text;
    if (directive.left) return text + std::string(width - n, ' ');
    return std::string(width - n, ' ') + text;
}

std::string textConversion(std::string text, const Directive& directive) {
    if (directive.precision)
        text = std::string(firstCodePoints(text, static_cast<std::size_t>(*directive.precision)));
    return pad(std::move(text), directive);
}

std::string appendUtf8(char32_t c) {
    // Surrogates and values above U+10FFFF become U+FFFD before encoding; the literal below is
    // used only if U8_APPEND still reports an error.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    char buf[4];
    std::int32_t i = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buf), i, 4, static_cast<std::uint32_t>(c), error);
    return error ? std::string("\xEF\xBF\xBD") : std::string(buf, static_cast<std::size_t>(i));
}

// printf through the C library with a rebuilt, fully controlled conversion directive.
template <typename T>
std::string cFormat(const Directive& directive, const char* lengthAndConversion, T value) {
    // Every part of the rebuilt directive comes from parsed fields, with widths and precisions
    // already capped, and the length and conversion come from the caller.
    std::string f = "%";
    if (directive.left) f += '-';
    if (directive.plus) f += '+';
    if (directive.space) f += ' ';
    if (directive.alternate) f += '#';
    if (directive.zero) f += '0';
    if (directive.width) f += std::to_string(*directive.width);
    if (directive.precision) f += "." + std::to_string(*directive.precision);
    f += lengthAndConversion;
    char small[128];
    // snprintf returns the length the whole text needs; up to 127 characters fit the stack buffer,
    // and anything longer (width 1024, say) is written again into a string of exactly that size
    // plus its terminator.
    const int n = std::snprintf(small, sizeof small, f.c_str(), value);
    // A negative return is an encoding or format failure and gives empty output.
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), value);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

enum class IntKind { NotANumber, Signed, Unsigned };
struct IntValue {
    IntKind kind = IntKind::NotANumber;
    std::int64_t s = 0;
    std::uint64_t u = 0;
};

// Checked in this order: unsigned 64-bit values keep their full range; other integers and bools
// become signed through toInt64; floating values are truncated toward zero, so 3.9 gives 3 and
// -2.5 gives -2; strings are parsed as decimal integers. NaN, and anything unparsable, is
// NotANumber.
IntValue integerOf(const Value& v) {
    IntValue out;
    if (const auto* u = v.get<std::uint64_t>()) {
        out.kind = IntKind::Unsigned;
        out.u = *u;
        return out;
    }
    if (v.isInteger() || v.isBool()) {
        out.kind = IntKind::Signed;
        out.s = v.toInt64();
        return out;
    }
    if (v.type() == Value::Type::Float || v.type() == Value::Type::Double) {
        const double d = v.toDouble();
        if (std::isnan(d)) return out;
        out.kind = IntKind::Signed;
        // At or above 2^63 a double no longer fits int64, so it becomes unsigned and saturates at
        // the largest uint64; at or below -2^63 it saturates at the smallest int64.
        if (d >= 9223372036854775807.0) {
            out.kind = IntKind::Unsigned;
            out.u = d >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                : static_cast<std::uint64_t>(d);
        } else if (d <= -9223372036854775808.0) {
            out.s = std::numeric_limits<std::int64_t>::min();
        } else {
            out.s = static_cast<std::int64_t>(d);
        }
        return out;
    }
    if (auto text = decimalText(v)) {
        if (auto parsed = parseInteger(*text)) {
            out.kind = IntKind::Signed;
            out.s = *parsed;
        }
    }
    return out;
}

std::optional<double> doubleOf(const Value& v) {
    if (v.isNumber()) {
        if (const auto* u = v.get<std::uint64_t>()) return static_cast<double>(*u);
        return v.toDouble();
    }
    if (auto text = decimalText(v)) return parseDouble(*text);
    return std::nullopt;
}

// No length modifier means C's int, 32 bits; every length from l upward (ll, q, L, z, t, j) means
// 64.
int lengthBits(Directive::Length length) {
    switch (length) {
        case Directive::Length::Char:
            return 8;
        case Directive::Length::Short:
            return 16;
        case Directive::Length::None:
            return 32;
        default:
            return 64;
    }
}

std::string integerConversion(const Directive& directive, const Value& arg) {
    const IntValue n = integerOf(arg);
    if (n.kind == IntKind::NotANumber) return textConversion(describe(arg), directive);
    const char c = directive.conversion;
    // Signed decimal always prints through %lld, so length modifiers do not narrow it: %hhd with
    // 300 prints 300.
    if (c == 'd' || c == 'i' || c == 'D') {
        if (n.kind == IntKind::Unsigned) {
            // Values above int64's range print through %llu, where "+" has no meaning, so the sign
            // is added by hand when the directive asked for it.
            Directive unsignedDirective = directive;
            unsignedDirective.plus = false;  // "+" does not apply to %llu; keep it visible anyway
            std::string out = cFormat(unsignedDirective, "llu", static_cast<unsigned long long>(n.u));
            return directive.plus ? "+" + out : out;
        }
        return cFormat(directive, "lld", static_cast<long long>(n.s));
    }
    std::uint64_t bits = n.kind == IntKind::Unsigned ? n.u : static_cast<std::uint64_t>(n.s);
    // A negative value under an unsigned conversion keeps only as many low bits as its length: -1
    // gives "ffffffff" with %x, "ff" with %hhx and sixteen f's with %llx.
    if (n.kind == IntKind::Signed && n.s < 0) {
        const int width = lengthBits(directive.length);
        if (width < 64) bits &= (std::uint64_t{1} << width) - 1;
    }
    // u and U keep the default %llu; o and O, and x and X, pick their own letters.
    const char* conv = "llu";
    if (c == 'x') conv = "llx";
    if (c == 'X') conv = "llX";
    if (c == 'o' || c == 'O') conv = "llo";
    return cFormat(directive, conv, static_cast<unsigned long long>(bits));
}

std::string floatingConversion(const Directive& directive, const Value& arg) {
    const auto d = doubleOf(arg);
    if (!d) return textConversion(describe(arg), directive);
    // The conversion letter goes to snprintf alone, with no length modifier, since the value is
    // always passed as a double.
    const char conv[2] = {directive.conversion, '\0'};
    return cFormat(directive, conv, *d);
}

std::string characterConversion(const Directive& directive, const Value& arg) {
    // A string gives its first code point; a number is a code point: 233 gives "é", 0 gives empty
    // text padded to width, and anything above U+10FFFF gives U+FFFD.
    if (const auto* s = arg.string()) return textConversion(std::string(firstCodePoints(*s, 1)), directive);
    const IntValue n = integerOf(arg);
    if (n.kind == IntKind::NotANumber) return textConversion(describe(arg), directive);
    const std::uint64_t code = n.kind == IntKind::Unsigned ? n.u : static_cast<std::uint64_t>(n.s);
    if (code == 0) return pad(std::string(), directive);
    return pad(appendUtf8(code > 0x10FFFF ? 0xFFFD : static_cast<char32_t>(code)), directive);
}

std::string pointerConversion(const Directive& directive, const Value& arg) {
    const IntValue n = integerOf(arg);
    if (n.kind == IntKind::NotANumber) return textConversion(describe(arg), directive);
    const std::uint64_t bits = n.kind == IntKind::Unsigned ? n.u : static_cast<std::uint64_t>(n.s);
    Directive hex = directive;
    hex.alternate = false;
    // The hexadecimal digits come from a directive with no flags, width or precision; "0x" is
    // added here and the width pads the whole: 255 gives "0xff".
    return pad("0x" + cFormat(Directive{}, "llx", static_cast<unsigned long long>(bits)), hex);
}

std::string render(const Directive& directive, const Value* arg) {
    // A missing argument still obeys precision and width, so %5s with none gives "(null)"
    // unchanged, since it is 6 code points.
    if (!arg) return textConversion("(null)", directive);
    switch (directive.conversion) {
        case '@':
            return textConversion(describe(*arg), directive);
        case 's':
        case 'S':
            // A string argument prints as is; any other value prints through describe.
            return textConversion(arg->isString() ? *arg->string() : describe(*arg), directive);
        case 'c':
        case 'C':
            return characterConversion(directive, *arg);
        case 'd':
        case 'i':
        case 'D':
        case 'u':
        case 'U':
        case 'o':
        case 'O':
        case 'x':
        case 'X':
            return integerConversion(directive, *arg);
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return floatingConversion(directive, *arg);
        case 'p':
            return pointerConversion(directive, *arg);
        default:
            return {};
    }
}

bool isConversion(char c) {
    // "n" is not in the set, so "%n" is copied as text like any unknown directive.
    static constexpr std::string_view kConversions = "@dDiuUoOxXcCsSfFeEgGaAp";
    return kConversions.find(c) != std::string_view::npos;
}

// Reads digits at fmt[i...]; nullopt when there are none.
std::optional<std::size_t> readNumber(std::string_view fmt, std::size_t& i) {
    const std::size_t start = i;
    std::size_t value = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        // Digits saturate at 1,000,000 so a long run cannot overflow; callers cap further to 1024.
        value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(fmt[i] - '0'), 1'000'000);
        ++i;
    }
    if (i == start) return std::nullopt;
    return value;
}

// Where a "*" width or precision takes its number from: "*N$" names the argument, a bare "*"
// takes the next one.
struct StarArgument {
    std::optional<std::size_t> position;
};

// A directive as written, before any argument is taken: what `format` resolves and renders.
struct ParsedDirective {
    Directive directive;
    std::optional<StarArgument> widthFrom, precisionFrom;
    std::size_t end = 0;  // just past the directive
    bool known = false;   // false: copy the text as written, the conversion is not one we know
};

// "N$" at fmt[i...]: the argument's 1-based position; i is left alone when there is none.
std::optional<std::size_t> readPosition(std::string_view fmt, std::size_t& i) {
    // "%2$d" gives 2 and moves past "$"; "%12d" has no "$", so i stays put and the same digits are
    // read again as the width.
    std::size_t k = i;
    auto n = readNumber(fmt, k);
    if (!n || k >= fmt.size() || fmt[k] != '$') return std::nullopt;
    i = k + 1;
    return n;
}

// Flags may come in any order and may repeat; reading stops at the first character that is not
// one.
void readFlags(std::string_view fmt, std::size_t& i, Directive& d) {
    for (; i < fmt.size(); ++i) {
        switch (fmt[i]) {
            case '-':
                d.left = true;
                break;
            case '+':
                d.plus = true;
                break;
            case ' ':
                d.space = true;
                break;
            case '#':
                d.alternate = true;
                break;
            case '0':
                d.zero = true;
                break;
            case '\'':
                break;  // thousands grouping: ignored, output stays locale-free
            default:
                return;
        }
    }
}

// A width or precision: "*", "*N$", or digits (capped, so a format cannot ask for gigabytes).
std::optional<StarArgument> readStar(std::string_view fmt, std::size_t& i) {
    // A "*" with no "N$" after it leaves position empty, meaning the next argument in sequence.
    if (i >= fmt.size() || fmt[i] != '*') return std::nullopt;
    ++i;
    return StarArgument{readPosition(fmt, i)};
}

int cappedNumber(std::size_t n) {
    return static_cast<int>(std::min<std::size_t>(n, kMaxWidth));
}

// hh gives Char and h Short, ll and q give LongLong, l Long, L LongDouble, and z, t and j Size;
// only lengthBits reads the result.
Directive::Length readLength(std::string_view fmt, std::size_t& i) {
    auto next = [&](char c) { return i < fmt.size() && fmt[i] == c ? (++i, true) : false; };
    if (next('h')) return next('h') ? Directive::Length::Char : Directive::Length::Short;
    if (next('l')) return next('l') ? Directive::Length::LongLong : Directive::Length::Long;
    if (next('q')) return Directive::Length::LongLong;
    if (next('L')) return Directive::Length::LongDouble;
    if (next('z') || next('t') || next('j')) return Directive::Length::Size;
    return Directive::Length::None;
}

// Parses the directive whose "%" is at fmt[percent] (not "%%").
ParsedDirective parseDirective(std::string_view fmt, std::size_t percent) {
    ParsedDirective parsed;
    Directive& d = parsed.directive;
    std::size_t i = percent + 1;
    d.position = readPosition(fmt, i);
    readFlags(fmt, i, d);
    parsed.widthFrom = readStar(fmt, i);
    if (!parsed.widthFrom) {
        if (auto w = readNumber(fmt, i)) d.width = cappedNumber(*w);
    }
    if (i < fmt.size() && fmt[i] == '.') {
        ++i;
        parsed.precisionFrom = readStar(fmt, i);
        // A "." without digits means precision 0, as in C: "%.s" prints nothing.
        if (!parsed.precisionFrom) d.precision = cappedNumber(readNumber(fmt, i).value_or(0));
    }
    d.length = readLength(fmt, i);
    // end lies one past the character examined, or at the end of fmt: "%y" is copied as "%y", and
    // a lone "%" at the very end is copied as "%".
    parsed.known = i < fmt.size() && isConversion(fmt[i]);
    parsed.end = std::min(i + 1, fmt.size());
    if (!parsed.known) return parsed;
    d.conversion = fmt[i];
    // Forcing Long makes lengthBits give 64, so -1 under %O prints all 64 bits in octal.
    if (d.conversion == 'D' || d.conversion == 'U' || d.conversion == 'O')
        d.length = Directive::Length::Long;  // the old uppercase forms are long conversions
    return parsed;
}

// The arguments in the order directives take them: sequentially, or by "N$" position.
class ArgumentCursor {
  public:
    explicit ArgumentCursor(std::span<const Value> args) : args_(args) {}

    // A positional take leaves next_ alone, so "%2$s %s" prints the second argument and then the
    // first.
    const Value* take(std::optional<std::size_t> position) {
        std::size_t index = 0;
        if (position) {
            if (*position == 0) return nullptr;
            index = *position - 1;
        } else {
            index = next_++;
        }
        return index < args_.size() ? &args_[index] : nullptr;
    }

  private:
    std::span<const Value> args_;
    std::size_t next_ = 0;
};

// The number a "*" stands for, clamped to the widths we allow; not a number counts as 0.
int starNumber(const Value* v) {
    // A number above int64's range counts as the cap, others are clamped to -1024...1024, and a
    // missing or non-numeric argument counts as 0.
    const IntValue n = v ? integerOf(*v) : IntValue{};
    if (n.kind == IntKind::Unsigned) return kMaxWidth;
    return n.kind == IntKind::Signed ? static_cast<int>(std::clamp<std::int64_t>(n.s, -kMaxWidth, kMaxWidth))
                                     : 0;
}

// Takes the "*" arguments, width first, as C does.
void resolveStars(ParsedDirective& parsed, ArgumentCursor& args) {
    // Width is taken before precision, and both before the directive's own argument: "%*.*f" with
    // 8, 2, 3.14159 uses width 8 and precision 2.
    Directive& d = parsed.directive;
    if (parsed.widthFrom) {
        int w = starNumber(args.take(parsed.widthFrom->position));
        if (w < 0) {
            d.left = true;  // a negative width asks for left alignment
            w = -w;
        }
        d.width = w;
    }
    if (parsed.precisionFrom) {
        const int p = starNumber(args.take(parsed.precisionFrom->position));
        if (p >= 0) d.precision = p;  // a negative precision counts as none, as in C
    }
}

}  // namespace

std::string describe(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null:
            return "(null)";
        case Value::Type::Bool:
            // A bool prints as "1" or "0", as %d would print it in C.
            return *value.get<bool>() ? "1" : "0";
        case Value::Type::U64:
            return std::to_string(*value.get<std::uint64_t>());
        case Value::Type::U8:
        case Value::Type::U16:
        case Value::Type::U32:
        case Value::Type::I32:
        case Value::Type::I64:
            return std::to_string(value.toInt64());
        case Value::Type::Float:
            return shortestFloat(*value.get<float>());
        case Value::Type::Double:
            return shortestDouble(*value.get<double>());
        case Value::Type::String:
            return *value.string();
        case Value::Type::Array:
        case Value::Type::Dictionary:
            return toJsonText(value, -1);
    }
    // Reached only for a type value outside the listed enumerators.
    return "(null)";
}

std::string format(std::string_view fmt, std::initializer_list<Value> args) {
    // The list lives until format returns, so the span over it stays valid for the whole call.
    return format(fmt, std::span<const Value>(args.begin(), args.size()));
}

std::string format(std::string_view fmt, std::span<const Value> args) {
    std::string out;
    // Reserves the format's length plus 16 bytes per argument, a guess; the string grows past it
    // as needed.
    out.reserve(fmt.size() + 16 * args.size());
    ArgumentCursor cursor(args);
    std::size_t i = 0;
    while (i < fmt.size()) {
        const std::size_t percent = fmt.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(fmt.substr(i));
            break;
        }
        out.append(fmt.substr(i, percent - i));
        // "%%" becomes one "%" and takes no argument.
        if (percent + 1 < fmt.size() && fmt[percent + 1] == '%') {
            out += '%';
            i = percent + 2;
            continue;
        }
        ParsedDirective parsed = parseDirective(fmt, percent);
        // Stars are resolved even for unknown directives, so "%*y" still consumes an argument
        // while its text is copied as written.
        resolveStars(parsed, cursor);
        if (parsed.known)
            out += render(parsed.directive, cursor.take(parsed.directive.position));
        else
            out.append(fmt.substr(percent, parsed.end - percent));
        // Scanning resumes just past the directive, whether it was rendered or copied.
        i = parsed.end;
    }
    return out;
}

}  // namespace kelvane::text
