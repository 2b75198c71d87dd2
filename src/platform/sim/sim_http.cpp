/*
 * Simulates HTTP by matching each request's exact URL against a map of scripted answers, loaded
 * from the fixture's "http" member by answersFromFixture or set at run time with answer(). fetch
 * records the request and copies the matching answer under the mutex, then answers on the
 * dispatcher's concurrent queue. There, respond applies the scripted delay on the dispatcher's
 * clock and chooses between connection failure, timeout, scripted error, oversized body and
 * success, in that order. Recorded requests can be read back as URLs alone or whole.
 */
#include "platform/sim/sim_http.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/sim/fixture_error.h"

namespace kelvane::platform::sim {

namespace {

// The codes libcurl gives the same failures, so logs read alike in both worlds.
constexpr long kCouldNotConnect = 7;
constexpr long kTimedOut = 28;
constexpr long kTooLarge = 63;

std::string readBodyFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing or unreadable body file is a fixture error raised while the fixture is read, not
    // when the URL is fetched.
    if (!in) throw FixtureError("cannot read \"bodyFile\" " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fields that are left out take the ScriptedHttpAnswer defaults. A wrongly typed field makes
// nlohmann's value or get throw a json exception, which answersFromFixture rewraps with the URL.
ScriptedHttpAnswer answerFromJson(const nlohmann::json& json, const std::filesystem::path& folder) {
    if (!json.is_object()) throw FixtureError("must be an object");
    ScriptedHttpAnswer answer;
    answer.status = json.value("status", 200L);
    answer.mimeType = json.value("mimeType", std::string("text/plain"));
    if (json.contains("suggestedFilename"))
        answer.suggestedFilename = json.at("suggestedFilename").get<std::string>();
    // "bodyFile" wins over "body" when both are given, and its path is resolved against the
    // fixture's folder.
    if (json.contains("bodyFile")) {
        answer.body = readBodyFile(folder / json.at("bodyFile").get<std::string>());
    } else {
        answer.body = json.value("body", std::string());
    }
    if (json.contains("error")) {
        const auto& error = json.at("error");
        // An error object without a code gets kCouldNotConnect. The status and body are still
        // stored, but respond never returns them once an error is set.
        answer.error =
            HttpError{error.value("code", kCouldNotConnect), error.value("description", std::string()),
                      error.value("recoverySuggestion", std::string())};
    }
    // Fractional seconds are converted to the dispatcher's duration, so 0.25 becomes a quarter
    // second; duration_cast truncates toward zero below the dispatcher's resolution.
    answer.delay = std::chrono::duration_cast<dispatch::Duration>(
        std::chrono::duration<double>(json.value("delaySeconds", 0.0)));
    return answer;
}

}  // namespace

SimHttp::SimHttp(dispatch::Dispatcher& dispatcher, std::map<std::string, ScriptedHttpAnswer> answers)
    : dispatcher_(dispatcher), answers_(std::move(answers)) {}

std::map<std::string, ScriptedHttpAnswer> SimHttp::answersFromFixture(
    const nlohmann::json& fixture, const std::filesystem::path& fixtureFolder) {
    std::map<std::string, ScriptedHttpAnswer> answers;
    auto it = fixture.find("http");
    if (it == fixture.end()) return answers;
    if (!it->is_object()) throw FixtureError("\"http\" must be an object of URL → answer");
    for (const auto& [url, json] : it->items()) {
        try {
            answers.emplace(url, answerFromJson(json, fixtureFolder));
        } catch (const nlohmann::json::exception& e) {
            throw FixtureError("http: " + url + ": " + e.what());
        } catch (const FixtureError& e) {
            throw FixtureError("http: " + url + ": " + e.what());
        }
    }
    return answers;
}

void SimHttp::answer(const std::string& url, ScriptedHttpAnswer answer) {
    std::lock_guard lock(mutex_);
    // Replaces any earlier answer for the same URL; requests already handed to the queue keep the
    // copy they took.
    answers_[url] = std::move(answer);
}

std::vector<std::string> SimHttp::requests() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> urls;
    for (const auto& request : requests_) urls.push_back(request.url);
    return urls;
}

std::vector<HttpRequest> SimHttp::sentRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void SimHttp::fetch(HttpRequest request, Completion completion) {
    std::optional<ScriptedHttpAnswer> answer;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        // The answer is copied while the lock is held, so a concurrent answer() cannot change it
        // mid-response. The request is recorded even when no answer matches.
        if (auto it = answers_.find(request.url); it != answers_.end()) answer = it->second;
    }
    dispatcher_.concurrentQueue()->async(
        [this, request = std::move(request), answer = std::move(answer), completion = std::move(completion)] {
            completion(respond(request, answer));
        });
}

HttpResponse SimHttp::respond(const HttpRequest& request, const std::optional<ScriptedHttpAnswer>& answer) {
    HttpResponse response;
    if (!answer) {
        response.error = HttpError{kCouldNotConnect, "Could not connect to server",
                                   "The simulated computer reaches only the addresses its fixture scripts."};
        return response;
    }
    // A delay equal to or longer than the timeout waits only the timeout: a 5 s delay with a 2 s
    // timeout sleeps 2 s and then reports kTimedOut. Because this check comes before the scripted
    // error, a slow failing answer still times out.
    if (answer->delay >= request.timeout) {
        dispatcher_.sleepFor(request.timeout);
        response.error = HttpError{kTimedOut, "Timeout was reached", ""};
        return response;
    }
    if (answer->delay > dispatch::Duration::zero()) dispatcher_.sleepFor(answer->delay);
    if (answer->error) {
        response.error = answer->error;
        return response;
    }
    // The size limit is checked after the delay and the scripted error, and a body of exactly
    // maxBodyBytes passes.
    if (answer->body.size() > request.maxBodyBytes) {
        response.error = HttpError{kTooLarge, "Maximum file size exceeded", ""};
        return response;
    }
    response.status = answer->status;
    response.finalUrl = request.url;
    response.mimeType = answer->mimeType;
    // Without a scripted filename, the name falls back to suggestedFilename computed from the
    // request URL. finalUrl always equals the requested URL because nothing here redirects.
    response.suggestedFilename = answer->suggestedFilename.value_or(suggestedFilename("", request.url));
    response.body = answer->body;
    return response;
}

}  // namespace kelvane::platform::sim
