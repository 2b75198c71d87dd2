// A file that is not UTF-8 text, not an ordinary file (a link could lead anywhere), or larger
// than any history grows is left out with a line saying why: the server gets history files
// whole or nothing of them, never "(null)" or a piece.

#include "agent/upload_pass.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_names.h"
#include "agent/upload_request.h"
#include "eventlog/ts_log.h"
#include "foundation/files/read_regular_file.h"
#include "foundation/text/uuid.h"

namespace kelvane::agent::upload {

namespace {

// Years of rows every five minutes stay far below this.
constexpr std::size_t kLargestHistoryFile = std::size_t{64} * 1024 * 1024;

// Unicode characters in UTF-8 text.
long characterCount(std::string_view text) {
    return static_cast<long>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 0;
}

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[i]));
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// The names of the history files in the folder, in name order.
std::vector<std::string> historyFileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (isHistoryFileName(name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

void logSkipped(const std::string& name, const std::string& why) {
    tsLog::entry("AGT uploadFiles skipped file: " + name + " (" + why + ")");
}

// The text of a history file; nothing, with the reason logged, for one that is not sent.
std::optional<std::string> historyText(const std::filesystem::path& file) {
    const auto name = file.filename().string();
    std::error_code ec;
    if (std::filesystem::is_symlink(file, ec)) {
        logSkipped(name, "a link, not a history file");
        return std::nullopt;
    }
    auto read = files::readRegularFile(file, kLargestHistoryFile);
    if (const auto* problem = std::get_if<files::FileProblem>(&read)) {
        logSkipped(name, files::describe(*problem, kLargestHistoryFile));
        return std::nullopt;
    }
    auto text = std::get<std::string>(std::move(read));
    if (!isUtf8(text)) {
        logSkipped(name, "not UTF-8 text");
        return std::nullopt;
    }
    return text;
}

std::string deviceIdentifier(platform::Defaults& defaults) {
    auto deviceId = defaults.string(names::kDeviceId);
    if (deviceId.empty()) {
        deviceId = text::newUuidString();
        defaults.set(names::kDeviceId, Value(deviceId));
    }
    return deviceId;
}

// The endpoint of the configured server; nothing, with the reason logged, without one.
std::optional<std::string> configuredEndpoint(const std::string& server) {
    if (server.empty()) {
        tsLog::entry(std::string("AGT uploadFiles no upload server set (") + names::kLogUploadServer +
                     "): nothing sent");
        return std::nullopt;
    }
    std::string why;
    auto url = endpointUrl(server, why);
    if (!url)
        tsLog::entry(std::string("AGT uploadFiles upload server not used (") + names::kLogUploadServer +
                     "): " + why);
    return url;
}

platform::HttpRequest uploadRequest(const std::string& url, std::string body) {
    platform::HttpRequest request{url};
    request.method = "POST";
    request.headers = {{"Content-Type", contentType()}};
    request.body = std::move(body);
    return request;
}

}  // namespace

std::size_t uploadPass(const PassContext& context) {
    tsLog::entry("AGT uploadFiles begin");
    const auto deviceId = deviceIdentifier(context.defaults);
    std::string why;
    const auto sign = signature(deviceId, why);
    if (!sign) {
        tsLog::entry("AGT uploadFiles cannot sign the upload: " + why);
        return 0;
    }
    const auto url = configuredEndpoint(context.server);
    if (!url) return 0;
    if (!context.http) {
        tsLog::entry("AGT uploadFiles no network: nothing sent");
        return 0;
    }
    std::size_t started = 0;
    for (const auto& name : historyFileNames(context.historyFolder)) {
        const auto text = historyText(context.historyFolder / name);
        if (!text) continue;
        const long length = characterCount(*text);
        context.http->fetch(uploadRequest(*url, body(name, *text, deviceId, *sign)),
                            [name, length, done = context.transferDone](platform::HttpResponse response) {
                                tsLog::entry("AGT uploadFiles completion file: " + name +
                                             "  (data-length: " + std::to_string(length) + ") error: " +
                                             (response.error ? response.error->description : "(null)") +
                                             "  rsp url: " + (response.error ? "(null)" : response.finalUrl));
                                if (done) done(name, response);
                            });
        ++started;
    }
    return started;
}

}  // namespace kelvane::agent::upload
