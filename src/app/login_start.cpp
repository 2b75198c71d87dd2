/*
 * Runs systemctl through QProcess to ask whether the agent's user unit is enabled, and to enable
 * or disable it. run waits at most ten seconds and returns the exit status with stdout and stderr
 * merged.
 */
#include "app/login_start.h"

#include <QProcess>

namespace kelvane::app {

namespace {

constexpr int kTimeoutMilliseconds = 10000;

struct Outcome {
    bool ran = false;
    int exitCode = -1;
    QString output;
};

Outcome run(const std::string& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString(program), arguments);
    // On timeout, or when the program never starts, the process is killed and reaped, and the
    // error string is reported as the output.
    if (!process.waitForFinished(kTimeoutMilliseconds)) {
        process.kill();
        process.waitForFinished();
        return {false, -1, process.errorString()};
    }
    return {process.exitStatus() == QProcess::NormalExit, process.exitCode(),
            QString::fromUtf8(process.readAll()).trimmed()};
}

}  // namespace

std::optional<bool> LoginStart::enabled() const {
    const auto outcome = run(systemctl_, {"--user", "is-enabled", kAgentUnit});
    if (!outcome.ran) return std::nullopt;
    // is-enabled prints the state; "enabled" exits 0, "disabled" 1, an unknown unit says so.
    if (outcome.output == "enabled") return true;
    if (outcome.output == "disabled") return false;
    // Any other printed state gives nullopt.
    return std::nullopt;
}

std::string LoginStart::setEnabled(bool enable) const {
    const auto outcome = run(systemctl_, {"--user", enable ? "enable" : "disable", kAgentUnit});
    if (outcome.ran && outcome.exitCode == 0) return "";
    return outcome.output.isEmpty() ? std::string("systemctl did not answer") : outcome.output.toStdString();
}

}  // namespace kelvane::app
