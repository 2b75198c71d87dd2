/*
 * Watches the data file's folder, or its nearest existing ancestor, plus the file itself when it
 * exists, and emits changed on any event. Each event re-arms every watch first, so a newly created
 * folder or a replaced file is covered before listeners run.
 */
#include "widget/qt/data_file_watcher.h"

namespace kelvane::widget {

namespace {

QString qtPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

DataFileWatcher::DataFileWatcher(const std::filesystem::path& dataFile, QObject* parent)
    : QObject(parent), dataFile_(std::filesystem::absolute(dataFile)) {
    // rearm runs before changed is emitted, so the watch set already matches the disk when
    // listeners reload.
    auto onChange = [this] {
        rearm();
        emit changed();
    };
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, onChange);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, onChange);
    rearm();
}

void DataFileWatcher::rearm() {
    // Both lists are cleared first so no path is watched twice and paths that vanished are
    // dropped.
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    auto folder = dataFile_.parent_path();
    std::error_code error;
    // Climbs from the file's folder to the first ancestor that is a directory. The root path, or
    // an empty path, ends the climb, and that path is then watched as it is.
    while (!folder.empty() && folder != folder.root_path() && !std::filesystem::is_directory(folder, error))
        folder = folder.parent_path();
    watcher_.addPath(qtPath(folder));
    // The file itself too, for writers that rewrite it in place.
    if (std::filesystem::exists(dataFile_, error)) watcher_.addPath(qtPath(dataFile_));
}

}  // namespace kelvane::widget
