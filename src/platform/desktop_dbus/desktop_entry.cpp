/*
 * Reads freedesktop desktop entry files and turns their Exec line into an argument list.
 * applicationFolders builds the search order from the XDG environment, and findDesktopEntry takes
 * the first folder that holds the file. readDesktopEntry keeps the Name, Icon, Exec,
 * DBusActivatable and Hidden keys of the main group with string escapes resolved, and
 * execArguments then splits Exec by quoting and field codes. The readers return nothing, with a
 * reason in their why argument, rather than throwing.
 */
#include "platform/desktop_dbus/desktop_entry.h"

#include <cstdlib>
#include <fstream>

namespace kelvane::platform::desktop_dbus {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMainGroup = "[Desktop Entry]";
// Files over 1 MiB are refused before they are opened.
constexpr std::size_t kLargestEntry = 1u << 20;  // entries are a few kilobytes

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one read the same.
    return value ? value : "";
}

// Empty pieces are dropped: "a::b:" gives "a" and "b". After "b", start is 5, which equals the
// size; the search gives end 5, which adds nothing, and start 6 ends the loop.
std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The escapes of a string value: \s \n \t \r \\ (anything else stays as written).
std::string unescapedValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A lone backslash at the very end is kept as written.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // An unknown escape such as \x keeps both characters.
                out += '\\', out += value[i];
        }
    }
    return out;
}

// Keys match exactly, so localized keys such as "Name[fr]" are ignored, and a repeated key
// overwrites the earlier value. Only the exact text "true" sets a flag.
void setKey(DesktopEntry& entry, std::string_view key, const std::string& value) {
    if (key == "Name")
        entry.name = value;
    else if (key == "Icon")
        entry.icon = value;
    else if (key == "Exec")
        entry.exec = value;
    else if (key == "DBusActivatable")
        entry.dbusActivatable = value == "true";
    else if (key == "Hidden")
        entry.hidden = value == "true";
}

// What a field code outside quotes stands for; false for one that is not defined.
bool expandFieldCode(char code, const DesktopEntry& entry, std::string& word,
                     std::vector<std::string>& words) {
    // %c and %k add to the word being built, so "--name=%c" stays one argument. %i adds two
    // separate arguments, or none when Icon is empty.
    switch (code) {
        case '%':
            word += '%';
            return true;
        case 'c':
            word += entry.name;
            return true;
        case 'k':
            word += entry.file.string();
            return true;
        case 'i':
            if (!entry.icon.empty()) words.insert(words.end(), {"--icon", entry.icon});
            return true;
        case 'f':
        case 'F':
        case 'u':
        case 'U':  // no files or URLs are passed
        case 'd':
        case 'D':
        case 'n':
        case 'N':
        case 'v':
        case 'm':  // deprecated
            // These codes are accepted and stand for nothing.
            return true;
        default:
            // Any other character after % fails the whole Exec line.
            return false;
    }
}

// Inside double quotes a backslash escapes " ` $ and itself.
bool readQuoted(std::string_view exec, std::size_t& i, std::string& word, std::string& why) {
    // i enters on the opening quote. On success it is left on the closing quote, so the caller's
    // ++i steps past it.
    for (++i; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '"') return true;
        if (c == '\\') {
            // A backslash just before the end of the line counts as an unterminated quote.
            if (i + 1 == exec.size()) break;
            const char next = exec[++i];
            // Other escapes keep the backslash: "a\b" inside quotes stays a\b.
            if (next != '"' && next != '`' && next != '$' && next != '\\') word += '\\';
            word += next;
            continue;
        }
        word += c;
    }
    why = "the Exec line has an unterminated quote";
    return false;
}

}  // namespace

std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> folders;
    auto home = environment("XDG_DATA_HOME");
    // With neither XDG_DATA_HOME nor HOME set, there is no user folder at all.
    if (home.empty() && !environment("HOME").empty()) home = environment("HOME") + "/.local/share";
    if (!home.empty()) folders.push_back(fs::path(home) / "applications");
    auto dirs = environment("XDG_DATA_DIRS");
    // The default applies when the variable is unset or empty.
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    for (const auto& dir : splitOn(dirs, ':')) folders.push_back(fs::path(dir) / "applications");
    return folders;
}

std::optional<fs::path> findDesktopEntry(std::string_view desktopId, const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        std::error_code ec;
        const auto file = folder / desktopId;
        // Errors count as not found. The first folder wins, so an entry in the user's folder hides
        // a system one of the same name.
        if (fs::is_regular_file(file, ec)) return file;
    }
    return std::nullopt;
}

std::optional<DesktopEntry> readDesktopEntry(const fs::path& file, std::string& why) {
    std::error_code ec;
    // The size is asked for only when the file is a regular file. On failure the size call returns
    // the largest uintmax_t value, which exceeds the limit, so that case is refused too.
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kLargestEntry) {
        why = file.string() + " is not a desktop entry file";
        return std::nullopt;
    }
    std::ifstream in(file);
    if (!in) {
        why = "cannot read " + file.string();
        return std::nullopt;
    }
    DesktopEntry entry;
    entry.file = file;
    bool inMain = false, sawMain = false;
    for (std::string line; std::getline(in, line);) {
        const auto text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            // Only the exact main group header turns reading on, and any other group turns it off,
            // so keys under a "[Desktop Action ...]" group are ignored. sawMain stays true once it
            // is set.
            inMain = text == kMainGroup;
            sawMain = sawMain || inMain;
            continue;
        }
        const auto equals = text.find('=');
        // Lines outside the main group, and lines with no "=", are skipped.
        if (!inMain || equals == std::string_view::npos) continue;
        // The key and the value are each trimmed around the "=" before the value's escapes are
        // resolved.
        setKey(entry, trimmed(text.substr(0, equals)), unescapedValue(trimmed(text.substr(equals + 1))));
    }
    if (!sawMain) {
        why = file.string() + " has no [Desktop Entry] group";
        return std::nullopt;
    }
    return entry;
}

std::optional<std::vector<std::string>> execArguments(const DesktopEntry& entry, std::string& why) {
    std::vector<std::string> words;
    std::string word;
    // A word is kept when it has text or quotes ("" is an empty argument); a field code that
    // stands for nothing ("%U" alone) leaves no argument behind.
    bool keep = false;
    const auto endWord = [&] {
        if (keep || !word.empty()) words.push_back(std::move(word));
        word.clear();
        keep = false;
    };
    const std::string_view exec = entry.exec;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // A run of blanks ends each word in turn, but the empty ones have keep unset and are
        // dropped.
        if (c == ' ' || c == '\t') {
            endWord();
        } else if (c == '"') {
            if (!readQuoted(exec, i, word, why)) return std::nullopt;
            // keep makes "" produce an empty argument even though no text was added.
            keep = true;
        } else if (c == '%') {
            // A % at the end of the line has no code after it and fails the same way.
            if (i + 1 == exec.size() || !expandFieldCode(exec[++i], entry, word, words)) {
                why = "the Exec line has an unknown field code";
                return std::nullopt;
            }
        } else {
            word += c;
        }
    }
    endWord();
    // For example, `prog "a b" %U` gives "prog" and "a b". "%U" alone leaves no words, and `""
    // prog` starts with an empty word, so both fail here.
    if (words.empty() || words.front().empty()) {
        why = "the Exec line names no program";
        return std::nullopt;
    }
    return words;
}

}  // namespace kelvane::platform::desktop_dbus
