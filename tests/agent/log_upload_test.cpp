// The log upload on the virtual clock and the simulated network: what one pass sends, the
// switch and its timer, and what is not sent.

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "agent/upload_request.h"
#include "agent_test_world.h"

namespace kelvane::agent {
namespace {

using namespace std::chrono_literals;
using testing::AgentWorld;
using Lines = std::vector<std::string>;

// Every upload goes here, an https host followed by the Kelvane/digest.php path, as endpointUrl
// builds it for the test server. sent() keeps only requests to this address.
constexpr const char* kEndpoint = "https://uploads.test/Kelvane/digest.php";
// Stored as the device identifier, so the UUID and salt fields can be compared against it.
constexpr const char* kDeviceId = "0F3C2A9E-5B7D-4E21-9A8B-1C2D3E4F5A6B";

// A null period leaves TSLogUploadInterval out of the bundle, and any other value, 0 included, is
// written as given.
nlohmann::json uploadBundle(nlohmann::json period = 86400) {
    nlohmann::json bundle{{"CFBundleName", "Kelvane Agent"}};
    if (!period.is_null()) bundle["TSLogUploadInterval"] = period;
    return bundle;
}

// A launched agent with history files, an upload server set and a network that answers it.
struct UploadWorld {
    // By default the agent has an upload server and a device identifier, and runs on system 14.2.
    explicit UploadWorld(nlohmann::json defaults = {{"logUploadServer", "uploads.test"},
                                                    {"deviceId", kDeviceId}},
                         nlohmann::json period = 86400)
        : world(std::move(defaults), "14.2", uploadBundle(std::move(period))) {
        // The endpoint is answered before launch, so any pass started by launching gets a reply.
        world.http.answer(kEndpoint, {});
        onMain([&] { app.applicationDidFinishLaunching(); });
        // Clearing the log after launch leaves messages() with only what the test itself causes.
        world.log->clear();
    }
    // The destructor body runs before the members are destroyed, so the dispatcher shuts down
    // while app and world still exist. app, declared last, is then destroyed first.
    ~UploadWorld() { world.dispatcher.shutdown(); }

    void onMain(std::function<void()> task) {
        world.dispatcher.mainQueue()->async(std::move(task));
        // Draining runs the queued task before onMain returns.
        world.dispatcher.drain();
    }
    void writeHistory(const std::string& name, const std::string& text) {
        // Binary mode writes the bytes exactly as given, which the non-UTF-8 case relies on.
        std::ofstream(std::filesystem::path(app.smartLog()) / name, std::ios::binary) << text;
    }
    // The uploads (start-up's drive database download asks the network too).
    std::vector<platform::HttpRequest> sent() const {
        auto requests = world.http.sentRequests();
        // The start-up drive database download also reaches the network, so every request to
        // another URL is dropped to leave only uploads.
        std::erase_if(requests, [](const auto& request) { return request.url != kEndpoint; });
        return requests;
    }
    std::vector<std::string> sentFileNames() const {
        std::vector<std::string> names;
        // The file name is taken from the attachment's filename. A request with no body or no such
        // part adds nothing.
        static const std::regex filename("filename=\"([^\"]*)\"");
        for (const auto& request : sent()) {
            std::smatch m;
            if (request.body && std::regex_search(*request.body, m, filename)) names.push_back(m[1]);
        }
        return names;
    }
    Lines linesStartingWith(const std::string& prefix) const {
        Lines out;
        for (const auto& line : world.messages())
            if (line.starts_with(prefix)) out.push_back(line);
        return out;
    }

    AgentWorld world;
    AppDelegate app{world.platform, nullptr};
};

std::string field(const std::string& body, const std::string& name) {
    // Matches a form-data part by name and returns its value up to the first carriage return, or
    // an empty string when there is no such part.
    const std::regex part("name=\"" + name + "\"\r\n\r\n([^\r]*)\r\n");
    std::smatch m;
    return std::regex_search(body, m, part) ? m[1].str() : "";
}

TEST(UploadRequestTest, TheBodyIsLaidOutByteForByte) {
    const auto body = upload::body("SMARTdata_MODEL_SN1.csv", "a,b\n1,2\n", "ID-1", "SIG=");
    // The boundary itself begins with two dashes, so each delimiter line starts with four, as the
    // start and end checks show.
    const std::string B = "--E021AE92-95A4-478C-B2EB-F3944B03A652--";
    // The parts come in this order: the file as an attachment, UUID and salt both carrying the
    // identifier, then the signature. A closing delimiter with two more dashes ends the body.
    EXPECT_EQ(
        body,
        "--" + B + "\r\n" +
            "Content-Disposition: attachment; name=\"userfile\"; filename=\"SMARTdata_MODEL_SN1.csv\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n"
            "a,b\n1,2\n\r\n" +
            "--" + B + "\r\n" + "Content-Disposition: form-data; name=\"UUID\"\r\n\r\nID-1\r\n" + "--" + B +
            "\r\n" + "Content-Disposition: form-data; name=\"salt\"\r\n\r\nID-1\r\n" + "--" + B + "\r\n" +
            "Content-Disposition: form-data; name=\"signature\"\r\n\r\nSIG=\r\n" + "--" + B + "--\r\n");
    EXPECT_TRUE(body.starts_with("----E021AE92"));
    EXPECT_TRUE(body.ends_with("A652----\r\n"));
    // The content type names the boundary without the extra leading dashes of the delimiter lines.
    EXPECT_EQ(upload::contentType(), "multipart/form-data; boundary=" + B);
}

std::string signatureOf(std::string_view id) {
    std::string why;
    // signature fills why when it gives no value. The test then fails with that reason and gets an
    // empty string.
    const auto signature = upload::signature(id, why);
    EXPECT_TRUE(signature) << why;
    return signature.value_or("");
}

TEST(UploadRequestTest, TheSignatureIsOneLineOfBase64) {
    // An empty identifier and one with non-ASCII letters must be signed too.
    for (const std::string id : {kDeviceId, "", "ÄÖÜ-ä"}) {
        const auto signature = signatureOf(id);
        // 44 characters is the base64 of a 32-byte HMAC-SHA-256 digest. The 32 bytes make 10 full
        // groups of three plus 2 left over, which encode as 11 groups of four ending in one '='.
        EXPECT_EQ(signature.size(), 44u) << id;
        EXPECT_TRUE(std::regex_match(signature, std::regex("[A-Za-z0-9+/]{43}="))) << signature;
    }
    // Different identifiers must give different signatures.
    EXPECT_NE(signatureOf("A"), signatureOf("B"));
    // What the server computes: echo -n A | openssl dgst -sha256 -hmac KEY -binary | base64
    EXPECT_EQ(signatureOf("A"), "QI7RPJ9Yl7mvED0fLVtUE8/fNkT/aGoZWgx8Ds6z1cQ=");
}

// Names must match whole. Upper or lower case and letters with diacritics are accepted. A suffix,
// a prefix, a missing serial part, a slash or a serial of 21 characters rejects the name.
TEST(UploadRequestTest, HistoryFilesAreKnownByTheirWholeName) {
    struct Case {
        const char* name;
        bool matches;
    } cases[] = {
        {"SMARTdata_ST6000NM0024-1HT17Z_Z4D0XXXX.csv", true},
        {"SMARTdata_Samsung SSD 870_s5y1nj0r.csv", true},  // case is ignored
        {"SMARTdata_CRÈME DRIVE_SN1.csv", true},           // and diacritics
        {"smartdata_model_sn.CSV", true},
        {"SMARTdata_MODEL_SN.csv.bak", false},
        {"old-SMARTdata_MODEL_SN.csv", false},
        {"SMARTdata_MODEL.csv", false},
        {"SMARTdata_MODEL_SN/1.csv", false},
        {"SMARTdata_M_12345678901234567890X.csv", false},  // a serial of 21 characters
        {"notes.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(upload::isHistoryFileName(c.name), c.matches) << c.name;
}

// A bare host gets https added, the scheme is matched regardless of case, a trailing slash is
// dropped, and a port or IP address is kept. Other schemes, any path, a user part, a query, a
// space or an empty host give no endpoint.
TEST(UploadRequestTest, TheServerSettingNamesAnHttpsHostOnly) {
    struct Case {
        const char* server;
        std::optional<std::string> endpoint;
    } cases[] = {
        {"uploads.example.org", "https://uploads.example.org/Kelvane/digest.php"},
        {"https://127.0.0.1:8443", "https://127.0.0.1:8443/Kelvane/digest.php"},
        {"HTTPS://uploads.example.org/", "https://uploads.example.org/Kelvane/digest.php"},
        {"http://uploads.example.org", std::nullopt},
        {"ftp://uploads.example.org", std::nullopt},
        {"https://uploads.example.org/other/path", std::nullopt},
        {"https://user@uploads.example.org", std::nullopt},
        {"uploads.example.org?x=1", std::nullopt},
        {"uploads example.org", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(upload::endpointUrl(c.server, why), c.endpoint) << c.server;
        // why is filled exactly when no endpoint is returned.
        EXPECT_EQ(why.empty(), c.endpoint.has_value()) << c.server;
    }
}

TEST(LogUploadTest, SwitchingOnSendsEveryHistoryFileAtOnceSignedAlike) {
    UploadWorld w;
    w.writeHistory("SMARTdata_MODEL A_SN1.csv", "header\nrow 1\n");
    w.writeHistory("SMARTdata_model b_sn2.csv", "header\nrow 2\n");
    w.writeHistory("notes.txt", "not history");
    // Switching on starts the timer, whose first event runs a pass at once. notes.txt is not a
    // history file and is left out.
    w.onMain([&] { w.app.setShouldUpload(true); });

    const auto sent = w.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(w.sentFileNames(), (Lines{"SMARTdata_MODEL A_SN1.csv", "SMARTdata_model b_sn2.csv"}));
    for (const auto& request : sent) {
        EXPECT_EQ(request.url, kEndpoint);
        EXPECT_EQ(request.method, "POST");
        // Content-Type is the only header.
        EXPECT_EQ(request.headers, (decltype(request.headers){{"Content-Type", upload::contentType()}}));
        EXPECT_EQ(field(*request.body, "UUID"), kDeviceId);
        EXPECT_EQ(field(*request.body, "salt"), kDeviceId);
        EXPECT_EQ(field(*request.body, "signature"), signatureOf(kDeviceId));
    }
    EXPECT_EQ(*sent[0].body, upload::body("SMARTdata_MODEL A_SN1.csv", "header\nrow 1\n", kDeviceId,
                                          signatureOf(kDeviceId)));
    // data-length is the file's size in bytes: "header" plus its newline is 7 and "row 1" plus its
    // newline is 6, so 13.
    EXPECT_EQ(
        w.world.messages(),
        (Lines{"AGT setShouldUpload: 1", "AGT upload-data-timer start", "AGT upload-data-timer event",
               "AGT uploadFiles begin",
               "AGT uploadFiles completion file: SMARTdata_MODEL A_SN1.csv  (data-length: 13) error: (null)  "
               "rsp url: https://uploads.test/Kelvane/digest.php",
               "AGT uploadFiles completion file: SMARTdata_model b_sn2.csv  (data-length: 13) error: (null)  "
               "rsp url: https://uploads.test/Kelvane/digest.php"}));
    // The switch is stored as shouldSendLogs, which a later start reads, as the last test shows.
    EXPECT_EQ(w.world.software.defaults.object("shouldSendLogs"), Value(true));
}

TEST(LogUploadTest, PassesRepeatUntilSwitchedOffWithoutAbortingTransfersUnderway) {
    UploadWorld w;
    w.writeHistory("SMARTdata_MODEL_SN.csv", "row\n");
    // Each answer arrives 10 seconds after its request, so a pass's transfer stays open for a
    // while after the pass starts.
    platform::sim::ScriptedHttpAnswer slow;
    slow.delay = 10s;
    w.world.http.answer(kEndpoint, slow);
    w.onMain([&] { w.app.setShouldUpload(true); });  // the first pass waits for its answer
    EXPECT_EQ(w.sent().size(), 1u);
    // With TSLogUploadInterval at 86400 seconds, one day plus a second brings exactly one more
    // pass.
    w.world.dispatcher.runFor(std::chrono::hours(24) + 1s);
    EXPECT_EQ(w.sent().size(), 2u);

    w.world.dispatcher.runFor(std::chrono::hours(24) + 1s);  // the third pass's transfer is underway
    EXPECT_EQ(w.sent().size(), 3u);
    // This switches off while the third transfer is underway. The timer is canceled and no pass
    // follows in the next 72 hours, yet the third transfer still completes and is logged.
    w.onMain([&] { w.app.setShouldUpload(false); });
    w.world.dispatcher.runFor(std::chrono::hours(72));
    EXPECT_EQ(w.sent().size(), 3u);
    EXPECT_EQ(w.linesStartingWith("AGT uploadFiles completion").size(), 3u);
    EXPECT_EQ(w.linesStartingWith("AGT upload-data-timer canceled").size(), 1u);
    EXPECT_EQ(w.linesStartingWith("AGT uploadFiles begin").size(), 3u);
}

TEST(LogUploadTest, AFailedTransferIsLoggedAndWaitsForTheNextPass) {
    UploadWorld w;
    w.writeHistory("SMARTdata_MODEL_SN.csv", "row\n");
    platform::sim::ScriptedHttpAnswer refused;
    // The completion line logs the error's message and (null) for the missing response URL.
    refused.error = platform::HttpError{60, "SSL peer certificate or SSH remote key was not OK", ""};
    w.world.http.answer(kEndpoint, refused);
    w.onMain([&] { w.app.setShouldUpload(true); });
    // 23 hours falls short of the next pass, so the failed file is not retried and only one
    // request goes out.
    w.world.dispatcher.runFor(std::chrono::hours(23));
    EXPECT_EQ(w.sent().size(), 1u);
    EXPECT_EQ(
        w.linesStartingWith("AGT uploadFiles completion"),
        Lines{"AGT uploadFiles completion file: SMARTdata_MODEL_SN.csv  (data-length: 4) error: SSL peer "
              "certificate or SSH remote key was not OK  rsp url: (null)"});
}

TEST(LogUploadTest, WithoutAServerNothingIsSentButTheDeviceGetsItsIdentifier) {
    // No server and no stored identifier.
    UploadWorld w(nlohmann::json::object());
    w.writeHistory("SMARTdata_MODEL_SN.csv", "row\n");
    w.onMain([&] { w.app.setShouldUpload(true); });
    EXPECT_EQ(w.sent().size(), 0u);
    // The pass begins and stops at the missing server setting.
    EXPECT_EQ(w.linesStartingWith("AGT uploadFiles"),
              (Lines{"AGT uploadFiles begin",
                     "AGT uploadFiles no upload server set (logUploadServer): nothing sent"}));
    const auto id = w.world.software.defaults.string("deviceId");
    // The generated identifier is an uppercase version-4 UUID: 4 leads the third group and 8, 9, A
    // or B leads the fourth.
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << id;
    w.world.dispatcher.runFor(std::chrono::hours(24) + 1s);  // the identifier stays
    EXPECT_EQ(w.world.software.defaults.string("deviceId"), id);
}

TEST(LogUploadTest, OnlyHistoryTextIsSent) {
    UploadWorld w;
    w.writeHistory("SMARTdata_MODEL_SN1.csv", "row\n");
    // The second file holds bytes that are not valid UTF-8.
    w.writeHistory("SMARTdata_MODEL_SN2.csv", std::string("r\xff\xfe w\n"));
    std::filesystem::create_directory(std::filesystem::path(w.app.smartLog()) / "SMARTdata_MODEL_SN3.csv");
    // The fourth is a symbolic link to a file outside the log folder.
    std::filesystem::create_symlink("/etc/passwd",
                                    std::filesystem::path(w.app.smartLog()) / "SMARTdata_MODEL_SN4.csv");
    // uploadFiles runs one pass directly, without the switch.
    w.onMain([&] { w.app.uploadFiles(); });
    EXPECT_EQ(w.sentFileNames(), Lines{"SMARTdata_MODEL_SN1.csv"});
    // Each skipped file gets its own line with the reason, in the order the files are named.
    EXPECT_EQ(w.linesStartingWith("AGT uploadFiles skipped"),
              (Lines{"AGT uploadFiles skipped file: SMARTdata_MODEL_SN2.csv (not UTF-8 text)",
                     "AGT uploadFiles skipped file: SMARTdata_MODEL_SN3.csv (is not a regular file)",
                     "AGT uploadFiles skipped file: SMARTdata_MODEL_SN4.csv (a link, not a history file)"}));
}

TEST(LogUploadTest, WithoutAUsablePeriodNoTimerRuns) {
    // A missing period and a period of 0 are both unusable.
    for (const auto& period : {nlohmann::json(), nlohmann::json(0)}) {
        UploadWorld w({{"logUploadServer", "uploads.test"}}, period);
        w.writeHistory("SMARTdata_MODEL_SN.csv", "row\n");
        w.onMain([&] { w.app.setShouldUpload(true); });
        w.world.dispatcher.runFor(std::chrono::hours(48));
        // The log shows the start and the refusal and nothing else in 48 hours, so no pass ran,
        // not even the first.
        EXPECT_EQ(w.world.messages(),
                  (Lines{"AGT setShouldUpload: 1", "AGT upload-data-timer start",
                         "AGT upload-data-timer not started: no period in TSLogUploadInterval"}));
        EXPECT_EQ(w.sent().size(), 0u);
    }
}

TEST(LogUploadTest, AStoredSwitchStartsPassesAtStartUp) {
    // shouldSendLogs is already stored, so launching starts the timer by itself.
    UploadWorld w(nlohmann::json{{"logUploadServer", "uploads.test"}, {"shouldSendLogs", true}});
    // Start-up's pass found no history yet, but it ran: the device has its identifier.
    EXPECT_TRUE(w.world.software.defaults.object("deviceId").has_value());
    w.writeHistory("SMARTdata_MODEL_SN.csv", "row\n");
    // The next pass, a day and a second later, finds the file written after start-up and sends it.
    w.world.dispatcher.runFor(std::chrono::hours(24) + 1s);
    EXPECT_EQ(w.sent().size(), 1u);
}

}  // namespace
}  // namespace kelvane::agent
