/*
 * Tests whether a line contains a needle, ignoring ASCII case: a searcher is built once over the
 * stored needle with a hash and an equality that both fold A–Z to lowercase, and foundIn runs
 * std::search with it.
 */
#include "driveaccess/diskio/ignore_case_search.h"

#include <algorithm>

namespace kelvane::driveaccess::diskio {
namespace {

// Only A–Z is folded; every other byte compares as is.
char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Must agree with FoldedEqual: 'A' and 'a' both hash to 97.
std::size_t IgnoreCaseNeedle::FoldedHash::operator()(char c) const {
    return static_cast<unsigned char>(foldAscii(c));
}

bool IgnoreCaseNeedle::FoldedEqual::operator()(char a, char b) const {
    return foldAscii(a) == foldAscii(b);
}

IgnoreCaseNeedle::IgnoreCaseNeedle(std::string_view needle)
    : needle_(needle), searcher_(needle_.cbegin(), needle_.cend()) {}

bool IgnoreCaseNeedle::foundIn(std::string_view line) const {
    // An empty needle matches every line, the empty line included, without searching.
    return needle_.empty() || std::search(line.begin(), line.end(), searcher_) != line.end();
}

}  // namespace kelvane::driveaccess::diskio
