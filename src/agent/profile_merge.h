#pragma once
// The system profile of a report: one XML property-list document made of every data type's
// own document. The first well-formed output gives the frame (its first 4 lines: the XML
// declaration, the document type, the openings of the property list and of its top-level
// array; its last 3 lines: the closings and the empty text after the final line break). Each
// output's lines between its frame go in right after the opening, so the data types appear in
// the reverse order of their collection.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::agent {

// Text split on "\n" as Foundation splits it: "a\nb\n" gives "a", "b" and "".
std::vector<std::string> splitLines(std::string_view text);

// The data types of the profiler's list: its lines without the first (the heading) and
// without the empty text after the final line break (a last line without its line break is
// still a data type).
std::vector<std::string> dataTypesFromList(std::string_view listing);

class MergedProfile {
  public:
    // An output with fewer lines than the frame needs is malformed and merges nothing.
    static constexpr std::size_t kMinimumLines = 7;

    // Merges one data type's output; the length in bytes of the part inserted, or nothing
    // when the output is malformed.
    std::optional<std::size_t> add(std::string_view output);
    // The whole document ("" before anything was merged).
    std::string text() const;

  private:
    // The opening frame, the data types newest first, the closing frame.
    std::vector<std::string> fragments_;
};

}  // namespace kelvane::agent
