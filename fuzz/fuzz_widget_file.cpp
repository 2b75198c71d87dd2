// The widget's reading of the agent's data file, on a hostile file: it is either decoded into
// drives or refused with a DecodeError.

#include <cstdint>
#include <string>

#include "widget/drive.h"

using namespace kelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)widget::decodeDrives(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const widget::DecodeError&) {
    }
    return 0;
}
