#pragma once
// The drive list of the main window as a Qt table model: one row per drive of the agent's
// table, replaced whole whenever the agent sends a new table.

#include <QAbstractTableModel>

#include "app/drive_summary.h"

namespace kelvane::app {

class DriveListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        DriveColumn,
        SerialColumn,
        ConnectionColumn,
        CapacityColumn,
        LifeColumn,
        HealthColumn,
        ColumnCount
    };
    enum Role {
        LifeRole = Qt::UserRole + 1,  // int percent, or invalid without a life value
        MarkRole,                     // LifeMark as int
        ExternalRole,                 // bool
        BsdRole,                      // QString
    };

    explicit DriveListModel(QObject* parent = nullptr);

    void setDrives(const Dictionary& table);
    void setLowLifeThreshold(std::int64_t threshold);
    const std::vector<DriveSummary>& drives() const { return drives_; }
    // The record of a row as the agent sent it; empty for a row that is not there.
    const Dictionary& record(int row) const;
    // The row of a drive; -1 when the list does not hold it.
    int rowOf(const std::string& bsd) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    void rebuild();
    Dictionary table_;
    std::vector<DriveSummary> drives_;
    std::int64_t threshold_ = 5;
};

}  // namespace kelvane::app
