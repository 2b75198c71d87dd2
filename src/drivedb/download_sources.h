#pragma once
// dbsources: where a fresh drivedb.h comes from, in the order the sources are tried. Sources
// that serve the file from a version-control front end come with the file's commit history
// page and the pattern that finds the newest revision and its date there.

#include <string>
#include <vector>

namespace kelvane::drivedb {

struct DownloadSource {
    std::string database;  // URL of drivedb.h
    std::string commits;   // URL of its commit history page; "" when the source needs none
    std::string regex;     // finds revision (group 1) and date (group 2) on that page; "" when none
};

// The host names are configuration; the paths and queries are fixed.
struct SourceHosts {
    std::string projectSite = "www.smartmontools.org";
    std::string sourceForge = "sourceforge.net";
    std::string gitHub = "github.com";
    std::string gitHubRaw = "raw.githubusercontent.com";
    std::string subversion = "svn.code.sf.net";  // named inside the history pages of the mirrors
};

// The four sources: the project's site, its SourceForge code browser, the GitHub mirror, the
// project's own GitHub repository.
std::vector<DownloadSource> dbsources(const SourceHosts& hosts = {});

// The pattern for the SourceForge history page.
std::string sourceForgeHistoryPattern();
// The pattern for a GitHub history page whose commits carry "git-svn-id" lines naming the
// project's Subversion repository with the given scheme ("https://" or "http://").
std::string gitHubHistoryPattern(const std::string& scheme, const std::string& subversionHost);

}  // namespace kelvane::drivedb
