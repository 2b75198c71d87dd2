// The status menu on a launched agent: drive items in tag order below the fixed items, "No
// Flash Drives Found", the detail panel, opening and closing, the optional item, the commands.

#include <gtest/gtest.h>

#include "menu_test_world.h"
#include "platform/desktop_text.h"

namespace kelvane::agent {
namespace {

using testing::driveRecord;
using testing::MenuWorld;

const std::vector<std::string> kFixedItems{"Open Kelvane…", "Check for Updates…", "Send a Report…", "----"};

std::vector<std::string> with(std::vector<std::string> front, const std::vector<std::string>& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// Items are listed in tag order, not in attach order. This case shows the numbers are compared as
// numbers: disk12 follows disk3, although "disk12" would come first as a string. The lifeless
// disk0 goes after every drive with a life value, even though its number is the lowest.
TEST(StatusMenuTest, DrivesWithALifeValueComeFirstEachByDiskNumber) {
    MenuWorld w;
    // With no drives attached, the dimmed "No Flash Drives Found" item is the only entry after the
    // fixed items.
    EXPECT_EQ(w.visibleTitles(), with(kFixedItems, {"No Flash Drives Found"}));
    w.attach(driveRecord("disk3", 80, "Three"));
    EXPECT_EQ(w.visibleTitles(), with(kFixedItems, {"Three (80%)"}));
    w.attach(driveRecord("disk1", 70, "One"));
    w.attach(driveRecord("disk0", std::nullopt, "Zero"));
    w.attach(driveRecord("disk12", 75, "Twelve"));
    // A drive with a life value gets a percentage after its name, and a lifeless one shows its
    // bare name.
    EXPECT_EQ(w.visibleTitles(), with(kFixedItems, {"One (70%)", "Three (80%)", "Twelve (75%)", "Zero"}));
}

// The tag is fixed when a drive first appears and is not recomputed on a reread.
TEST(StatusMenuTest, TagIsKeptWhenARereadGainsALifeValue) {
    MenuWorld w;
    w.attach(driveRecord("disk0", std::nullopt, "Zero"));
    w.attach(driveRecord("disk5", 50, "Five"));
    // disk0 now has a life value, yet it stays after disk5 because it keeps the tag it got while
    // lifeless.
    w.reread(driveRecord("disk0", 90, "Zero"));
    EXPECT_EQ(w.visibleTitles(), with(kFixedItems, {"Five (50%)", "Zero (90%)"}));
}

// Detaching a disk that was never shown changes nothing. Detaching the last drive brings the
// placeholder back, and detaching it again is a no-op.
TEST(StatusMenuTest, NoDrivesItemComesBackWithTheLastRemoval) {
    MenuWorld w;
    w.attach(driveRecord("disk1", 70, "One"));
    w.attach(driveRecord("disk2", 70, "Two"));
    w.detach("disk7");  // never shown: nothing goes
    EXPECT_EQ(w.visibleTitles(), with(kFixedItems, {"One (70%)", "Two (70%)"}));
    w.detach("disk1");
    EXPECT_EQ(w.visibleTitles(), with(kFixedItems, {"Two (70%)"}));
    w.detach("disk2");
    EXPECT_EQ(w.visibleTitles(), with(kFixedItems, {"No Flash Drives Found"}));
    w.detach("disk2");
    EXPECT_EQ(w.visibleTitles(), with(kFixedItems, {"No Flash Drives Found"}));
}

TEST(StatusMenuTest, DriveItemsCarryTheirTagIdentifierAndRecord) {
    MenuWorld w;
    w.attach(driveRecord("disk2", 70));
    w.attach(driveRecord("disk3", std::nullopt));
    // items() covers every menu entry, and the drive items are its last entries in tag order.
    const auto& items = w.app.statusMenu().items();
    ASSERT_GE(items.size(), 2u);
    // disk2 has a life value and disk3 has none, so disk3's larger tag places it last.
    EXPECT_EQ(items[items.size() - 2].tag, 4098);
    EXPECT_EQ(items.back().tag, 4355);
    EXPECT_EQ(items.back().identifier, "drive");
    // This is the submenu title the test world gives each drive item.
    EXPECT_EQ(items.back().submenuTitles, std::vector<std::string>{"TestSubMenu"});
    // The represented object is the drive record itself, whose serial driveRecord builds as "SN-"
    // plus the disk name.
    EXPECT_EQ(items.back().representedObject->at("Drive SN"), Value("SN-disk3"));
}

// Each case varies life, volume names and the internal flag. Missing life reads "Not Supported",
// while a life of 0 still reads "0%". Two comma-joined names take the "Volumes:" label, and one or
// no name takes "Volume:". An empty name list shows "-". The internal flag picks both the bus text
// and the picture name.
TEST(StatusMenuTest, HighlightingADriveFillsTheDetailPanel) {
    struct Case {
        std::optional<std::int64_t> life;
        std::string volNames;
        bool internal;
        DriveDetailView expected;
    };
    const Case cases[] = {
        {87,
         "Data,Backup",
         true,
         {"Disk", "SN-disk2", "Internal SATA Internal (disk2)", "87%", "Volumes:", "Data,Backup",
          "InternalDrive"}},
        {std::nullopt,
         "Stick",
         false,
         {"Disk", "SN-disk2", "External USB External (disk2)", "Not Supported", "Volume:", "Stick",
          "ExternalDrive"}},
        {0,
         "",
         true,
         {"Disk", "SN-disk2", "Internal SATA Internal (disk2)", "0%", "Volume:", "-", "InternalDrive"}},
    };
    for (const auto& c : cases) {
        MenuWorld w;
        w.attach(driveRecord("disk2", c.life, "Disk", c.volNames, c.internal));
        // The one drive item is the last visible item.
        const auto id = w.visibleItems().back().id;
        w.onMain([&] { w.item().highlight(id); });
        // Streaming the volume names labels whichever case fails.
        EXPECT_EQ(w.app.singleDiskView(), c.expected) << c.volNames;
    }
}

// Only a drive item fills the detail panel. A fixed item leaves it equal to a default
// DriveDetailView.
TEST(StatusMenuTest, HighlightingAFixedItemLeavesThePanelAlone) {
    MenuWorld w;
    w.attach(driveRecord("disk2", 70));
    w.onMain([&] { w.item().highlight(w.idOf("Send a Report…")); });
    EXPECT_EQ(w.app.singleDiskView(), DriveDetailView{});
}

// idOf returns 0 while the Quit item is hidden. Quit appears only while the menu is open and the
// option key is held, and holding the key after close shows nothing.
TEST(StatusMenuTest, OptionKeyShowsTheOptionalItemOnlyWhileHeldAndOpen) {
    MenuWorld w;
    w.onMain([&] { w.item().open(); });
    EXPECT_TRUE(w.item().hasMenuObserver());
    EXPECT_EQ(w.idOf("Quit Kelvane Agent"), 0);
    w.onMain([&] { w.item().holdModifiers(platform::kOptionKeyMask); });
    EXPECT_NE(w.idOf("Quit Kelvane Agent"), 0);
    w.onMain([&] { w.item().holdModifiers(0); });
    EXPECT_EQ(w.idOf("Quit Kelvane Agent"), 0);
    w.onMain([&] { w.item().open(); });  // a second open adds no second observer
    w.onMain([&] { w.item().close(); });
    EXPECT_FALSE(w.item().hasMenuObserver());
    w.onMain([&] { w.item().holdModifiers(platform::kOptionKeyMask); });
    EXPECT_EQ(w.idOf("Quit Kelvane Agent"), 0);
    // Every open logs a line, including the repeated one, while the single close logs once.
    EXPECT_EQ(w.world.messages(),
              (std::vector<std::string>{"AGT status bar menu opening...", "AGT status bar menu opening...",
                                        "AGT status bar menu closed"}));
}

// While a fixed item is highlighted, attaching a drive causes no refresh.
TEST(StatusMenuTest, OpenMenuIsRefreshedOnlyWhileADriveIsHighlighted) {
    MenuWorld w;
    w.attach(driveRecord("disk1", 70, "One"));
    w.onMain([&] {
        w.item().open();
        w.item().highlight(w.idOf("Open Kelvane…"));
    });
    w.attach(driveRecord("disk2", 70, "Two"));
    EXPECT_EQ(w.item().refreshCount(), 0);
    w.onMain([&] { w.item().highlight(w.idOf("One (70%)")); });
    w.attach(driveRecord("disk3", 70, "Three"));
    w.detach("disk2");
    // The count of 2 is one refresh for the attach of disk3 and one for the detach of disk2, both
    // made while "One" was highlighted.
    EXPECT_EQ(w.item().refreshCount(), 2);
    w.onMain([&] { w.item().close(); });
    w.detach("disk3");
    // After close, a detach causes no further refresh.
    EXPECT_EQ(w.item().refreshCount(), 2);
}

TEST(StatusMenuTest, FixedItemsRunTheirCommands) {
    MenuWorld w;
    w.onMain([&] {
        w.item().choose(w.idOf("Open Kelvane…"));
        w.item().choose(w.idOf("Check for Updates…"));
        w.item().choose(w.idOf("Send a Report…"));
        w.item().choose(w.idOf("No Flash Drives Found"));  // dimmed: does nothing
    });
    // Opened, the main application runs: the check goes to it (it has not connected yet, so the
    // request is dropped).
    EXPECT_EQ(w.world.messages(), (std::vector<std::string>{
                                      "AGT menu Open Kelvane...",
                                      "AGT menu Open Kelvane sts: 1  url: file:///Applications/Kelvane.app/",
                                      "AGT Check For Updates...", "AGT menu Send a Report..."}));
    // None of the fixed commands stops the main loop; only Quit does that.
    EXPECT_FALSE(w.world.dispatcher.stopped());
}

TEST(StatusMenuTest, QuitEndsTheAgentOnlyWhenShown) {
    MenuWorld w;
    // menu() lists hidden entries too, unlike idOf, which gave 0 for the hidden Quit item. So quit
    // holds a real id even though the item is not shown yet.
    const auto quit = [&] {
        for (const auto& item : w.item().menu())
            if (item.title == "Quit Kelvane Agent") return item.id;
        return 0;
    }();
    w.onMain([&] { w.item().choose(quit); });  // hidden: a stale click does nothing
    EXPECT_FALSE(w.world.dispatcher.stopped());
    // The work is queued and then run through runMainLoop rather than onMain. The Quit command
    // stops that loop, and stopped() confirms it.
    w.world.dispatcher.mainQueue()->async([&] {
        w.item().open();
        w.item().holdModifiers(platform::kOptionKeyMask);
        w.item().choose(quit);
    });
    w.world.dispatcher.runMainLoop();
    EXPECT_TRUE(w.world.dispatcher.stopped());
    EXPECT_EQ(w.world.messages().back(), "AGT menu Quit Kelvane Agent");
}

// The internal drive at 3% and the lifeless external drive get different dots. The empty volume
// list of the external drive prints as "-".
TEST(StatusMenuTest, TextShowsWhatAPersonSees) {
    MenuWorld w;
    w.attach(driveRecord("disk0", 3, "APPLE SSD AP0512Q", "Macintosh HD,Data"));
    w.attach(driveRecord("disk4", std::nullopt, "Ultra", "", false));
    EXPECT_EQ(platform::renderStatusItemText(w.item()),
              "Status item: MenuIcon\n"
              "  pulsing: MenuIconYellow over it, opacity 0.1 to 0.9 in 0.9 s and back, without end\n"
              "Menu:\n"
              "  Open Kelvane…\n"
              "  Check for Updates…\n"
              "  Send a Report…\n"
              "  ────────────────\n"
              "  🟡 APPLE SSD AP0512Q (3%)  ▸\n"
              "        (internal drive picture) APPLE SSD AP0512Q\n"
              "        Serial Number: SN-disk0\n"
              "        Internal SATA Internal (disk0)\n"
              "        Life Remaining: 3%\n"
              "        Volumes: Macintosh HD,Data\n"
              "  ⚪ Ultra  ▸\n"
              "        (external drive picture) Ultra\n"
              "        Serial Number: SN-disk4\n"
              "        External USB External (disk4)\n"
              "        Life Remaining: Not Supported\n"
              "        Volume: -\n");
}

}  // namespace
}  // namespace kelvane::agent
