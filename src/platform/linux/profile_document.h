#pragma once
// One data type of a Linux report profile as an XML property-list document, in the shape the
// report's merge expects of every data type: 4 opening lines (declaration, document type, the
// property list and its top-level array), the data type's dictionary, and 3 closing lines
// (the closings and the empty text after the final line break). What a collector gathered is
// escaped, so no output of any program can break the document.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::platform::linux_ {

// What one source of a data type gave: a program's output or a file's text.
struct ProfileSection {
    std::string source;             // the command line or the file, for people
    std::optional<int> exitStatus;  // a program's; none for a file
    std::string text;
    bool truncated = false;
};

std::string profileDocument(const std::string& dataType, const std::vector<ProfileSection>& sections);

// Text made safe for XML character data: markup characters escaped, bytes that are not UTF-8
// and characters XML cannot carry replaced by U+FFFD.
std::string xmlEscaped(std::string_view text);

}  // namespace kelvane::platform::linux_
