#pragma once
// Which maker's logo belongs to a drive, told from the beginning of its model's first word.
//
// The first word is the model with every "_" taken as a blank, lower-cased, up to the first
// blank ("WDC WD40EFRX-68N32N0" -> "wdc"); a model that begins with a blank has an empty first
// word, which no rule matches. Rules are tried in their order and the first prefix that begins
// the first word names the logo; without one, the first word itself is the name.

#include <string>
#include <string_view>
#include <vector>

namespace kelvane::driveaccess::logos {

std::string firstWordOfModel(std::string_view model);

// The logo name by the full rule table ("CT500MX500SSD1" -> "crucial", "EVO" -> "newertech").
std::string logoNameForModel(std::string_view model);

// The logo name by the shorter table the file-path look-up uses ("ct", "m4" -> "crucial",
// "st" -> "seagate", "wdc" -> "westerndigital", "spcc" -> "siliconpower", "newer" ->
// "newertech"); "Hitachi HTS545050" gives "hitachi", its first word.
std::string logoPathNameForModel(std::string_view model);

// Every logo name the full table gives, each once, in table order: the badges to make.
std::vector<std::string_view> makerLogoNames();

}  // namespace kelvane::driveaccess::logos
