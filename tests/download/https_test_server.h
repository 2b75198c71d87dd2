#pragma once
// Real HTTPS servers for the download and upload tests: a test CA and server certificates made
// with the openssl command at test time, and python3's http.server behind TLS on 127.0.0.1,
// answering the routes a test sets and recording the POSTs it receives (https_server.py).

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kelvane::testing {

// Certificates in a folder: a CA, a server certificate it signed for 127.0.0.1 and localhost,
// one it signed for another host name only, and a self-signed one for 127.0.0.1.
struct TestCertificates {
    explicit TestCertificates(const std::filesystem::path& folder);  // throws when openssl fails
    std::filesystem::path caFile;
    std::filesystem::path serverCert, serverKey;
    std::filesystem::path otherHostCert, otherHostKey;
    std::filesystem::path selfSignedCert, selfSignedKey;
};

class HttpsTestServer {
  public:
    // Starts the server with this certificate; throws when it does not come up.
    HttpsTestServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                    const std::filesystem::path& folder);
    ~HttpsTestServer();  // kills the server
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // Sets the answer of a path (see https_server.py for its members).
    void route(const std::string& path, nlohmann::json answer);
    std::string url(const std::string& path) const;
    // "https://127.0.0.1:PORT".
    std::string origin() const;

    // A POST the server read whole.
    struct RecordedRequest {
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };
    // The POSTs so far, in the order they arrived.
    std::vector<RecordedRequest> recordedPosts() const;

  private:
    std::filesystem::path routes_;
    std::filesystem::path records_;
    nlohmann::json table_ = nlohmann::json::object();
    int pid_ = -1;
    int port_ = 0;
};

// A test suite with the certificates and one server signed by the test CA, made once for the
// suite in a folder of its own (removed afterwards).
class HttpsServerSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    static std::filesystem::path folder();

    static inline std::unique_ptr<TestCertificates> certificates;
    static inline std::unique_ptr<HttpsTestServer> server;
};

struct ProgramOutput {
    int exitStatus = -1;  // -1: did not exit normally
    std::string standardOutput, standardError;
};
// Runs a program (found on PATH) with an argument vector and collects its output.
ProgramOutput runCapturing(const std::vector<std::string>& argv);

// Starts a program (found on PATH) with its output discarded; returns its process id.
int spawnQuietly(const std::vector<std::string>& argv);

// A URL on 127.0.0.1 where nothing listens: connecting fails at once.
std::string closedPortUrl(const std::string& path);

}  // namespace kelvane::testing
