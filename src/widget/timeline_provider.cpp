/*
 * Builds the widget's entries from the data file. load reads the drives at the located path and
 * reports any failure. snapshot stamps them with now_. timeline wraps one snapshot with the Never
 * policy.
 */
#include "widget/timeline_provider.h"

#include "widget/drive_loader.h"

namespace kelvane::widget {

std::vector<Drive> TimelineProvider::load() const {
    auto loaded = loadDrives(locate_());
    // The loaded drives are returned even when a failure was reported.
    if (!loaded.failure.empty() && report_) report_(loaded.failure, loaded.detail);
    return std::move(loaded.drives);
}

DriveEntry TimelineProvider::placeholder() const {
    return DriveEntry{now_(), {sampleDrive()}};
}

DriveEntry TimelineProvider::snapshot() const {
    return DriveEntry{now_(), load()};
}

Timeline TimelineProvider::timeline() const {
    return Timeline{{snapshot()}, ReloadPolicy::Never};
}

}  // namespace kelvane::widget
