/*
 * Offers an e-mail through the desktop's xdg-email program. canCompose checks that the program is
 * executable, that there is at least one recipient and that the attachment is a regular file. argv
 * builds the argument vector, and compose runs it on the composer's queue with an environment
 * built from the desktop variable names, then tells the Done callback whether xdg-email exited
 * with status 0.
 */
#include "platform/linux/xdg_email.h"

#include <unistd.h>

#include "platform/linux/limited_process.h"

namespace kelvane::platform::linux_ {

namespace {

using namespace std::chrono_literals;

// What xdg-email needs to find the person's desktop and mail program.
const std::vector<std::string> kDesktopVariables{"HOME",
                                                 "DISPLAY",
                                                 "WAYLAND_DISPLAY",
                                                 "XAUTHORITY",
                                                 "XDG_RUNTIME_DIR",
                                                 "XDG_CURRENT_DESKTOP",
                                                 "XDG_SESSION_TYPE",
                                                 "XDG_DATA_DIRS",
                                                 "XDG_DATA_HOME",
                                                 "XDG_CONFIG_DIRS",
                                                 "XDG_CONFIG_HOME",
                                                 "DBUS_SESSION_BUS_ADDRESS",
                                                 "LANG",
                                                 "LC_ALL",
                                                 "BROWSER",
                                                 "KDE_FULL_SESSION",
                                                 "GNOME_DESKTOP_SESSION_ID",
                                                 "DESKTOP_SESSION"};
// A mail program that stays in the foreground while its window is open is left running; the
// offer counts as made once xdg-email has handed the message over.
constexpr auto kHandOverLimit = 24h;

}  // namespace

bool XdgEmailComposer::canCompose(const EmailMessage& message) const {
    std::error_code error;
    // The error_code overload makes a missing attachment give false rather than throw.
    return ::access(program_.c_str(), X_OK) == 0 && !message.recipients.empty() &&
           std::filesystem::is_regular_file(message.attachment, error);
}

std::vector<std::string> XdgEmailComposer::argv(const EmailMessage& message) const {
    // Options come first in a fixed order; with subject "S" and one recipient "r1" the vector ends
    // with --attach FILE --to r1.
    std::vector<std::string> out{program_.string(), "--utf8",     "--subject", message.subject,
                                 "--body",          message.body, "--attach",  message.attachment.string()};
    // Each address after --to, so none can be taken for an option.
    for (const auto& recipient : message.recipients) {
        out.push_back("--to");
        out.push_back(recipient);
    }
    return out;
}

void XdgEmailComposer::compose(EmailMessage message, Done done) {
    // The task captures this, so the composer must stay alive until every queued task has run;
    // done is called on the queue's thread.
    queue_->async([this, message = std::move(message), done = std::move(done)] {
        LimitedRunOptions options;
        options.environment = inheritedEnvironment(kDesktopVariables);
        // The deadline lies a day ahead, so a mail program that stays in the foreground is not cut
        // short.
        options.deadline = std::chrono::steady_clock::now() + kHandOverLimit;
        const auto run = runLimited(argv(message), options);
        // Only a normal exit with status 0 counts as shared; any other ending produces an error
        // text.
        const bool shared = run.end == LimitedRun::End::Exited && run.exitStatus == 0;
        // The error text prefers the program's output; with none, exit status 1 gives "xdg-email:
        // exit status 1". Without a done callback the result is dropped.
        if (done)
            done(shared, shared ? std::string()
                                : "xdg-email: " + (run.output.empty()
                                                       ? "exit status " + std::to_string(run.exitStatus)
                                                       : run.output));
    });
}

}  // namespace kelvane::platform::linux_
