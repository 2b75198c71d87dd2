// kelvane-probe: looks at one drive, recorded drive folder or drive database the way the agent
// would, and prints what it sees as JSON. For users checking a drive, and for tests.

#include <cstdio>
#include <cstring>
#include <string_view>

#include "commands.h"

namespace {

// One subcommand: the name matched against the first argument, its handler, and the usage line
// shown in the overall usage.
struct Command {
    const char* name;
    int (*run)(const kelvane::probe::Args&);
    const char* usage;
};

// Dispatch is by exact name in this order; the usage strings match those noted beside the
// declarations in commands.h.
constexpr Command kCommands[] = {
    {"record", kelvane::probe::recordCommand,
     "record NAME [--machine FIXTURE | --platform linux] [--root DIR]"},
    {"ata", kelvane::probe::ataCommand,
     "ata DIR|DEVICE [--db FILE] [--model M] [--firmware F] [--record DIR]"},
    {"nvme", kelvane::probe::nvmeCommand, "nvme DIR|DEVICE [--record DIR]"},
    {"drivedb", kelvane::probe::drivedbCommand, "drivedb MODEL [FIRMWARE] [--db FILE]"},
    {"selftest", kelvane::probe::selftestCommand, "selftest DIR|NAME [--extended]"},
    {"ioscan", kelvane::probe::ioscanCommand, "ioscan [FILE | --root DIR | --journal [--since-boot]]"},
    {"logo", kelvane::probe::logoCommand, "logo MODEL [--resources DIR]"},
    {"update-db", kelvane::probe::updateDbCommand,
     "update-db [--sources FILE.json] [--cacert FILE] [--db-folder DIR] [--timeout SECONDS]"},
    {"upload", kelvane::probe::uploadCommand, "upload --server URL [--cacert FILE] [--root DIR]"},
    {"answers", kelvane::probe::answersCommand, "answers DISK"},
};

// Lists every command's usage on standard error and returns 2, the status for bad usage.
int usage() {
    std::fprintf(stderr, "usage: kelvane-probe COMMAND ...\n");
    for (const auto& c : kCommands) std::fprintf(stderr, "  kelvane-probe %s\n", c.usage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string_view name = argv[1];
    for (const auto& c : kCommands) {
        // The handler gets only the arguments after the command name, and its return value becomes
        // the exit status.
        if (name == c.name) return c.run(kelvane::probe::Args(argv + 2, argv + argc));
    }
    // An unknown name is reported, then followed by the full usage and exit status 2.
    std::fprintf(stderr, "kelvane-probe: unknown command '%s'\n", argv[1]);
    return usage();
}
