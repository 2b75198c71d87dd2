// Health indicators: each drive item shows its drive's life with a coloured dot and in its
// title, and the status icon pulsates in yellow while any drive is at or below the threshold.

#include "agent/agent_names.h"
#include "agent/app_delegate.h"
#include "agent/drive_record_keys.h"
#include "agent/low_life_alert.h"
#include "foundation/text/format.h"

namespace kelvane::agent {

namespace {

// The pulse: from faint to nearly opaque in 0.9 s and back, without end.
constexpr platform::PulseAnimation kPulse{0.1, 0.9, 0.9, true, true};

}  // namespace

void AppDelegate::updateHealthIndicators() {
    bool anyLow = false;
    for (const auto& listed : statusMenu_.items()) {
        if (listed.tag == 0 || !listed.representedObject) continue;
        auto bsd = listed.representedObject->find(record::kDriveBSD);
        if (bsd == listed.representedObject->end() || !bsd->second.string()) continue;
        auto current = drivesDict_.record(*bsd->second.string());
        const auto drive = current ? std::optional(DriveRecord::from(*current)) : std::nullopt;
        // A drive that has left keeps its last title and image until its item is removed.
        if (!drive || !drive->model) continue;

        auto& item = *statusMenu_.itemWithId(listed.id);
        item.representedObject = *current;
        if (auto life = drive->lifeRemaining) {
            const bool low = isLowLife(*life, low_life_threshold_);
            anyLow = anyLow || low;
            item.imageName = low ? names::kLifeAtThresholdImage : names::kLifeAboveThresholdImage;
            item.title = text::format("%@ (%@%%)", {Value(*drive->model), Value::i64(*life)});
        } else {
            item.imageName = names::kNoLifeImage;
            item.title = *drive->model;
        }
    }
    showMenu();
    if (anyLow)
        start_pulsateIcon();
    else
        stop_pulsateIcon();
}

void AppDelegate::start_pulsateIcon() {
    if (!statusBar_ || !statusBar_->overlays().empty()) return;  // already pulsating
    statusBar_->addOverlay({names::kMenuIconYellow, kPulse});
}

void AppDelegate::stop_pulsateIcon() {
    if (statusBar_) statusBar_->removeOverlays();
}

}  // namespace kelvane::agent
