#pragma once
// The status menu as the agent keeps it: the fixed items of its layout, "No Flash Drives Found",
// the optional item, and one item per drive with its tag and drive record. The desktop gets a
// picture of it (platform::MenuItem) after every change.
//
// Layout, top to bottom: the commands (open the main application, check for updates, send a
// report, and the optional "Quit" shown only while Option/Alt is held), a separator, "No Flash
// Drives Found", then the drive items. While a report runs, its progress and a command that
// cancels it follow the report command. Every fixed item has tag 0, so drive items, ordered by
// tag, always follow them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/drive_record.h"
#include "foundation/value.h"
#include "platform/desktop.h"

namespace kelvane::agent {

enum class MenuCommand { None, LaunchApplication, CheckForUpdateNow, SendReport, CancelReport, Quit };

inline constexpr std::string_view kNoDrivesTitle = "No Flash Drives Found";
inline constexpr std::string_view kDriveSubmenuTitle = "TestSubMenu";
inline constexpr std::string_view kDriveItemIdentifier = "drive";

struct StatusMenuItem {
    std::int32_t id = 0;
    std::string title;
    std::string imageName;
    std::int64_t tag = 0;  // > 0 for drive items
    std::string identifier;
    bool separator = false;
    bool enabled = true;
    bool hidden = false;
    std::optional<Dictionary> representedObject;
    std::vector<std::string> submenuTitles;
    MenuCommand command = MenuCommand::None;
};

class StatusMenu {
  public:
    // The fixed items of the agent's menu.
    static StatusMenu withFixedItems();

    const std::vector<StatusMenuItem>& items() const { return items_; }
    StatusMenuItem* itemWithId(std::int32_t id);
    StatusMenuItem* itemWithTitle(std::string_view title);
    StatusMenuItem* optionalItem() { return itemWithId(optionalItemId_); }
    StatusMenuItem* reportProgressItem() { return itemWithId(reportProgressItemId_); }
    StatusMenuItem* cancelReportItem() { return itemWithId(cancelReportItemId_); }
    // The first item whose represented object is the drive with this BSD name.
    std::optional<std::size_t> indexOfDrive(std::string_view bsd) const;
    bool hasDriveItems() const;

    // A new drive item, ready to insert: its id is not yet used.
    StatusMenuItem makeDriveItem(const Dictionary& record);
    // Before the first item whose tag is at least the new item's tag, else at the end.
    void insertByTag(StatusMenuItem item);
    void removeAt(std::size_t index);

    // Each drive item's submenu shows the detail panel of its own drive: the shared panel
    // follows the highlighted item, and a desktop that draws the menu itself must have every
    // drive's panel ready before the pointer gets there.
    template <typename DetailLines>
    std::vector<platform::MenuItem> picture(DetailLines detailLinesOf) const;

  private:
    std::int32_t add(StatusMenuItem item);

    std::vector<StatusMenuItem> items_;
    std::int32_t nextId_ = 1;
    std::int32_t optionalItemId_ = 0;
    std::int32_t reportProgressItemId_ = 0;
    std::int32_t cancelReportItemId_ = 0;
};

// The tag a drive item gets: its unit number + 4096 with a life value, + 4352 without, so
// drives with a life value come first.
std::int64_t driveItemTag(const DriveRecord& drive);

// Ids of the lines of a drive item's submenu, clear of the items' own ids.
std::int32_t firstSubmenuLineId(std::int32_t itemId);

template <typename DetailLines>
std::vector<platform::MenuItem> StatusMenu::picture(DetailLines detailLinesOf) const {
    std::vector<platform::MenuItem> out;
    for (const auto& item : items_) {
        platform::MenuItem shown{item.id,     item.title, item.imageName, item.separator, item.enabled,
                                 item.hidden, {}};
        if (item.representedObject && item.tag != 0)
            shown.submenu = detailLinesOf(*item.representedObject, firstSubmenuLineId(item.id));
        out.push_back(std::move(shown));
    }
    return out;
}

}  // namespace kelvane::agent
