// kelvane-app: Kelvane's main window, the agent's client for people.

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <QApplication>
#include <QTimer>

#include "app/agent_defaults_file.h"
#include "app/agent_link.h"
#include "app/application_service.h"
#include "app/self_tests.h"
#include "app/views/main_window.h"
#include "app_options.h"
#include "platform/linux/linux_paths.h"
#include "window_grab.h"

namespace {

using namespace kelvane;

// The agent's bundle name names its folders and its settings file.
constexpr const char* kAgentBundleName = "Kelvane Agent";

// nullptr, said on standard error, when the bus cannot be reached: the window says what that costs.
std::unique_ptr<platform::dbus::BusConnection> connect(
    std::unique_ptr<platform::dbus::BusConnection> (*open)()) {
    try {
        return open();
    } catch (const platform::dbus::BusError& e) {
        std::fprintf(stderr, "kelvane-app: %s\n", e.what());
        return nullptr;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string problem;
    auto options = appkit::parseOptions(argc, argv, problem);
    if (!options) {
        std::fprintf(stderr, "kelvane-app: %s\n%s", problem.c_str(), appkit::usage().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(appkit::usage().c_str(), stdout);
        return 0;
    }
    const auto paths = platform::linux_::LinuxPaths::forCurrentUser();
    if (options->historyFolder.empty())
        options->historyFolder = paths.smartHistoryDirectory(kAgentBundleName);
    if (options->agentDefaults.empty()) options->agentDefaults = paths.defaultsFile(kAgentBundleName);

    auto session = connect(&platform::dbus::BusConnection::session);
    QApplication application(argc, argv);
    QApplication::setApplicationName("Kelvane");
    QApplication::setDesktopFileName("com.tessaro.Kelvane");
    // The object is served before the name is owned: the bus hands an activating call over the
    // moment the name has an owner.
    std::optional<app::ApplicationService> service;
    if (session) service.emplace(*session);
    // One window per session: a second start brings the open one to the front and ends.
    if (session && !options->grab && !app::claimApplicationName(*session)) {
        const auto unanswered = app::raiseRunningWindow(*session, options->links);
        if (unanswered.empty()) return 0;
        std::fprintf(stderr, "kelvane-app: the open Kelvane window did not answer (%s); opening another\n",
                     unanswered.c_str());
    }
    app::AgentLink agent(std::move(session), app::updateCheckReasonIn(options->agentDefaults));
    app::SelfTests selfTests(connect(&platform::dbus::BusConnection::system));
    app::MainWindow window(agent, selfTests,
                           {options->historyFolder, options->settings, options->agentDefaults});
    if (options->grab) appkit::grabWhenShown(window, *options->grab);
    if (service) {
        QObject::connect(&*service, &app::ApplicationService::raise, &window, [&window] {
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
            window.show();
            window.raise();
            window.activateWindow();
        });
    }
    window.show();
    agent.start();
    const int status = application.exec();
    service.reset();  // before the link ends the bus it serves on
    return status;
}
