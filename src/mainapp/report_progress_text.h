#pragma once
// A report's progress as one line of text for a terminal:
//   "[#########...............]  3/8  SPUSBDataType  12 s"
// the bar filled by the data types done, then the place of the type being collected, its name
// and the seconds spent on it.

#include <string>

namespace kelvane::mainapp {

std::string reportProgressLine(const std::string& dataType, unsigned done, unsigned total, unsigned seconds,
                               unsigned barWidth = 24);

}  // namespace kelvane::mainapp
