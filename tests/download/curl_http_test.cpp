// The libcurl Http service against real HTTPS servers on 127.0.0.1 with a test CA: what an
// answer reports, that every connection is verified, and the bounds on time and size.

#include <future>

#include <gtest/gtest.h>

#include "https_test_server.h"
#include "platform/curl/curl_http.h"

namespace kelvane::platform::curl {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::HttpsServerSuite;
using kelvane::testing::HttpsTestServer;
using kelvane::testing::TestCertificates;

// Turns the callback-style fetch into a blocking call: the completion handler fulfils the promise
// and answer.get() waits for it. Because get() returns only after set_value, the promise captured
// by reference is still alive when the handler uses it.
HttpResponse fetchNow(Http& http, HttpRequest request) {
    std::promise<HttpResponse> done;
    auto answer = done.get_future();
    http.fetch(std::move(request), [&done](HttpResponse response) { done.set_value(std::move(response)); });
    return answer.get();
}

// Every test in the suite shares one client built with the suite's CA file, so the suite server's
// certificate verifies while the extra servers of the verification test do not.
class CurlHttpTest : public HttpsServerSuite {
  protected:
    CurlHttp http{certificates->caFile};
};

TEST_F(CurlHttpTest, AnAnswerCarriesItsTypeSuggestedNameAndFinalUrl) {
    server->route("/smartmontools/drivedb.h", {{"type", "text/x-chdr; charset=utf-8"}, {"body", "text"}});
    server->route("/download?id=7",
                  {{"type", "text/plain"}, {"disposition", "attachment; filename=\"drivedb.h\""}});
    // The redirect case expects the final URL to be the target's and the name to come from it, so
    // the client must follow the 301 rather than report it.
    server->route("/moved", {{"status", 301}, {"redirect", server->url("/smartmontools/drivedb.h")}});
    struct Case {
        std::string path;
        long status;
        std::string mime, name, finalPath;
    };
    // In the second case the name comes from the Content-Disposition header, not the path. The 404
    // is an answer and not an error, named after its last path segment. Each expected type drops
    // the "; charset=utf-8" parameter that the route sent.
    const Case cases[] = {
        {"/smartmontools/drivedb.h", 200, "text/x-chdr", "drivedb.h", "/smartmontools/drivedb.h"},
        {"/download?id=7", 200, "text/plain", "drivedb.h", "/download?id=7"},
        {"/moved", 200, "text/x-chdr", "drivedb.h", "/smartmontools/drivedb.h"},
        {"/nothing-here", 404, "text/html", "nothing-here", "/nothing-here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto response = fetchNow(http, {server->url(c.path)});
        ASSERT_FALSE(response.error) << response.error->description;
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.mimeType, c.mime);
        EXPECT_EQ(response.suggestedFilename, c.name);
        EXPECT_EQ(response.finalUrl, server->url(c.finalPath));
    }
    EXPECT_EQ(fetchNow(http, {server->url("/smartmontools/drivedb.h")}).body, "text");
}

TEST_F(CurlHttpTest, EveryConnectionIsVerifiedWithItsHostName) {
    // Both extra servers write their files in the suite folder and are killed when this test
    // returns.
    HttpsTestServer selfSigned(certificates->selfSignedCert, certificates->selfSignedKey, folder());
    HttpsTestServer otherHost(certificates->otherHostCert, certificates->otherHostKey, folder());
    CurlHttp systemTrust;  // the test CA is not in the system's store
    struct Case {
        const char* what;
        Http& client;
        std::string url;
    };
    const Case cases[] = {
        {"self-signed, not in the CA file", http, selfSigned.url("/drivedb.h")},
        {"signed by the CA for another host", http, otherHost.url("/drivedb.h")},
        {"signed by a CA the system does not know", systemTrust, server->url("/drivedb.h")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto response = fetchNow(c.client, {c.url});
        ASSERT_TRUE(response.error);
        // Each of the three causes (an unknown issuer, a wrong host name, a store without the CA)
        // gives the same code, a non-empty recovery suggestion and no body.
        EXPECT_EQ(response.error->code, 60) << response.error->description;  // CURLE_PEER_FAILED_VERIFICATION
        EXPECT_NE(response.error->recoverySuggestion, "");
        EXPECT_EQ(response.body, "");
    }
}

TEST_F(CurlHttpTest, AServerThatStallsIsAbandonedAfterTheTimeout) {
    server->route("/stall", {{"stall", true}});
    const auto started = std::chrono::steady_clock::now();
    // The second member of the request is a 1000 ms timeout that the stalled route never meets.
    // The 10 s bound below leaves room for a slow machine while still showing that the client gave
    // up.
    const auto response = fetchNow(http, {server->url("/stall"), std::chrono::milliseconds(1000)});
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, 28);  // CURLE_OPERATION_TIMEDOUT
    EXPECT_EQ(response.error->description, "Timeout was reached: nothing received for 1000 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(CurlHttpTest, AnAnswerLargerThanTheBoundIsCutOffNotHandedOver) {
    // The chunked route sends no length up front, so the bound must hold on the bytes that
    // actually arrive and not only on a declared size. In both cases the partial body is dropped.
    constexpr long kHundredMegabytes = 100L * 1024 * 1024;
    server->route("/huge", {{"huge", kHundredMegabytes}});
    server->route("/huge-chunked", {{"huge", kHundredMegabytes}, {"chunked", true}});
    for (const char* path : {"/huge", "/huge-chunked"}) {
        SCOPED_TRACE(path);
        const auto response = fetchNow(http, {server->url(path)});
        ASSERT_TRUE(response.error);
        EXPECT_EQ(response.error->code, 63);  // CURLE_FILESIZE_EXCEEDED
        EXPECT_EQ(response.body, "");
    }
}

TEST_F(CurlHttpTest, NothingListeningFailsAtOnce) {
    // A refused connection fails at once, with no timeout involved.
    const auto response = fetchNow(http, {kelvane::testing::closedPortUrl("/drivedb.h")});
    ASSERT_TRUE(response.error);
    EXPECT_EQ(response.error->code, 7);  // CURLE_COULDNT_CONNECT
}

}  // namespace
}  // namespace kelvane::platform::curl
