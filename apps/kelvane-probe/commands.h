#pragma once
// kelvane-probe subcommands. Each takes the arguments after its own name and returns the exit
// status: 0 success, 1 the thing asked about is refused, unknown or unreadable, 2 bad usage
// or bad input file. Results go to standard output as JSON; reasons go to standard error.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::probe {

using Args = std::vector<std::string>;

// CFBundleName of the agent: it names the agent's folders (stored drive database, history,
// settings) on the simulated computers and on Linux alike.
inline constexpr std::string_view kAgentBundleName = "Kelvane Agent";

// Says why the arguments were refused, then the subcommand's usage line; exit status 2.
inline int usageError(const char* usage, const std::string& why) {
    std::fprintf(stderr, "kelvane-probe: %s\n%s\n", why.c_str(), usage);
    return 2;
}

int recordCommand(const Args& args);   // record NAME [--machine FIXTURE | --platform linux] [--root DIR]
int ataCommand(const Args& args);      // ata DIR|DEVICE [--db FILE] [--model M] [--firmware F] [--record DIR]
int nvmeCommand(const Args& args);     // nvme DIR|DEVICE [--record DIR]
int drivedbCommand(const Args& args);  // drivedb MODEL [FIRMWARE] [--db FILE]
int selftestCommand(const Args& args);  // selftest DIR|NAME [--extended]
int ioscanCommand(const Args& args);    // ioscan [FILE | --root DIR | --journal [--since-boot]]
int logoCommand(const Args& args);      // logo MODEL [--resources DIR]
// update-db [--sources FILE.json] [--cacert FILE] [--db-folder DIR] [--timeout SECONDS]
int updateDbCommand(const Args& args);
int uploadCommand(const Args& args);   // upload --server URL [--cacert FILE] [--root DIR]
int answersCommand(const Args& args);  // answers DISK

}  // namespace kelvane::probe
