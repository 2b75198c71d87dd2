/*
 * Reads a simulated computer's software facts out of a parsed JSON fixture and builds SimSoftware
 * from them. Each helper checks one top-level member and throws FixtureError naming it. Errors
 * inside a nested object are rethrown with that object's name in front, as "consoleUser: ..." or
 * "bundle: ...". The constructor's initializers run in member declaration order, so the system
 * facts are checked first and the first malformed member stops construction.
 */
#include "platform/sim/sim_software.h"

#include <nlohmann/json.hpp>

#include "foundation/value_json.h"
#include "platform/sim/fixture_error.h"

namespace kelvane::platform::sim {

namespace {

const nlohmann::json& member(const nlohmann::json& object, const char* key, nlohmann::json::value_t type,
                             const char* what) {
    auto it = object.find(key);
    if (it == object.end()) throw FixtureError(std::string("\"") + key + "\" is missing");
    // Asking for number_unsigned also admits signed integers, so a negative uid gets past this
    // check and reaches the range check with its own message instead of a type error.
    if (it->type() != type && !(type == nlohmann::json::value_t::number_unsigned && it->is_number_integer()))
        throw FixtureError(std::string("\"") + key + "\" must be " + what);
    return *it;
}

std::string stringMember(const nlohmann::json& object, const char* key) {
    return member(object, key, nlohmann::json::value_t::string, "a string").get<std::string>();
}

SimSystemFacts systemFacts(const nlohmann::json& fixture) {
    if (!fixture.is_object()) throw FixtureError("the fixture must be a JSON object");
    SimSystemFacts facts;
    facts.computerName = stringMember(fixture, "computerName");
    facts.osProductVersion = stringMember(fixture, "osVersion");
    const auto& user = member(fixture, "consoleUser", nlohmann::json::value_t::object, "an object");
    try {
        auto uid = member(user, "uid", nlohmann::json::value_t::number_unsigned, "a whole number");
        // The bound is the uint32_t range: -1 and 4294967296 are both rejected, while 501 is kept.
        if (uid.get<std::int64_t>() < 0 || uid.get<std::int64_t>() > 0xFFFFFFFFll)
            throw FixtureError("\"uid\" must be between 0 and 4294967295");
        facts.consoleUser = ConsoleUserInfo{stringMember(user, "name"), uid.get<std::uint32_t>()};
    } catch (const FixtureError& e) {
        throw FixtureError(std::string("consoleUser: ") + e.what());
    }
    // An absent member means 0, an explicit null leaves processTranslated empty, and any other
    // value that is not an integer is an error.
    if (auto t = fixture.find("processTranslated"); t != fixture.end()) {
        if (t->is_number_integer())
            facts.processTranslated = t->get<std::int32_t>();
        else if (!t->is_null())
            throw FixtureError("\"processTranslated\" must be a whole number or null");
    } else {
        facts.processTranslated = 0;
    }
    // Only CFBundleName is required here; the same object is also read in full as a typed
    // dictionary for bundleInfo.
    const auto& bundle = member(fixture, "bundle", nlohmann::json::value_t::object, "an object");
    try {
        facts.processName = stringMember(bundle, "CFBundleName");
    } catch (const FixtureError& e) {
        throw FixtureError(std::string("bundle: ") + e.what());
    }
    return facts;
}

Dictionary optionalDictionary(const nlohmann::json& fixture, const char* key) {
    auto it = fixture.find(key);
    if (it == fixture.end()) return {};
    if (!it->is_object()) throw FixtureError(std::string("\"") + key + "\" must be an object");
    try {
        // fromTypedJson reports a bad typed value as std::invalid_argument, which becomes a
        // FixtureError prefixed with the key.
        return *fromTypedJson(*it).dictionary();
    } catch (const std::invalid_argument& e) {
        throw FixtureError(std::string(key) + ": " + e.what());
    }
}

std::set<std::string> applications(const nlohmann::json& fixture, const char* key) {
    std::set<std::string> out;
    auto it = fixture.find(key);
    if (it == fixture.end()) return out;
    // The error is built once and thrown as a copy, both for a value that is not an array and for
    // an element that is not a string; duplicate identifiers collapse in the set.
    const auto malformed = FixtureError(std::string("\"") + key + "\" must be an array of identifiers");
    if (!it->is_array()) throw malformed;
    for (const auto& a : *it) {
        if (!a.is_string()) throw malformed;
        out.insert(a.get<std::string>());
    }
    return out;
}

std::map<std::string, ProcessResult> processes(const nlohmann::json& fixture) {
    std::map<std::string, ProcessResult> out;
    auto it = fixture.find("processes");
    if (it == fixture.end()) return out;
    if (!it->is_object()) throw FixtureError("\"processes\" must be an object");
    for (const auto& [program, result] : it->items()) {
        if (!result.is_object()) throw FixtureError("processes/" + program + " must be an object");
        // A result without "exitStatus" gets 0, and one without "output" gets an empty string.
        out[program] = ProcessResult{result.value("exitStatus", 0), result.value("output", std::string())};
    }
    return out;
}

}  // namespace

// Members without an initializer here, such as statusBar, ipc and systemLog, are
// default-constructed.
SimSoftware::SimSoftware(const nlohmann::json& fixture, const std::filesystem::path& root)
    : paths(root),
      systemInfo(systemFacts(fixture)),
      defaults(optionalDictionary(fixture, "defaults")),
      bundleInfo(optionalDictionary(fixture, "bundle")),
      workspace(applications(fixture, "applications"), applications(fixture, "runningApplications")),
      processes(sim::processes(fixture)) {}

}  // namespace kelvane::platform::sim
