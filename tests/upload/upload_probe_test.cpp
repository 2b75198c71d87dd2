// kelvane-probe upload as a person running a collector of their own runs it, against real
// HTTPS servers on 127.0.0.1: what reaches the server byte for byte, a signature that an
// independent HMAC computation (the openssl command) confirms, and a server that TLS does not
// verify getting nothing.

#include <strings.h>

#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "https_test_server.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// The key openssl signs with in opensslSignature; the body comparison passes only if the probe's
// signature matches it.
constexpr const char* kSigningKey = "Rw3kTq9ZbN6xLc2YhV8mPd5sGf1JuA7o";
// Must equal the boundary the Content-Type check expects, since both the header and expectedBody
// are built from it.
constexpr const char* kBoundary = "--E021AE92-95A4-478C-B2EB-F3944B03A652--";

// The body a collector expects for one file, written out from the layout it was promised.
std::string expectedBody(const std::string& file, const std::string& text, const std::string& id,
                         const std::string& signature) {
    // Each part opens with "--", the boundary and CRLF; the closing line instead adds "--" after
    // the boundary.
    const std::string delimiter = std::string("--") + kBoundary + "\r\n";
    return delimiter + "Content-Disposition: attachment; name=\"userfile\"; filename=\"" + file + "\"\r\n" +
           "Content-Type: application/octet-stream\r\n\r\n" + text + "\r\n" + delimiter +
           "Content-Disposition: form-data; name=\"UUID\"\r\n\r\n" + id + "\r\n" + delimiter +
           "Content-Disposition: form-data; name=\"salt\"\r\n\r\n" + id + "\r\n" + delimiter +
           "Content-Disposition: form-data; name=\"signature\"\r\n\r\n" + signature + "\r\n" + "--" +
           kBoundary + "--\r\n";
}

// Header names compare case-insensitively; an absent header gives "", so a check fails with a
// mismatch instead of throwing.
std::string header(const HttpsTestServer::RecordedRequest& post, const std::string& name) {
    for (const auto& [key, value] : post.headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return "";
}

class UploadProbeTest : public HttpsServerSuite {
  protected:
    // The static serial gives each fixture instance its own folder, root-1, then root-2, so no
    // test sees another's history files.
    UploadProbeTest() {
        static int serial = 0;
        root = folder() / ("root-" + std::to_string(++serial));
        // upload() passes root as --root, and the history files are written at this path under it.
        history = root / "Users/Shared/Tessaro/Kelvane Agent/SMARTlog";
        fs::create_directories(history);
    }
    void writeHistory(const std::string& name, const std::string& text) {
        std::ofstream(history / name, std::ios::binary) << text;
    }
    ProgramOutput upload(const std::string& server) {
        return runCapturing({KELVANE_PROBE_PATH, "upload", "--server", server, "--cacert",
                             certificates->caFile.string(), "--root", root.string()});
    }
    // HMAC-SHA256 of the text with the key, in Base64, as the openssl command computes it.
    std::string opensslSignature(const std::string& text) {
        // Written to root, not to history, so these scratch files are never among the files
        // uploaded.
        const auto input = root / "signed.txt", digest = root / "signature.bin";
        std::ofstream(input, std::ios::binary) << text;
        auto mac = runCapturing({"openssl", "dgst", "-sha256", "-hmac", kSigningKey, "-binary", "-out",
                                 digest.string(), input.string()});
        EXPECT_EQ(mac.exitStatus, 0) << mac.standardError;
        auto base64 = runCapturing({"openssl", "base64", "-A", "-in", digest.string()});
        EXPECT_EQ(base64.exitStatus, 0) << base64.standardError;
        // openssl base64 -A emits no trailing newline, so the text compares directly with the
        // signature in a body.
        return base64.standardOutput;
    }

    fs::path root, history;
};

TEST_F(UploadProbeTest, EachHistoryFileArrivesAsTheCollectorExpectsIt) {
    const std::string first = "Date,Time,Drive LifeRemaining\n2026-12-13,01:00:00,97\n";
    const std::string second = "Date,Time,Drive LifeRemaining\n2026-12-13,01:05:00,4 % · Crème\n";
    writeHistory("SMARTdata_ST6000NM0024-1HT17Z_Z4D0AAAA.csv", first);
    writeHistory("SMARTdata_Samsung SSD 870_s5y1bbbb.csv", second);
    // Not named like the SMARTdata_ files, and the two-file count below shows it is not sent.
    writeHistory("report.txt", "not history");

    const auto out = upload(server->origin());
    ASSERT_EQ(out.exitStatus, 0) << out.standardError;
    const auto result = nlohmann::json::parse(out.standardOutput);
    const std::string id = result.at("deviceId");
    EXPECT_EQ(result.at("endpoint"), server->url("/Kelvane/digest.php"));
    EXPECT_EQ(result.at("files").size(), 2u);

    // The signature covers the device id alone, which expectedBody also places in both the UUID
    // and salt parts.
    const auto signature = opensslSignature(id);
    // HMAC-SHA256 yields 32 bytes, and Base64 of 32 bytes is ceil(32/3)*4 = 44 characters.
    ASSERT_EQ(signature.size(), 44u);
    auto posts = server->recordedPosts();
    ASSERT_EQ(posts.size(), 2u);
    // The transfers run side by side: they arrive in any order.
    std::sort(posts.begin(), posts.end(), [](const auto& a, const auto& b) { return a.body < b.body; });
    const std::string expected[] = {
        expectedBody("SMARTdata_ST6000NM0024-1HT17Z_Z4D0AAAA.csv", first, id, signature),
        expectedBody("SMARTdata_Samsung SSD 870_s5y1bbbb.csv", second, id, signature),
    };
    for (std::size_t i = 0; i < posts.size(); ++i) {
        EXPECT_EQ(posts[i].path, "/Kelvane/digest.php");
        EXPECT_EQ(header(posts[i], "Content-Type"),
                  std::string("multipart/form-data; boundary=") + kBoundary);
        EXPECT_EQ(posts[i].body, expected[i]);
    }
    // 62 is the second file's character count: 64 UTF-8 bytes, with "·" and "è" taking two bytes
    // each.
    EXPECT_NE(
        out.standardError.find("AGT uploadFiles completion file: SMARTdata_Samsung SSD 870_s5y1bbbb.csv  "
                               "(data-length: 62) error: (null)  rsp url: " +
                               server->url("/Kelvane/digest.php")),
        std::string::npos)
        << out.standardError;

    // The next pass sends every file again, under the same identifier.
    ASSERT_EQ(upload(server->origin()).exitStatus, 0);
    // The same server has now recorded both files twice.
    EXPECT_EQ(server->recordedPosts().size(), 4u);
    // A third run reports the first run's device id.
    EXPECT_EQ(nlohmann::json::parse(upload(server->origin()).standardOutput).at("deviceId"), id);
}

TEST_F(UploadProbeTest, AServerTlsDoesNotVerifyGetsNothingAndNothingIsRetried) {
    writeHistory("SMARTdata_MODEL_SN1.csv", "row\n");
    HttpsTestServer otherHost(certificates->otherHostCert, certificates->otherHostKey, folder());
    HttpsTestServer selfSigned(certificates->selfSignedCert, certificates->selfSignedKey, folder());
    // Each server presents a certificate the probe must reject: exit status 1, no post recorded,
    // and an error string for the file.
    for (const auto* untrusted : {&otherHost, &selfSigned}) {
        const auto out = upload(untrusted->origin());
        EXPECT_EQ(out.exitStatus, 1) << out.standardError;
        EXPECT_EQ(untrusted->recordedPosts().size(), 0u);
        const auto result = nlohmann::json::parse(out.standardOutput);
        ASSERT_EQ(result.at("files").size(), 1u);
        EXPECT_TRUE(result["files"][0].at("error").is_string());
        const auto completion =
            out.standardError.find("AGT uploadFiles completion file: SMARTdata_MODEL_SN1.csv");
        ASSERT_NE(completion, std::string::npos) << out.standardError;
        // Searching past the first completion line proves there is exactly one, so the file was
        // tried only once.
        EXPECT_EQ(out.standardError.find("AGT uploadFiles completion", completion + 1), std::string::npos);
        EXPECT_NE(out.standardError.find("rsp url: (null)"), std::string::npos);
    }
}

TEST_F(UploadProbeTest, OnlyAnHttpsHostIsAcceptedAsTheServer) {
    writeHistory("SMARTdata_MODEL_SN1.csv", "row\n");
    // A plain http URL, an https URL with a path, and an empty value; the endpoint check above
    // shows the probe appends /Kelvane/digest.php to the origin itself.
    for (const std::string server : {"http://127.0.0.1:1", "https://127.0.0.1:1/elsewhere", ""}) {
        const auto out = upload(server);
        // Status 2, unlike the transfer failure's 1, and the message names the --server option.
        EXPECT_EQ(out.exitStatus, 2) << server;
        EXPECT_NE(out.standardError.find("--server"), std::string::npos) << out.standardError;
    }
}

}  // namespace
}  // namespace kelvane::testing
