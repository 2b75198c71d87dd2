#pragma once
// A launched agent on a small simulated computer, for the status menu, the health indicators
// and the alerts: tests put drive records in the table and make the calls that discovery and
// the log timer make, on the main queue, and read what the desktop shows.

#include <optional>

#include "agent_test_world.h"
#include "platform/sim/sim_software.h"

namespace kelvane::agent::testing {

inline Dictionary driveRecord(const std::string& bsd, std::optional<std::int64_t> life,
                              const std::string& model = "", const std::string& volNames = "Data",
                              bool internal = true) {
    Dictionary record{{"Drive BSD", Value(bsd)},
                      {"Drive Model", Value(model.empty() ? "Model " + bsd : model)},
                      {"Drive SN", Value("SN-" + bsd)},
                      {"Drive Location", Value(internal ? "Internal" : "External")},
                      {"Drive Connection", Value(internal ? "SATA" : "USB")},
                      {"Drive Bay", Value(internal ? "Internal" : "External")},
                      {"Drive volNames", Value(volNames)},
                      {"isInternal", Value(internal)}};
    if (life) record["Drive LifeRemaining"] = Value::i64(*life);
    return record;
}

struct MenuWorld {
    explicit MenuWorld(nlohmann::json defaults = nlohmann::json::object(), std::string osVersion = "14.2")
        : world(std::move(defaults), std::move(osVersion)) {
        onMain([&] { app.applicationDidFinishLaunching(); });
        world.log->clear();
    }
    ~MenuWorld() { world.dispatcher.shutdown(); }

    void onMain(std::function<void()> task) {
        world.dispatcher.mainQueue()->async(std::move(task));
        world.dispatcher.drain();
    }

    // A drive attached: into the table, onto the menu, checked and shown, as discovery does.
    void attach(const Dictionary& record) {
        app.drivesDict().store(record.at("Drive BSD").stringOr(), record);
        onMain([&] {
            app.menuAddDrive(record);
            app.checkLowLifeAlert(record);
            app.updateHealthIndicators();
        });
    }
    void detach(const std::string& bsd) {
        app.drivesDict().remove(bsd);
        onMain([&] {
            app.menuRemoveDrive(bsd);
            app.updateHealthIndicators();
        });
    }
    // A log-timer pass that read this record again.
    void reread(const Dictionary& record) {
        app.drivesDict().replaceIfPresent(record.at("Drive BSD").stringOr(), record);
        onMain([&] {
            app.updateHealthIndicators();
            app.checkLowLifeAlert(record);
        });
    }

    platform::sim::SimStatusItem& item() { return *world.software.statusBar.item(); }
    platform::sim::SimNotifications& notifications() { return world.software.notifications; }
    std::vector<platform::MenuItem> visibleItems() {
        std::vector<platform::MenuItem> out;
        for (auto& i : item().menu())
            if (!i.hidden) out.push_back(i);
        return out;
    }
    std::vector<std::string> visibleTitles() {
        std::vector<std::string> out;
        for (auto& i : visibleItems()) out.push_back(i.separator ? "----" : i.title);
        return out;
    }
    // The id of the visible item with this title.
    std::int32_t idOf(const std::string& title) {
        for (auto& i : visibleItems())
            if (i.title == title) return i.id;
        return 0;
    }
    bool pulsating() { return !item().overlays().empty(); }

    AgentWorld world;
    AppDelegate app{world.platform, nullptr};
};

}  // namespace kelvane::agent::testing
