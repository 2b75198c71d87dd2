/*
 * Formats a status as "0x" and eight lower-case hex digits, for messages.
 */
#include "platform/io_return.h"

#include <cstdio>

namespace kelvane::platform {

std::string ioReturnText(IOReturn status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", status);
    return text;
}

}  // namespace kelvane::platform
