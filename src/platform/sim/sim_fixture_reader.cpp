/*
 * Implements FixtureValue, which pairs one JSON value with its slash-separated path. Its readers
 * check the type and shape before converting and throw FixtureError through fail on any mismatch.
 * member and element build child views whose path is extended by the key or index. A deep error
 * therefore reads, for example, "registry/children/2/properties: must be an object". A view holds
 * a reference to the JSON, so the document must outlive every FixtureValue made from it.
 */
#include "platform/sim/sim_fixture_reader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "foundation/value_json.h"

namespace kelvane::platform::sim {

namespace {

std::string inQuotes(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

std::string childPath(const std::string& where, std::string_view step) {
    // The top-level value has an empty path, so its children get no leading slash: "" with
    // "registry" gives "registry".
    return where.empty() ? std::string(step) : where + "/" + std::string(step);
}

}  // namespace

void FixtureValue::fail(std::string_view problem) const {
    // With an empty path the message is the problem alone, with no leading ": ".
    throw FixtureError(where_.empty() ? std::string(problem) : where_ + ": " + std::string(problem));
}

void FixtureValue::expectObject(std::initializer_list<std::string_view> known) const {
    if (!json_.is_object()) fail("must be an object");
    for (const auto& [key, value] : json_.items()) {
        // Any member not listed in known fails, so a misspelled key is reported instead of being
        // ignored.
        if (std::find(known.begin(), known.end(), key) == known.end())
            fail("unknown member " + inQuotes(key));
    }
}

void FixtureValue::expectArray() const {
    if (!json_.is_array()) fail("must be an array");
}

bool FixtureValue::has(std::string_view key) const {
    // Returns false rather than throwing for arrays, strings, numbers and null.
    return json_.is_object() && json_.contains(std::string(key));
}

FixtureValue FixtureValue::member(std::string_view key) const {
    if (!has(key)) fail(inQuotes(key) + " is missing");
    return FixtureValue(json_.at(std::string(key)), childPath(where_, key));
}

FixtureValue FixtureValue::element(std::size_t index) const {
    // There is no FixtureError here: json::at throws nlohmann's own exception for an index out of
    // range, so callers loop below size().
    return FixtureValue(json_.at(index), childPath(where_, std::to_string(index)));
}

std::string FixtureValue::requiredString(std::string_view key) const {
    auto value = member(key);
    if (!value.json().is_string()) value.fail("must be text");
    return value.json().get<std::string>();
}

std::string FixtureValue::optionalString(std::string_view key, std::string fallback) const {
    // A member that is present must still be text; only an absent one takes the fallback.
    return has(key) ? requiredString(key) : std::move(fallback);
}

std::vector<std::string> FixtureValue::optionalStrings(std::string_view key) const {
    std::vector<std::string> out;
    if (!has(key)) return out;
    auto list = member(key);
    list.expectArray();
    for (std::size_t i = 0; i < list.json().size(); ++i) {
        auto item = list.element(i);
        if (!item.json().is_string()) item.fail("must be text");
        out.push_back(item.json().get<std::string>());
    }
    return out;
}

double FixtureValue::requiredSeconds(std::string_view key) const {
    auto value = member(key);
    if (!value.json().is_number()) value.fail("must be a number of seconds");
    double seconds = value.json().get<double>();
    // NaN and infinity are rejected too, under the same message.
    if (!std::isfinite(seconds) || seconds < 0) value.fail("must not be negative");
    return seconds;
}

Dictionary FixtureValue::typedDictionary(std::string_view key) const {
    return member(key).asTypedDictionary();
}

Dictionary FixtureValue::asTypedDictionary() const {
    if (!json_.is_object()) fail("must be an object");
    Value value;
    try {
        value = fromTypedJson(json_);
    } catch (const std::invalid_argument& e) {
        // fromTypedJson reports a bad typed value with invalid_argument, and fail rethrows that
        // text with this value's path in front.
        fail(e.what());
    }
    // {"$u16": 3} is a number, not a dictionary.
    if (!value.isDictionary()) fail("must be an object of named values");
    // The dictionary is moved out of the local Value rather than copied.
    return std::move(*value.dictionary());
}

}  // namespace kelvane::platform::sim
