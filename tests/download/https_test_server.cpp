/*
 * Builds the HTTPS fixtures for the tests by running outside programs: openssl makes a CA and
 * three certificates, and python3 runs the server script with a certificate, a routes file, a port
 * file and a folder for recorded POSTs. This process and the server talk only through those files:
 * the constructor polls until the port file exists, route() rewrites the routes JSON, and
 * recordedPosts() reads numbered JSON files back. runCapturing and spawnQuietly are the two ways
 * to start a child: the first collects its output and exit status, the second discards the output
 * and returns a pid for the caller to kill and reap. HttpsServerSuite makes the certificates
 * before the server that needs them and tears down in the reverse order.
 */
#include "https_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Passed to posix_spawnp so that each child inherits this process's environment, including the
// no_proxy values that the server constructor sets.
extern char** environ;

namespace kelvane::testing {

namespace fs = std::filesystem;

namespace {

// The pointers point into the strings of args, so the result is usable only while args lives
// unchanged. The trailing nullptr ends the list as exec requires.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Reads until end of file (0) or an error (-1), so it returns only once every writer has closed
// the pipe. A read error simply ends the text.
std::string readAll(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Throws with openssl's standard error whenever the exit status is not 0, including when openssl
// cannot be started, since runCapturing then leaves the status at -1.
void openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto out = runCapturing(argv);
    if (out.exitStatus != 0) throw std::runtime_error("openssl " + args[0] + " failed: " + out.standardError);
}

// A key and a certificate for `subjectAltName`, signed by the CA or, without one, by itself.
void makeCertificate(const fs::path& folder, const std::string& name, const std::string& subjectAltName,
                     const fs::path* caCert, const fs::path* caKey) {
    // All files are named after name in the given folder: name.key and name.pem, plus name.csr and
    // name.ext for certificates that the CA signs.
    const auto key = (folder / (name + ".key")).string();
    const auto cert = (folder / (name + ".pem")).string();
    const std::string curve = "ec_paramgen_curve:prime256v1";
    // Without a CA, one req -x509 makes both the key and a self-signed certificate, and -addext
    // puts the subjectAltName into it.
    if (!caCert) {
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", key, "-out", cert,
                 "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + subjectAltName});
        return;
    }
    // With a CA, a signing request is made first and then signed by x509 -req. The subjectAltName
    // reaches the signed certificate through the extensions file given with -extfile, and
    // -CAcreateserial writes a serial file beside the CA.
    const auto request = (folder / (name + ".csr")).string();
    const auto extensions = folder / (name + ".ext");
    std::ofstream(extensions) << "subjectAltName=" << subjectAltName << "\n";
    openssl({"req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", key, "-out", request, "-subj",
             "/CN=" + name});
    openssl({"x509", "-req", "-in", request, "-CA", caCert->string(), "-CAkey", caKey->string(),
             "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", extensions.string()});
}

}  // namespace

// Standard output and standard error go to separate pipes. Standard error is drained on its own
// thread while standard output is read here, so a child that fills one pipe while the other is
// being read cannot stall both. If the spawn fails, the pipes are still read (they give empty
// text) and closed, and the result carries exit status -1 with a "cannot start" message.
ProgramOutput runCapturing(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Closing the read ends in the child keeps it from holding its own pipes open.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = -1;
    auto argv = argvOf(args);
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent closes its copies of the write ends next; without that, readAll would never see
    // end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    ProgramOutput result;
    std::string errText;
    std::thread errReader([&] { errText = readAll(err[0]); });
    result.standardOutput = readAll(out[0]);
    errReader.join();
    result.standardError = std::move(errText);
    ::close(out[0]);
    ::close(err[0]);
    if (spawned != 0) {
        result.standardError = "cannot start " + args[0];
        return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that dies from a signal reports -1, the same value as one that never started.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Makes the CA first, since the other certificates are signed with its key. Each certificate is
// valid for two days, and the paths are assigned only after every openssl run has succeeded.
TestCertificates::TestCertificates(const fs::path& folder) {
    fs::create_directories(folder);
    caFile = folder / "ca.pem";
    const fs::path caKey = folder / "ca.key";
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             caKey.string(), "-out", caFile.string(), "-days", "2", "-subj", "/CN=Kelvane Test CA"});
    makeCertificate(folder, "server", "IP:127.0.0.1,DNS:localhost", &caFile, &caKey);
    makeCertificate(folder, "otherhost", "DNS:other.test", &caFile, &caKey);
    // The self-signed certificate names the same hosts as the server one, so a client rejects it
    // only for its issuer and never for its host name.
    makeCertificate(folder, "selfsigned", "IP:127.0.0.1,DNS:localhost", nullptr, nullptr);
    // The comma joins two assignments into one statement; both take place, left first.
    serverCert = folder / "server.pem", serverKey = folder / "server.key";
    otherHostCert = folder / "otherhost.pem", otherHostKey = folder / "otherhost.key";
    selfSignedCert = folder / "selfsigned.pem", selfSignedKey = folder / "selfsigned.key";
}

// The static serial gives every server in this process its own file stem (server-1, server-2, …),
// so several servers can share one folder.
HttpsTestServer::HttpsTestServer(const fs::path& cert, const fs::path& key, const fs::path& folder) {
    // Requests to the test servers must never go through a proxy the environment names.
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    fs::create_directories(folder);
    static int serial = 0;
    const std::string stem = "server-" + std::to_string(++serial);
    routes_ = folder / (stem + "-routes.json");
    records_ = folder / (stem + "-posts");
    const fs::path portFile = folder / (stem + ".port");
    // Removing a port file and records left by an earlier run makes the wait below see only this
    // server's file, and lets the numbering in recordedPosts start again at 1.
    fs::remove(portFile);
    fs::remove_all(records_);
    fs::create_directories(records_);
    // The routes file exists (as an empty object) before the script starts.
    std::ofstream(routes_) << table_.dump();
    const std::string script = std::string(KELVANE_SOURCE_DIR) + "/tests/download/https_server.py";
    const std::vector<std::string> args{"python3",        script,           cert.string(),
                                        key.string(),     routes_.string(), portFile.string(),
                                        records_.string()};
    auto argv = argvOf(args);
    // No file actions are given, so the server writes its output to this process's standard output
    // and standard error.
    if (::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start python3");
    // Polls every 20 ms for up to 20 s until the port file appears.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(portFile)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the test server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream(portFile) >> port_;
}

// pid_ stays -1 if the spawn never happened. After SIGKILL, waitpid reaps the child so that no
// zombie is left.
HttpsTestServer::~HttpsTestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

// Each call adds or replaces one path and keeps the others. The whole table is written to a
// temporary file and renamed over the routes file, so a reader of that name sees either the old
// table or the new one in full, never a half-written file.
void HttpsTestServer::route(const std::string& path, nlohmann::json answer) {
    table_[path] = std::move(answer);
    const fs::path temporary = routes_.string() + ".new";
    std::ofstream(temporary) << table_.dump();
    fs::rename(temporary, routes_);
}

std::string HttpsTestServer::url(const std::string& path) const {
    return origin() + path;
}

std::string HttpsTestServer::origin() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

// Reads 1.json, 2.json and so on, and stops at the first number without a file. Headers are
// two-element arrays of name and value.
std::vector<HttpsTestServer::RecordedRequest> HttpsTestServer::recordedPosts() const {
    std::vector<RecordedRequest> posts;
    for (int n = 1;; ++n) {
        std::ifstream in(records_ / (std::to_string(n) + ".json"));
        if (!in) return posts;
        const auto json = nlohmann::json::parse(in);
        RecordedRequest post{json.at("path").get<std::string>(), {}, {}};
        for (const auto& header : json.at("headers")) post.headers.emplace_back(header.at(0), header.at(1));
        // The server wrote the body's bytes as Latin-1 text: each character is one byte again.
        const auto text = json.at("body").get<std::string>();
        // The JSON text is UTF-8, so each Latin-1 byte of 0x80 or above arrives as two bytes. Its
        // top two bits are in the lead byte's low bits and the rest in the continuation byte.
        // Example: 0xE9 arrives as C3 A9, giving ((0xC3 & 0x03) << 6) | (0xA9 & 0x3F) = 0xC0 |
        // 0x29 = 0xE9.
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                post.body += static_cast<char>(c);
            } else {
                post.body +=
                    static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
            }
        }
        posts.push_back(std::move(post));
    }
}

// Standard output and standard error go to /dev/null, and standard input is inherited. The caller
// owns the returned pid and must kill and waitpid it.
int spawnQuietly(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    auto argv = argvOf(args);
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// The certificates go in a subfolder and the server's files directly in the suite folder; both are
// made once for all tests of the suite.
void HttpsServerSuite::SetUpTestSuite() {
    certificates = std::make_unique<TestCertificates>(folder() / "certificates");
    server = std::make_unique<HttpsTestServer>(certificates->serverCert, certificates->serverKey, folder());
}

// The server is killed before the certificates and the folder it reads are removed.
void HttpsServerSuite::TearDownTestSuite() {
    server.reset();
    certificates.reset();
    fs::remove_all(folder());
}

// Built from the name of the running suite and the pid, so setup and teardown of one suite reach
// the same folder while different suites and runs stay apart. Outside any suite, "https" takes the
// suite name's place.
fs::path HttpsServerSuite::folder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_suite();
    return fs::temp_directory_path() /
           ("kelvane-" + std::string(test ? test->name() : "https") + "-" + std::to_string(::getpid()));
}

// sin_port stays 0 from value-initialisation, so bind lets the kernel pick a free loopback port.
// getsockname reads that port back, and closing the socket leaves it with no listener.
std::string closedPortUrl(const std::string& path) {
    // Bind a port and let it go: nothing listens there afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + path;
}

}  // namespace kelvane::testing
