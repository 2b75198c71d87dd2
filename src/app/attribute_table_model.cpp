/*
 * Serves the rows built by attributeRows to Qt views as a read-only table. setAttributes rebuilds
 * the whole row vector inside a model reset, and data answers each role from the stored
 * AttributeRow, with field picking the text for a column. A row's failing flag drives its own
 * role, its background, its text colour and its tooltip.
 */
#include "app/attribute_table_model.h"

#include <QColor>

namespace kelvane::app {

namespace {

// Column order follows the Column enum. The default branch serves WhenFailedColumn and any column
// past it.
const std::string& field(const AttributeRow& row, int column) {
    switch (column) {
        case AttributeTableModel::IdColumn:
            return row.id;
        case AttributeTableModel::NameColumn:
            return row.name;
        case AttributeTableModel::ValueColumn:
            return row.value;
        case AttributeTableModel::WorstColumn:
            return row.worst;
        case AttributeTableModel::ThresholdColumn:
            return row.threshold;
        case AttributeTableModel::RawColumn:
            return row.raw;
        case AttributeTableModel::TypeColumn:
            return row.type;
        default:
            return row.whenFailed;
    }
}

}  // namespace

AttributeTableModel::AttributeTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void AttributeTableModel::setAttributes(const Dictionary& vsaDict) {
    // The reset brackets the swap, so attached views drop every old index before rows_ changes.
    beginResetModel();
    rows_ = attributeRows(vsaDict);
    endResetModel();
}

int AttributeTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AttributeTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AttributeTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(field(row, index.column()));
        case FailingRole:
            return row.failing;
        case Qt::BackgroundRole:
            // Only failing rows get a background. Other rows return an invalid variant, so the
            // view keeps its default.
            return row.failing ? QVariant(QColor(0xff, 0xcd, 0xd2)) : QVariant();
        case Qt::ForegroundRole:
            return row.failing ? QVariant(QColor(0xb7, 0x1c, 0x1c)) : QVariant();
        case Qt::TextAlignmentRole:
            // Name, Type and When failed are text and align left; the numeric columns align right.
            return index.column() == NameColumn || index.column() >= TypeColumn
                       ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                       : QVariant(Qt::AlignRight | Qt::AlignVCenter);
        case Qt::ToolTipRole:
            return row.failing
                       ? QVariant("The value has reached the threshold: the drive predicts a failure.")
                       : QVariant();
        default:
            return {};
    }
}

QVariant AttributeTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const titles[] = {"ID",        "Name", "Value", "Worst",
                                         "Threshold", "Raw",  "Type",  "When failed"};
    // titles follows the Column enum order. Sections outside 0..ColumnCount-1 get no title.
    return section >= 0 && section < ColumnCount ? QVariant(titles[section]) : QVariant();
}

}  // namespace kelvane::app
