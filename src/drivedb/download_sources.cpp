/*
 * Builds the fixed download sources from configurable host names, in the order they are tried. For
 * mirrors it adds the patterns that read the newest revision and date off their history pages.
 */
#include "drivedb/download_sources.h"

namespace kelvane::drivedb {

std::string sourceForgeHistoryPattern() {
    return R"re(<tr class="rev">(?s).*<div class=.*revision="(\d{1,5})"(?s).*(\d{4}-\d{2}-\d{2}))re";
}

std::string gitHubHistoryPattern(const std::string& scheme, const std::string& subversionHost) {
    return R"re(git-svn-id: <a href=")re" + scheme + subversionHost +
           R"re(/p/smartmontools(?s).*@(\d{1,5})(?s).*datetime="(\d{4}-\d{2}-\d{2}))re";
}

std::vector<DownloadSource> dbsources(const SourceHosts& hosts) {
    const std::string https = "https://";
    return {
        {https + hosts.projectSite + "/export/HEAD/trunk/smartmontools/drivedb.h", "", ""},
        {https + hosts.sourceForge +
             "/p/smartmontools/code/HEAD/tree/trunk/smartmontools/drivedb.h?format=raw",
         https + hosts.sourceForge + "/p/smartmontools/code/HEAD/log/?path=/trunk/smartmontools/drivedb.h/",
         sourceForgeHistoryPattern()},
        {https + hosts.gitHub + "/mirror/smartmontools/raw/master/drivedb.h",
         https + hosts.gitHub + "/mirror/smartmontools/commits/master/drivedb.h",
         gitHubHistoryPattern("https://", hosts.subversion)},
        {https + hosts.gitHubRaw + "/smartmontools/smartmontools/master/smartmontools/drivedb.h",
         https + hosts.gitHub + "/smartmontools/smartmontools/commits/master/smartmontools/drivedb.h",
         gitHubHistoryPattern("http://", hosts.subversion)},
    };
}

}  // namespace kelvane::drivedb
