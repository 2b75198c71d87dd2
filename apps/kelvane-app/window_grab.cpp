/*
 * Resizes the main window, waits for its drivesShown signal, selects the asked drive and tab, lets
 * the layout settle, saves a PNG and ends the event loop with 0 or 1. A shared flag keeps a
 * repeated drivesShown from saving twice, and it also stops the give-up timer from ending a grab
 * already under way.
 */
#include "window_grab.h"

#include <cstdio>

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include "app/agent_link.h"
#include "app/views/agent_banner.h"
#include "app/views/drive_detail_view.h"

namespace kelvane::appkit {

namespace {

constexpr int kSettleMilliseconds = 300;  // layouts and charts finish their first pass
constexpr int kGiveUpMilliseconds = 20000;

// With several tabs of the same text the last one wins; with none, the current tab stays.
void showTab(app::DriveDetailView& detail, const std::string& name) {
    for (int i = 0; i < detail.count(); ++i)
        if (detail.tabText(i).toStdString() == name) detail.setCurrentIndex(i);
}

// A drive that cannot be selected is only reported; the picture is still taken of whatever is
// selected.
void save(app::MainWindow& window, const GrabRequest& request) {
    if (!request.drive.empty() && !window.selectDrive(request.drive))
        std::fprintf(stderr, "kelvane-app: no drive %s to select\n", request.drive.c_str());
    if (!request.tab.empty()) showTab(window.detail(), request.tab);
    QTimer::singleShot(kSettleMilliseconds, &window, [&window, request] {
        const bool saved = window.grab().save(QString::fromStdString(request.file.string()), "PNG");
        if (!saved) std::fprintf(stderr, "kelvane-app: cannot write %s\n", request.file.c_str());
        QApplication::exit(saved ? 0 : 1);
    });
}

}  // namespace

void grabWhenShown(app::MainWindow& window, const GrabRequest& request) {
    window.resize(request.width, request.height);
    auto once = std::make_shared<bool>(false);
    auto saveOnce = [&window, request, once] {
        if (std::exchange(*once, true)) return;
        save(window, request);
    };
    QObject::connect(&window, &app::MainWindow::drivesShown, &window, saveOnce);
    QObject::connect(&window.banner(), &app::AgentBanner::startRequested, &window, [] {});
    // At 20 s this ends the run with 1 only if drivesShown never came; a save already waiting out
    // its 300 ms settle is left to finish.
    QTimer::singleShot(kGiveUpMilliseconds, &window, [once] {
        if (*once) return;
        std::fprintf(stderr, "kelvane-app: the agent sent no drives to grab\n");
        QApplication::exit(1);
    });
}

}  // namespace kelvane::appkit
