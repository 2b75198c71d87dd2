/*
 * Looks up pieces of the helper's raw answers by name, giving empty bytes or kIOReturnError where
 * the answers hold nothing.
 */
#include "platform/dbus/raw_answers.h"

namespace kelvane::platform::dbus {

std::vector<std::uint8_t> rawAnswerBytes(const Dictionary& answers, const std::string& name) {
    std::vector<std::uint8_t> bytes;
    auto it = answers.find(name);
    if (it == answers.end() || !it->second.array()) return bytes;
    // Each element is narrowed to eight bits, whatever numeric type it arrived as.
    for (const auto& byte : *it->second.array()) bytes.push_back(static_cast<std::uint8_t>(byte.toUInt64()));
    return bytes;
}

IOReturn rawAnswerStatus(const Dictionary& answers, const std::string& operation, const std::string& detail) {
    auto statuses = answers.find("status");
    if (statuses == answers.end() || !statuses->second.dictionary()) return kIOReturnError;
    auto it = statuses->second.dictionary()->find(operation);
    if (it == statuses->second.dictionary()->end()) return kIOReturnError;
    // With a detail, the operation's entry is a dictionary per log. For a "status" of
    // {"SMARTReadLog": {"6": 0}}, operation "SMARTReadLog" with detail "6" gives 0, and a missing
    // level at any depth gives kIOReturnError.
    if (!detail.empty()) {
        if (!it->second.dictionary()) return kIOReturnError;
        auto inner = it->second.dictionary()->find(detail);
        return inner == it->second.dictionary()->end() ? kIOReturnError
                                                       : static_cast<IOReturn>(inner->second.toUInt64());
    }
    return static_cast<IOReturn>(it->second.toUInt64());
}

}  // namespace kelvane::platform::dbus
