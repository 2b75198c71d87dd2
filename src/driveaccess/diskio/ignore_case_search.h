#pragma once
// Looks for a fixed ASCII text inside a line, ignoring the letter case of both. Built once per
// needle and reused for every line of a log, so a long log costs one pass per needle.

#include <functional>
#include <string>
#include <string_view>

namespace kelvane::driveaccess::diskio {

class IgnoreCaseNeedle {
  public:
    explicit IgnoreCaseNeedle(std::string_view needle);
    // The searcher points into the object's own copy of the needle.
    IgnoreCaseNeedle(const IgnoreCaseNeedle&) = delete;
    IgnoreCaseNeedle& operator=(const IgnoreCaseNeedle&) = delete;
    bool foundIn(std::string_view line) const;

  private:
    struct FoldedHash {
        std::size_t operator()(char c) const;
    };
    struct FoldedEqual {
        bool operator()(char a, char b) const;
    };
    std::string needle_;
    std::boyer_moore_horspool_searcher<std::string::const_iterator, FoldedHash, FoldedEqual> searcher_;
};

}  // namespace kelvane::driveaccess::diskio
