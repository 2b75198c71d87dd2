// The typed-JSON reader as every reader of outside JSON uses it (fixtures, recorded drives,
// settings): parse with the depth limit, convert, and write back.

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/value_json.h"

using namespace kelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto json = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
        const Value value = fromTypedJson(json);
        const Value again = fromTypedJson(toTypedJson(value));
        if (!(again == value) && value == value) __builtin_trap();  // a round trip must keep the value
        (void)toJsonText(value);
    } catch (const nlohmann::json::exception&) {
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
