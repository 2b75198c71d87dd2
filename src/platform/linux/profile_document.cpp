/*
 * Builds one XML property-list document for a report data type. Every collected string passes
 * through xmlEscaped, which walks the text one UTF-8 sequence at a time using utf8Length.
 * profileDocument lays out the fixed header, one dictionary per section and the closing lines,
 * indented with tabs.
 */
#include "platform/linux/profile_document.h"

namespace kelvane::platform::linux_ {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 when there is none.
std::size_t utf8Length(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto c = byte(0);
    // The lead byte picks the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4.
    // Continuation bytes and 0xF8 upwards give 0. The text must not be empty, since byte 0 is read
    // unchecked.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    // The mask keeps the lead byte's payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three,
    // 0x07 for four.
    std::uint32_t code = length == 1 ? c : c & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(i) & 0x3F);
    // An overlong form such as C0 80 decodes to 0, below 0x80, and is rejected. Surrogates, values
    // past U+10FFFF, and U+FFFE and U+FFFF are rejected too.
    const bool overlong =
        (length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool excluded =
        (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code == 0xFFFE || code == 0xFFFF;
    return overlong || excluded ? 0 : length;
}

void appendLine(std::string& out, int indent, const std::string& line) {
    out.append(static_cast<std::size_t>(indent), '\t');
    out += line;
    out += '\n';
}

}  // namespace

std::string xmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto length = utf8Length(text);
        // Each bad byte is replaced on its own and the walk resumes at the next byte, so two stray
        // bytes give two replacement characters.
        if (length == 0) {
            out += kReplacement;
            text.remove_prefix(1);
            continue;
        }
        const char c = text[0];
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '\r')
            out += "&#13;";
        else if (length == 1 && static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
            out += kReplacement;
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::string profileDocument(const std::string& dataType, const std::vector<ProfileSection>& sections) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist>\n"
        "<plist version=\"1.0\">\n"
        "<array>\n";
    appendLine(out, 1, "<dict>");
    appendLine(out, 2, "<key>_dataType</key>");
    appendLine(out, 2, "<string>" + xmlEscaped(dataType) + "</string>");
    appendLine(out, 2, "<key>_items</key>");
    appendLine(out, 2, "<array>");
    for (const auto& section : sections) {
        appendLine(out, 3, "<dict>");
        appendLine(out, 4, "<key>source</key>");
        appendLine(out, 4, "<string>" + xmlEscaped(section.source) + "</string>");
        // The exitStatus key appears only for a section that has one, and truncated only when it
        // is true.
        if (section.exitStatus) {
            appendLine(out, 4, "<key>exitStatus</key>");
            appendLine(out, 4, "<integer>" + std::to_string(*section.exitStatus) + "</integer>");
        }
        if (section.truncated) {
            appendLine(out, 4, "<key>truncated</key>");
            appendLine(out, 4, "<true/>");
        }
        appendLine(out, 4, "<key>output</key>");
        appendLine(out, 4, "<string>" + xmlEscaped(section.text) + "</string>");
        appendLine(out, 3, "</dict>");
    }
    appendLine(out, 2, "</array>");
    appendLine(out, 1, "</dict>");
    out += "</array>\n</plist>\n";
    return out;
}

}  // namespace kelvane::platform::linux_
