/*
 * Keeps the agent's status menu as a list of items. withFixedItems lays out the tag-0 commands and
 * remembers the ids of the progress, cancel and optional items. Drive items are built by
 * makeDriveItem and placed by insertByTag, so their positive tags keep them after the fixed items
 * in ascending order. Ids come from one counter starting at 1, which leaves 0 free to mean "no
 * item".
 */
#include "agent/status_menu.h"

#include <algorithm>
#include <cstdlib>

#include "agent/drive_detail_view.h"
#include "agent/drive_record_keys.h"

namespace kelvane::agent {

namespace {

// The two bases are 256 apart, so every drive with a life value sorts first while unit numbers
// stay below 256: disk2 with life gives 4098, disk1 without gives 4353.
constexpr std::int64_t kTagWithLife = 4096;
constexpr std::int64_t kTagWithoutLife = 4352;
// Each item owns 16 line ids from 2^24 up: item 5's submenu lines start at 16777216 + 5 * 16 =
// 16777296.
constexpr std::int32_t kSubmenuLineIdBase = 1 << 24;
constexpr std::int32_t kSubmenuLinesPerItem = 16;

StatusMenuItem command(const std::string& title, MenuCommand command) {
    StatusMenuItem item;
    item.title = localized(title);
    item.command = command;
    return item;
}

StatusMenuItem separator() {
    StatusMenuItem item;
    item.separator = true;
    return item;
}

}  // namespace

std::int64_t driveItemTag(const DriveRecord& drive) {
    // "disk2" gives 2; a name without a number after "disk" gives 0, as integer parsing of text does.
    std::string number = textOf(drive.bsd);
    // Only the first "disk" is erased, and atoll stops at the first non-digit, so "disk2s1"
    // becomes "2s1" and gives unit 2.
    if (auto at = number.find("disk"); at != std::string::npos) number.erase(at, 4);
    const std::int64_t unit = std::atoll(number.c_str());
    return unit + (drive.lifeRemaining ? kTagWithLife : kTagWithoutLife);
}

std::int32_t firstSubmenuLineId(std::int32_t itemId) {
    return kSubmenuLineIdBase + itemId * kSubmenuLinesPerItem;
}

StatusMenu StatusMenu::withFixedItems() {
    StatusMenu menu;
    menu.add(command("Open Kelvane…", MenuCommand::LaunchApplication));
    menu.add(command("Check for Updates…", MenuCommand::CheckForUpdateNow));
    menu.add(command("Send a Report…", MenuCommand::SendReport));
    auto progress = command("Collecting…", MenuCommand::None);
    progress.enabled = false;
    progress.hidden = true;
    // The id is kept rather than a position, because drive insertions and removals shift positions
    // but never ids.
    menu.reportProgressItemId_ = menu.add(std::move(progress));
    auto cancel = command("Cancel Report", MenuCommand::CancelReport);
    cancel.hidden = true;
    menu.cancelReportItemId_ = menu.add(std::move(cancel));
    auto quit = command("Quit Kelvane Agent", MenuCommand::Quit);
    quit.hidden = true;
    menu.optionalItemId_ = menu.add(std::move(quit));
    menu.add(separator());
    StatusMenuItem none;
    none.title = std::string(kNoDrivesTitle);
    none.enabled = false;
    menu.add(std::move(none));
    return menu;
}

std::int32_t StatusMenu::add(StatusMenuItem item) {
    item.id = nextId_++;
    items_.push_back(std::move(item));
    return items_.back().id;
}

StatusMenuItem* StatusMenu::itemWithId(std::int32_t id) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item.id == id; });
    // Id 0 is the unset value of the stored ids, so a lookup with it always answers null.
    return it == items_.end() || id == 0 ? nullptr : &*it;
}

StatusMenuItem* StatusMenu::itemWithTitle(std::string_view title) {
    auto it =
        std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item.title == title; });
    return it == items_.end() ? nullptr : &*it;
}

std::optional<std::size_t> StatusMenu::indexOfDrive(std::string_view bsd) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& object = items_[i].representedObject;
        if (!object) continue;
        auto it = object->find(record::kDriveBSD);
        if (it != object->end() && it->second.string() && *it->second.string() == bsd) return i;
    }
    return std::nullopt;
}

bool StatusMenu::hasDriveItems() const {
    // Fixed items keep tag 0 and drive tags start at 4096, so any positive tag marks a drive item.
    return std::any_of(items_.begin(), items_.end(), [](const auto& item) { return item.tag > 0; });
}

StatusMenuItem StatusMenu::makeDriveItem(const Dictionary& record) {
    StatusMenuItem item;
    // The id comes from the same counter as add, so it cannot clash with a fixed item even though
    // insertByTag places it.
    item.id = nextId_++;
    const DriveRecord drive = DriveRecord::from(record);
    item.title = textOf(drive.model);
    item.representedObject = record;
    item.tag = driveItemTag(drive);
    item.identifier = std::string(kDriveItemIdentifier);
    item.submenuTitles = {std::string(kDriveSubmenuTitle)};
    return item;
}

void StatusMenu::insertByTag(StatusMenuItem item) {
    // Using >= puts a new item before existing items of equal tag.
    auto before = std::find_if(items_.begin(), items_.end(),
                               [&](const auto& existing) { return existing.tag >= item.tag; });
    items_.insert(before, std::move(item));
}

void StatusMenu::removeAt(std::size_t index) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace kelvane::agent
