#pragma once
// Reading the hardware members of a fixture with messages that say where a problem lies:
// every value is read together with its place in the file ("registry/children/2/properties"),
// and every FixtureError thrown from here starts with that place.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/value.h"
#include "platform/sim/fixture_error.h"

namespace kelvane::platform::sim {

class FixtureValue {
  public:
    FixtureValue(const nlohmann::json& json, std::string where) : json_(json), where_(std::move(where)) {}

    const nlohmann::json& json() const { return json_; }
    const std::string& where() const { return where_; }

    // An error about this value: "where: problem".
    [[noreturn]] void fail(std::string_view problem) const;

    // Checks that the value is an object whose members are all among `known`.
    void expectObject(std::initializer_list<std::string_view> known) const;
    void expectArray() const;

    bool has(std::string_view key) const;
    FixtureValue member(std::string_view key) const;  // must be there
    FixtureValue element(std::size_t index) const;

    std::string requiredString(std::string_view key) const;
    std::string optionalString(std::string_view key, std::string fallback = {}) const;
    std::vector<std::string> optionalStrings(std::string_view key) const;
    double requiredSeconds(std::string_view key) const;  // a number >= 0

    // The member as typed JSON ({"$u16": 3}); must be an object.
    Dictionary typedDictionary(std::string_view key) const;
    // This value as typed JSON; must be an object.
    Dictionary asTypedDictionary() const;

  private:
    const nlohmann::json& json_;
    std::string where_;
};

}  // namespace kelvane::platform::sim
