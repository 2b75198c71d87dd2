/*
 * Reads HTTP header values: the media type from a Content-Type value, and the filename a download
 * should get, taken from Content-Disposition or else from the last segment of the final URL.
 * Parameters are split at semicolons outside quotes, unquoted and percent-decoded by the helpers
 * here.
 */
#include "platform/http.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace kelvane::platform {

namespace {

std::string_view trimmed(std::string_view s) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string lowerCase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs two more characters after the '%'; a short or non-hex one such as "%4"
        // or "%zz" is kept as it stands.
        if (s[i] == '%' && i + 2 < s.size()) {
            const int high = hexValue(s[i + 1]), low = hexValue(s[i + 2]);
            if (high >= 0 && low >= 0) {
                // For example "%20" gives 2 * 16 + 0 = 32, a space.
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string lastPathPart(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// The value of a parameter: a quoted string (with backslash escapes) or a plain token.
std::string parameterValue(std::string_view raw) {
    raw = trimmed(raw);
    // An unquoted value is returned trimmed as it is; so is a lone '"'.
    if (raw.size() < 2 || raw.front() != '"') return std::string(raw);
    std::string out;
    // Stops at the first unescaped closing quote, dropping anything after it; a backslash is
    // skipped and the character after it kept.
    for (std::size_t i = 1; i < raw.size() && raw[i] != '"'; ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        out += raw[i];
    }
    return out;
}

// The parameters of a header value, split at semicolons outside quoted strings.
std::vector<std::string_view> parameters(std::string_view value) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '"' && (i == 0 || value[i - 1] != '\\')) quoted = !quoted;
        if (value[i] == ';' && !quoted) {
            parts.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last part is always pushed, so an empty value gives one empty part; a bare token such as
    // "attachment" has no '=' and is skipped below.
    parts.push_back(value.substr(start));
    return parts;
}

std::optional<std::string> filenameFromDisposition(std::string_view disposition) {
    std::optional<std::string> plain, extended;
    for (std::string_view part : parameters(disposition)) {
        const auto equals = part.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string name = lowerCase(trimmed(part.substr(0, equals)));
        const std::string_view raw = part.substr(equals + 1);
        // A later parameter of the same name replaces an earlier one.
        if (name == "filename") {
            plain = parameterValue(raw);
        } else if (name == "filename*") {
            // charset'language'percent-encoded-value
            const std::string value = parameterValue(raw);
            const auto quote = value.find('\'');
            const auto second = quote == std::string::npos ? std::string::npos : value.find('\'', quote + 1);
            // Charset and language are ignored: "UTF-8''na%C3%AFve.txt" decodes its bytes to
            // "naïve.txt"; without a second apostrophe nothing is taken.
            if (second != std::string::npos) extended = percentDecoded(value.substr(second + 1));
        }
    }
    // filename* wins over filename whichever comes first.
    auto chosen = extended ? extended : plain;
    if (!chosen || chosen->empty()) return std::nullopt;
    // Any folder part, with '/' or '\', is cut off: "..\\x\\report.pdf" becomes "report.pdf".
    return lastPathPart(*chosen);
}

}  // namespace

std::string mimeTypeOf(std::string_view contentType) {
    // "Text/HTML; charset=utf-8" gives "text/html"; without a ';' find returns npos and the whole
    // value is used.
    return lowerCase(trimmed(contentType.substr(0, contentType.find(';'))));
}

std::string suggestedFilename(std::string_view contentDisposition, std::string_view finalUrl) {
    if (auto name = filenameFromDisposition(contentDisposition)) return *name;
    std::string_view path = finalUrl;
    if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
        path.remove_prefix(scheme + 3);
        const auto slash = path.find('/');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    path = path.substr(0, path.find_first_of("?#"));
    const auto slash = path.find_last_of('/');
    return percentDecoded(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace kelvane::platform
