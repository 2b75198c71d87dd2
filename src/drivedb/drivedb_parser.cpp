#include "drivedb/drivedb_parser.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <unicode/utf8.h>

#include "drivedb/drivedb_tables.h"
#include "foundation/text/format.h"
#include "foundation/text/occurrences.h"
#include "foundation/text/regex.h"
#include "foundation/text/trim.h"

namespace kelvane::drivedb {

namespace {

using text::components;
using text::replaceOccurrences;
using text::trimWhitespaceAndNewlines;

constexpr std::string_view kVersionMarker = "VERSION:";
constexpr std::string_view kVersionPattern =
    R"(VERSION: (\d{1,2}\.\d{1,2}) \$Id: drivedb.h (\d{1,5}) (\d{4}-\d{2}-\d{2}))";
constexpr std::string_view kEntrySeparator = "},\n";
constexpr std::string_view kFieldSeparator = "\",";
constexpr std::string_view kLiteralJoint = "\"\n\"";  // a field continued in the next literal
constexpr std::string_view kFieldTrimSet = "\"{ \n";  // double quote, "{", space, line feed

// The firmware-bug description of a "-F" value that the table does not have. The entry still
// records the value; its description says that it is not known here instead of formatting an
// absent value.
constexpr std::string_view kUnknownFirmwareBugDescription = "No description known for this firmware bug fix";

// "datebuild" when "date" or "build" is absent: an absent part is shown as "-", the usual
// placeholder for a missing text, e.g. "- (Revision -)".
constexpr std::string_view kAbsentVersionPart = "-";

const text::Regex& versionRegex() {
    static const text::Regex regex(kVersionPattern, text::RegexOption::CaseInsensitive);
    return regex;
}

const text::CharacterSet& fieldTrimSet() {
    static const text::CharacterSet set = text::CharacterSet::of(kFieldTrimSet);
    return set;
}

// Every backslash-"n" escape removed (dropped, not translated). Done escape by escape, so a
// doubled backslash followed by "n" (a literal backslash, then the letter n) keeps both: with
// the C-literal decoding of the fields (decodeStringEscapes) that is the only reading that agrees.
std::string removeNewlineEscapes(std::string_view line) {
    if (line.find('\\') == std::string_view::npos) return std::string(line);
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            if (line[i + 1] == 'n') {
                ++i;
                continue;
            }
            out += line[i];
            out += line[++i];  // keep the escaped character too: "\\" stays a pair
            continue;
        }
        out += line[i];
    }
    return out;
}

// Trim with the field trim set. A double quote at the end that the text escapes ("2.5\"" as
// the last characters of a field) belongs to the text and stays: the fields are decoded as C
// literals, and trimming it would leave a lone backslash to decode.
std::string_view trimField(std::string_view piece) {
    std::string_view s = text::trimStart(piece, fieldTrimSet());
    std::size_t end = s.size();
    while (end > 0 && fieldTrimSet().contains(static_cast<unsigned char>(s[end - 1]))) {
        if (s[end - 1] == '"') {
            std::size_t backslashes = 0;
            while (backslashes < end - 1 && s[end - 2 - backslashes] == '\\') ++backslashes;
            if (backslashes % 2 == 1) break;
        }
        --end;
    }
    return s.substr(0, end);
}

// Line clean-up, producing the text that is split into entries (lines joined by line feeds).
std::string cleanLines(const std::vector<std::string_view>& lines, std::size_t first) {
    std::string joined;
    bool inBlockComment = false;
    bool firstLine = true;
    for (std::size_t i = first; i < lines.size(); ++i) {
        std::string line = removeNewlineEscapes(trimWhitespaceAndNewlines(lines[i]));

        // A block comment is removed whole. Removing only the lines that begin with "/*" or
        // "*/" would keep the lines between them; those lines (" * a non-standard manner ...")
        // would then become part of the next field, and six old Western Digital entries would
        // lose their model pattern that way. So from a line that begins with "/*" every line
        // up to and including the one that contains the closing "*/" goes. (Only a "/*" at the
        // beginning of a line opens a comment: a "/*" inside a line may be part of a pattern.)
        if (inBlockComment) {
            if (line.find("*/") != std::string::npos) inBlockComment = false;
            continue;
        }
        if (line.starts_with("/*")) {
            inBlockComment = line.find("*/", 2) == std::string::npos;
            continue;
        }
        // A line that begins with "*/" or "//" goes. Removing this line alone is enough: an
        // equal line begins the same way and is removed when its turn comes.
        if (line.starts_with("*/") || line.starts_with("//")) continue;

        // A trailing "//" comment is cut, unless the first "//" is that of a "://".
        const std::size_t comment = line.find("//");
        if (comment != std::string::npos) {
            const std::size_t url = line.find("://");
            if (url == std::string::npos || comment < url) {
                line = std::string(trimWhitespaceAndNewlines(std::string_view(line).substr(0, comment)));
            }
        }
        if (!firstLine) joined += '\n';
        joined += line;
        firstLine = false;
    }
    return joined;
}

void applyFirmwareBug(DriveEntry& entry, std::string_view argument) {
    entry.firmwareBug = std::string(argument);
    const auto description = firmwareBugDescription(argument);
    entry.firmwareBugDescription = text::format(
        "%@:\n%@", {Value(argument), Value(description.value_or(kUnknownFirmwareBugDescription))});
}

// One "-v" preset.
void applyAttributePreset(DriveEntry& entry, std::string_view argument) {
    const std::vector<std::string_view> parts = components(argument, ",");
    AttributePreset preset;
    if (parts.size() < 2) {
        // A preset without a comma (only an attribute number) has no format to give. smartctl
        // refuses such a "-v" option; here it is skipped, so the default entry's preset (or the
        // consumer's default) applies to that attribute.
        return;
    }
    preset.id = std::string(parts[0]);
    if (parts.size() == 2) {
        preset.fmt = std::string(parts[1]);
        const std::string shorthandKey = parts[1] == "increasing" ? "increasing_" + preset.id : preset.fmt;
        if (const auto row = shorthandFormat(shorthandKey)) {
            preset.fmt = std::string(row->fmt);
            preset.name = std::string(row->name);
        }
    } else {
        // Parts after the third (a drive-type restriction such as "HDD") are ignored.
        preset.fmt = std::string(parts[1]);
        std::string name(parts[2]);
        for (char& c : name) {
            if (c == '_') c = ' ';
        }
        preset.name = std::move(name);
    }
    if (preset.name) preset.name = expandAttributeName(*preset.name);
    entry.attribDict.insert_or_assign(preset.id, preset);
    entry.attributes.push_back(std::move(preset));
}

// The presets field.
void applyPresets(DriveEntry& entry, std::string_view presetsPiece) {
    const std::string marked =
        replaceOccurrences(replaceOccurrences(presetsPiece, "-v ", "!-v "), "-F ", "!-F ");
    for (std::string_view piece : components(marked, "!-")) {
        if (piece.empty()) continue;
        const char kind = piece.front();
        if (kind != 'v' && kind != 'F') continue;  // the text before the first preset, or a quote
        // The presets are C literals too: decode the literal's escapes in the argument.
        const std::string argument = decodeStringEscapes(trimField(piece.substr(1)));
        if (kind == 'v') {
            applyAttributePreset(entry, argument);
        } else {
            applyFirmwareBug(entry, argument);
        }
    }
}

// One entry candidate; nullopt when it is skipped.
std::optional<DriveEntry> parseCandidate(std::string_view candidate) {
    // An empty candidate (text ending with the separator) has no first character; it is
    // skipped like any candidate that does not begin with "{".
    if (candidate.empty() || candidate.front() != '{') return std::nullopt;
    const std::vector<std::string_view> pieces = components(candidate, kFieldSeparator);
    if (pieces.size() != 5) return std::nullopt;

    // The fields of drivedb.h are C string literals, so their escapes are decoded in every
    // field, after the literals of a field are joined. Unescaping only "\"" in the warning
    // would leave every "\\." of a pattern doubled: ICU then reads a literal backslash
    // followed by any character, so the Phison SSD patterns (firmware "S[89AB]FM[0-9][0-9]\\.[0-9]")
    // would never match, and "2.5\"" in a family would be shown with its backslash.
    DriveEntry entry;
    entry.model = decodeStringEscapes(replaceOccurrences(trimField(pieces[1]), kLiteralJoint, ""));
    entry.firmware = decodeStringEscapes(replaceOccurrences(trimField(pieces[2]), kLiteralJoint, ""));
    if (entry.firmware.empty()) {
        entry.firmware = ".";
        entry.firmwareFieldEmpty = true;
    }
    entry.warning.text = decodeStringEscapes(replaceOccurrences(trimField(pieces[3]), kLiteralJoint, "\n"));
    entry.modelFamily = decodeStringEscapes(trimField(pieces[0]));
    if (entry.modelFamily.empty()) entry.modelFamily = entry.model;
    applyPresets(entry, pieces[4]);
    return entry;
}

void readVersion(std::string_view versionLine, DriveDBContents& out) {
    if (const auto match = versionRegex().firstMatch(versionLine)) {
        out.line = match->text;
        out.version = match->group(1);
        out.build = match->group(2);
        out.date = match->group(3);
    }
    out.datebuild =
        text::format("%@ (Revision %@)", {Value(out.date.value_or(std::string(kAbsentVersionPart))),
                                          Value(out.build.value_or(std::string(kAbsentVersionPart)))});
}

static_assert(kMaxDatabaseFileSize < (1u << 30), "UTF-8 validation walks with 32-bit offsets");

}  // namespace

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string decodeStringEscapes(std::string_view field) {
    if (field.find('\\') == std::string_view::npos) return std::string(field);
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char next = field[i + 1];
            if (next == '\\' || next == '"' || next == '\'' || next == '?') {
                out += next;
                ++i;
                continue;
            }
            out += field[i];
            out += next;  // an escape left as written; its second character is not re-read
            ++i;
            continue;
        }
        out += field[i];
    }
    return out;
}

Dictionary DriveDBContents::toDictionary() const {
    Dictionary d;
    if (!readable()) return d;
    if (line) d.emplace(key::kLine, Value(*line));
    if (version) d.emplace(key::kVersion, Value(*version));
    if (build) d.emplace(key::kBuild, Value(*build));
    if (date) d.emplace(key::kDate, Value(*date));
    d.emplace(key::kDateBuild, Value(datebuild));
    Array list;
    list.reserve(drives.size());
    for (const auto& entry : drives) list.emplace_back(entry.toDictionary());
    d.emplace(key::kDrives, Value(std::move(list)));
    return d;
}

DriveDBContents parseDriveDBText(std::string_view text) {
    DriveDBContents out;

    const std::vector<std::string_view> lines = components(text, "\n");

    // The version pseudo-entry is the version line and the four lines after it.
    std::size_t versionIndex = 0;
    while (versionIndex < lines.size() &&
           lines[versionIndex].find(kVersionMarker) == std::string_view::npos) {
        ++versionIndex;
    }
    // A text without a "VERSION:" line, or one that ends within the version pseudo-entry, is
    // not a drive database (an error page, a cut-off download). It is treated as an unreadable
    // file: false, and a database without "drives". Going on would remove every line and
    // accept an empty list, which would make a broken download count as a success.
    if (versionIndex == lines.size()) {
        out.problem = LoadProblem::NoVersionEntry;
        out.problemDetail = "no line contains \"VERSION:\"";
        return out;
    }
    if (lines.size() - versionIndex < 5) {
        out.problem = LoadProblem::TruncatedVersionEntry;
        out.problemDetail =
            "the text ends within the version entry (fewer than four lines after \"VERSION:\")";
        return out;
    }
    out.problem = LoadProblem::None;

    readVersion(lines[versionIndex], out);

    // The lines after the version entry, cleaned, split into entry candidates.
    const std::string cleaned = cleanLines(lines, versionIndex + 5);
    std::vector<std::string_view> candidates =
        components(trimWhitespaceAndNewlines(cleaned), kEntrySeparator);

    // Removing block comments whole has a consequence at the end of the file: drivedb.h closes
    // its array inside a block comment ("/*", "}; // builtin_knowndrives[]", " */"). With that
    // comment removed whole, the last entry is no longer followed by "},\n", so its closing
    // brace is taken off here, as the separator takes it off every other entry.
    if (!candidates.empty()) {
        std::string_view& last = candidates.back();
        last = trimWhitespaceAndNewlines(last);
        if (last.ends_with("},")) {
            last.remove_suffix(2);
        } else if (last.ends_with("}")) {
            last.remove_suffix(1);
        }
    }

    for (std::string_view candidate : candidates) {
        if (auto entry = parseCandidate(trimWhitespaceAndNewlines(candidate)))
            out.drives.push_back(std::move(*entry));
    }
    return out;
}

DriveDBContents readDriveDBFile(const std::filesystem::path& path) {
    DriveDBContents out;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        out.problem = LoadProblem::Unreadable;
        out.problemDetail =
            "cannot read it: " + (ec ? ec.message() : std::string("No such file or directory"));
        return out;
    }
    if (!std::filesystem::is_regular_file(status)) {
        out.problem = LoadProblem::Unreadable;
        out.problemDetail = "not a regular file";
        return out;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out.problem = LoadProblem::Unreadable;
        out.problemDetail = std::string("cannot open it: ") + std::strerror(errno);
        return out;
    }
    std::string text;
    char buffer[64 * 1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxDatabaseFileSize) {
            out.problem = LoadProblem::TooLarge;
            out.problemDetail = "larger than " + std::to_string(kMaxDatabaseFileSize) + " bytes";
            return out;
        }
    }
    if (in.bad()) {
        out.problem = LoadProblem::Unreadable;
        out.problemDetail = "error while reading it";
        return out;
    }
    return parseDriveDBBytes(text);
}

DriveDBContents parseDriveDBBytes(std::string_view bytes) {
    DriveDBContents out;
    if (bytes.size() > kMaxDatabaseFileSize) {
        out.problem = LoadProblem::TooLarge;
        out.problemDetail = "larger than " + std::to_string(kMaxDatabaseFileSize) + " bytes";
        return out;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);  // a byte-order mark is not text
    if (!isValidUtf8(bytes)) {
        out.problem = LoadProblem::NotUtf8;
        out.problemDetail = "not UTF-8 text";
        return out;
    }
    return parseDriveDBText(bytes);
}

}  // namespace kelvane::drivedb
