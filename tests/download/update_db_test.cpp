// kelvane-probe update-db as a user runs it, against real HTTPS servers on 127.0.0.1: a good
// source updates the stored file and the lookup sees the new entry; an untrusted server or a
// machine without network changes nothing.

#include <gtest/gtest.h>

#include "../drivedb/drivedb_test_support.h"
#include "drivedb/download_sources.h"
#include "https_test_server.h"

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using drivedb::testing::drivedbText;
using drivedb::testing::kExpandedVersion;
using drivedb::testing::readText;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test's constructor makes a fresh db-N folder under the suite folder, so no test sees
// another's stored file, while the server and certificates are shared across the suite.
class UpdateDbTest : public HttpsServerSuite {
  protected:
    UpdateDbTest() {
        static int serial = 0;
        dbFolder = folder() / ("db-" + std::to_string(++serial));
        fs::create_directories(dbFolder);
    }

    // The sources file sits beside the database folder and not inside it, so the check in the
    // untrusted-server test that the folder is empty stays meaningful. --cacert lets the probe
    // verify the suite server, and timeout is passed on as text.
    ProgramOutput updateDb(const nlohmann::json& sources, const std::string& timeout = "5") {
        const fs::path file = dbFolder.string() + "-sources.json";
        std::ofstream(file) << sources.dump();
        return runCapturing({KELVANE_PROBE_PATH, "update-db", "--sources", file.string(), "--cacert",
                             certificates->caFile.string(), "--db-folder", dbFolder.string(), "--timeout",
                             timeout});
    }
    void store(const std::string& text) { std::ofstream(stored(), std::ios::binary) << text; }
    fs::path stored() const { return dbFolder / "drivedb.h"; }

    fs::path dbFolder;
};

TEST_F(UpdateDbTest, AGoodSourceUpdatesTheStoredFileAndTheLookupSeesTheNewEntry) {
    store(drivedbText(kExpandedVersion, 2));
    const fs::path fresh = folder() / "fresh-drivedb.h";
    std::ofstream(fresh, std::ios::binary) << drivedbText("VERSION: 7.5 $Id$", 3);
    server->route("/smartmontools/raw/drivedb.h",
                  {{"type", "text/plain; charset=utf-8"}, {"file", fresh.string()}});
    // The commits route serves a small HTML history page. The pattern for host svn.test pulls the
    // revision 5612 and the commit time out of it, and the log line and the "build" field below
    // both reflect them.
    server->route("/smartmontools/commits/drivedb.h",
                  {{"type", "text/html"},
                   {"body",
                    "<li>git-svn-id: <a href=\"https://svn.test/p/smartmontools/code/trunk@5612\">r</a>"
                    "<relative-time datetime=\"2024-05-02T10:00:00Z\"></li>"}});
    const std::string database = server->url("/smartmontools/raw/drivedb.h");

    const auto out =
        updateDb(nlohmann::json::array({{{"database", database},
                                         {"commits", server->url("/smartmontools/commits/drivedb.h")},
                                         {"regex", drivedb::gitHubHistoryPattern("https://", "svn.test")}}}));

    ASSERT_EQ(out.exitStatus, 0) << out.standardError;
    EXPECT_EQ(out.standardError,
              "AGT SMART database download start...\n"
              "AGT SMART database download complete version 2024-05-02 (Revision 5612)  from "
              "source(0): " +
                  database + "\n");
    const auto result = nlohmann::json::parse(out.standardOutput);
    EXPECT_EQ(result["updated"], true);
    EXPECT_EQ(result["entries"], 4);
    EXPECT_EQ(result["build"], "5612");
    // The stored VERSION line is rewritten with the revision and the source's base URL; the served
    // "$Id$" is not kept as it was.
    EXPECT_TRUE(contains(readText(stored()), "VERSION: 7.5 $Id: drivedb.h 5612 2024-05-02 '" +
                                                 server->url("/smartmontools") + "' $"));

    // A separate probe run reads the stored file back and finds the new model, which shows that
    // the written file parses.
    const auto lookup =
        runCapturing({KELVANE_PROBE_PATH, "drivedb", "TESTMODEL-2", "--db", stored().string()});
    ASSERT_EQ(lookup.exitStatus, 0) << lookup.standardError;
    EXPECT_EQ(nlohmann::json::parse(lookup.standardOutput)["entry"]["modelfamily"], "Test Family 2");
}

TEST_F(UpdateDbTest, AnUntrustedServerFailsWithTheTlsErrorLoggedAndNothingWritten) {
    HttpsTestServer selfSigned(certificates->selfSignedCert, certificates->selfSignedKey, folder());
    selfSigned.route("/drivedb.h", {{"type", "text/plain"}, {"body", drivedbText(kExpandedVersion, 5)}});
    const std::string database = selfSigned.url("/drivedb.h");

    // This source names no commits page or pattern; the TLS failure on the database fetch alone
    // ends the run.
    const auto out = updateDb(nlohmann::json::array({{{"database", database}}}));

    EXPECT_EQ(out.exitStatus, 1);
    EXPECT_TRUE(contains(out.standardError,
                         "AGT download SMART database error(60) SSL peer certificate or SSH remote "
                         "key was not OK: "))
        << out.standardError;
    EXPECT_TRUE(
        contains(out.standardError, "  source(0): " + database + "\nAGT SMART database download failed\n"));
    EXPECT_FALSE(fs::exists(stored()));
    // A default-constructed directory_iterator is the end iterator, so equality means that the
    // folder is empty.
    EXPECT_EQ(fs::directory_iterator(dbFolder), fs::directory_iterator());  // no temporary file either
}

TEST_F(UpdateDbTest, WithoutNetworkEverySourceFailsQuicklyAndTheStoredFileStays) {
    const std::string old = drivedbText(kExpandedVersion, 2);
    store(old);
    nlohmann::json sources = nlohmann::json::array();
    // Each source gets its own closed port. Source 0 has no commits URL and the other three do, so
    // 4 database fetches plus 3 commit fetches give the 7 refusals counted below.
    for (int i = 0; i < 4; ++i) {
        sources.push_back({{"database", closedPortUrl("/smartmontools/drivedb.h")},
                           {"commits", i ? closedPortUrl("/commits") : ""},
                           {"regex", drivedb::sourceForgeHistoryPattern()}});
    }
    const auto started = std::chrono::steady_clock::now();
    // The timeout is 15 s, yet the run must end in under 10 s: refused connections fail at once
    // and never reach the timeout.
    const auto out = updateDb(sources, "15");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(out.exitStatus, 1);
    std::size_t refused = 0;
    // Advancing at past each match keeps the same match from being counted twice.
    for (std::size_t at = 0; (at = out.standardError.find("error(7) ", at)) != std::string::npos; ++at)
        ++refused;
    EXPECT_EQ(refused, 7u) << out.standardError;
    EXPECT_TRUE(out.standardError.ends_with("AGT SMART database download failed\n"));
    EXPECT_EQ(readText(stored()), old);
}

}  // namespace
}  // namespace kelvane::testing
