// The status menu: one item per drive in tag order, "No Flash Drives Found" while there is
// none, the drive detail panel for the highlighted drive, the optional item while Option (Alt)
// is held, and the commands of the fixed items.

#include "agent/app_delegate.h"
#include "eventlog/ts_log.h"

namespace kelvane::agent {

void AppDelegate::showMenu() {
    if (!statusBar_) return;
    statusBar_->setMenu(statusMenu_.picture([this](const Dictionary& record, std::int32_t firstId) {
        return detailViewLines(detailViewFor(DriveRecord::from(record), internalImage_, externalImage_),
                               firstId);
    }));
}

// A menu on screen draws the highlighted drive's panel again after the menu changed under it.
void AppDelegate::refreshOpenMenu() {
    auto* highlighted = statusMenu_.itemWithId(highlightedItem_);
    if (highlighted && highlighted->tag > 0 && statusBar_) statusBar_->refreshOpenMenu();
}

void AppDelegate::menuAddDrive(const Dictionary& record) {
    refreshOpenMenu();
    if (auto* none = statusMenu_.itemWithTitle(kNoDrivesTitle)) none->hidden = true;
    // Another item of the same drive is not looked for: discovery adds a drive once.
    statusMenu_.insertByTag(statusMenu_.makeDriveItem(record));
    showMenu();
}

void AppDelegate::menuRemoveDrive(const std::string& bsd) {
    if (auto index = statusMenu_.indexOfDrive(bsd)) {
        refreshOpenMenu();
        const auto id = statusMenu_.items()[*index].id;
        if (highlightedItem_ == id) highlightedItem_ = 0;
        if (detailViewHolder_ == id) detailViewHolder_ = 0;
        statusMenu_.removeAt(*index);
    }
    if (!statusMenu_.hasDriveItems())
        if (auto* none = statusMenu_.itemWithTitle(kNoDrivesTitle)) none->hidden = false;
    showMenu();
}

void AppDelegate::menuWillHighlightItem(std::int32_t itemId) {
    highlightedItem_ = itemId;
    const auto* item = statusMenu_.itemWithId(itemId);
    if (!item || item->tag == 0 || !item->representedObject) return;
    singleDiskView_ =
        detailViewFor(DriveRecord::from(*item->representedObject), internalImage_, externalImage_);
    detailViewHolder_ = itemId;
}

void AppDelegate::menuWillOpen() {
    tsLog::entry("AGT status bar menu opening...");
    if (menuObserver_ || !statusBar_) return;
    menuObserver_ = true;
    // Checked on every pass while the menu is open, so the optional item comes and goes with
    // the Option (Alt) key without the menu being opened again.
    statusBar_->setMenuObserver([this] {
        auto* optional = statusMenu_.optionalItem();
        if (!optional) return;
        const bool hidden = (statusBar_->modifierFlags() & platform::kOptionKeyMask) == 0;
        if (optional->hidden == hidden) return;
        optional->hidden = hidden;
        showMenu();
    });
}

void AppDelegate::menuDidClose() {
    tsLog::entry("AGT status bar menu closed");
    highlightedItem_ = 0;
    if (!menuObserver_) return;
    statusBar_->setMenuObserver({});
    menuObserver_ = false;
}

void AppDelegate::menuItemChosen(std::int32_t itemId) {
    const auto* item = statusMenu_.itemWithId(itemId);
    if (!item || !item->enabled || item->hidden) return;
    switch (item->command) {
        case MenuCommand::LaunchApplication:
            launchApplication();
            break;
        case MenuCommand::CheckForUpdateNow:
            checkForUpdateNow();
            break;
        case MenuCommand::SendReport:
            sendReport();
            break;
        case MenuCommand::CancelReport:
            cancelReport();
            break;
        case MenuCommand::Quit:
            quitFromMenu();
            break;
        case MenuCommand::None:
            break;
    }
}

// The person asked the agent to stop: the main loop ends and the agent exits normally.
void AppDelegate::quitFromMenu() {
    tsLog::entry("AGT menu Quit Kelvane Agent");
    dispatcher_.stop();
}

}  // namespace kelvane::agent
