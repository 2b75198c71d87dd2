#include "private_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

extern char** environ;

namespace kelvane::testing {

namespace {

// A bus like the system bus, but open to anyone: tests play root and the desktop on it.
std::filesystem::path writeSystemConfig(const std::filesystem::path& folder) {
    auto config = folder / "system.conf";
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>system</type>\n  <auth>EXTERNAL</auth>\n"
           "  <listen>unix:path="
        << (folder / "system_bus_socket").string()
        << "</listen>\n  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
           "    <allow send_type=\"method_call\"/>\n    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n</busconfig>\n";
    return config;
}

std::string readLine(int fd) {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

}  // namespace

PrivateBus::PrivateBus(Kind kind) : kind_(kind) {
    char folderTemplate[] = "/tmp/kelvane-bus-XXXXXX";
    if (!::mkdtemp(folderTemplate)) throw std::runtime_error("cannot make a folder for a private bus");
    folder_ = folderTemplate;
    std::vector<std::string> argv{"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--print-address=3"};
    if (kind == Kind::Session) {
        argv.push_back("--session");
        argv.push_back("--address=unix:path=" + (folder_ / "session_bus_socket").string());
    } else {
        argv.push_back("--config-file=" + writeSystemConfig(folder_).string());
    }
    // Both ends close on exec; the daemon's descriptor 3 is a duplicate, which stays open. (Closing
    // the read end in the child instead would close descriptor 3 itself whenever the read end
    // was 3, as it is in a process that has only its standard streams open.)
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for a private bus");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    // The daemon writes into its own folder, never into the test's output: a test that dies
    // without ending it (a sanitizer's abort) must not leave it holding the pipe its runner
    // reads to the end.
    const auto log = (folder_ / "dbus-daemon.log").string();
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int failed = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (!failed) address_ = readLine(pipeFds[0]);
    ::close(pipeFds[0]);
    if (failed || address_.empty()) {
        if (!failed) ::kill(pid_, SIGTERM), ::waitpid(pid_, nullptr, 0);
        std::filesystem::remove_all(folder_);
        throw std::runtime_error(
            "cannot start dbus-daemon for a private bus (is the dbus-daemon package installed?)");
    }
}

PrivateBus::~PrivateBus() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> PrivateBus::environment() const {
    const std::string variable =
        kind_ == Kind::Session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind(variable + "=", 0) != 0) env.emplace_back(*e);
    env.push_back(variable + "=" + address_);
    return env;
}

void PrivateBus::exportAddress() const {
    ::setenv(kind_ == Kind::Session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS",
             address_.c_str(), 1);
}

}  // namespace kelvane::testing
