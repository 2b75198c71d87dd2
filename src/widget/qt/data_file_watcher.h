#pragma once
// Tells when the widget's data file may have changed. The agent replaces the file by renaming
// a new one over it, so the folder is watched (inotify, through QFileSystemWatcher) rather than
// the file, whose watch would end with the first replacement. A folder that does not exist yet
// is waited for from its nearest existing ancestor.

#include <filesystem>

#include <QFileSystemWatcher>
#include <QObject>

namespace kelvane::widget {

class DataFileWatcher : public QObject {
    Q_OBJECT
  public:
    explicit DataFileWatcher(const std::filesystem::path& dataFile, QObject* parent = nullptr);

  signals:
    void changed();

  private:
    void rearm();

    std::filesystem::path dataFile_;
    QFileSystemWatcher watcher_;
};

}  // namespace kelvane::widget
