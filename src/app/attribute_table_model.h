/*
 * A Qt table model over a vector of AttributeRow, refilled from a vsaDict by setAttributes.
 */
#pragma once
// A drive's SMART attributes as a Qt table model; failing rows carry a red background.

#include <QAbstractTableModel>

#include "app/attribute_rows.h"

namespace kelvane::app {

class AttributeTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The enum order is the column order: field and headerData both index by these values, and
    // ColumnCount is the number of columns.
    enum Column {
        IdColumn,
        NameColumn,
        ValueColumn,
        WorstColumn,
        ThresholdColumn,
        RawColumn,
        TypeColumn,
        WhenFailedColumn,
        ColumnCount
    };
    // Returns the row's failing flag as a bool for any column.
    static constexpr int FailingRole = Qt::UserRole + 1;

    explicit AttributeTableModel(QObject* parent = nullptr);
    void setAttributes(const Dictionary& vsaDict);
    const std::vector<AttributeRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<AttributeRow> rows_;
};

}  // namespace kelvane::app
