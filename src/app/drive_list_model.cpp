/*
 * Keeps the agent's drive table as it was received, plus a list of DriveSummary rows derived from
 * it by summarizeDrives using the low-life threshold. setDrives and setLowLifeThreshold each store
 * their input and call rebuild, which recomputes every summary inside a model reset. record maps a
 * row back to its entry in the stored table through the row's BSD name. data serves display text
 * plus custom roles for life, mark, external and BSD.
 */
#include "app/drive_list_model.h"

#include <QColor>

namespace kelvane::app {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

QString lifeText(const DriveSummary& drive) {
    // For example, life 87 shows "87 %", and a drive without a life value shows "Not supported".
    return drive.life ? QString("%1 %").arg(*drive.life) : QString("Not supported");
}

QColor healthColour(Health health) {
    // Both failing verdicts share one colour. NoSmartData falls through to the colour returned
    // after the switch.
    switch (health) {
        case Health::CriticalWarning:
        case Health::FailingAttributes:
            return QColor(0xc6, 0x28, 0x28);
        case Health::Passed:
            return QColor(0x2e, 0x7d, 0x32);
        case Health::NoSmartData:
            break;
    }
    return QColor(0x61, 0x61, 0x61);
}

}  // namespace

DriveListModel::DriveListModel(QObject* parent) : QAbstractTableModel(parent) {}

void DriveListModel::setDrives(const Dictionary& table) {
    table_ = table;
    rebuild();
}

void DriveListModel::setLowLifeThreshold(std::int64_t threshold) {
    threshold_ = threshold;
    rebuild();
}

void DriveListModel::rebuild() {
    beginResetModel();
    drives_ = summarizeDrives(table_, threshold_);
    endResetModel();
}

const Dictionary& DriveListModel::record(int row) const {
    // A function-local empty dictionary lets the method return a reference even when there is no
    // record.
    static const Dictionary none;
    if (row < 0 || static_cast<std::size_t>(row) >= drives_.size()) return none;
    // The lookup goes back to table_ by BSD name, so the returned record is the one stored by the
    // last setDrives.
    const Value* record = find(table_, drives_[static_cast<std::size_t>(row)].bsd);
    return record && record->dictionary() ? *record->dictionary() : none;
}

int DriveListModel::rowOf(const std::string& bsd) const {
    for (std::size_t i = 0; i < drives_.size(); ++i)
        if (drives_[i].bsd == bsd) return static_cast<int>(i);
    return -1;
}

int DriveListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(drives_.size());
}

int DriveListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DriveListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& drive = drives_[static_cast<std::size_t>(index.row())];
    switch (role) {
        // The custom roles answer for every column, unlike ForegroundRole and ToolTipRole, which
        // depend on the column.
        case LifeRole:
            return drive.life ? QVariant(static_cast<int>(*drive.life)) : QVariant();
        case MarkRole:
            return static_cast<int>(drive.mark);
        case ExternalRole:
            return drive.external;
        case BsdRole:
            return qs(drive.bsd);
        case Qt::ForegroundRole:
            return index.column() == HealthColumn ? QVariant(healthColour(drive.health)) : QVariant();
        case Qt::ToolTipRole:
            if (index.column() == HealthColumn) return qs(drive.healthText);
            // The drive column's tooltip joins the model and the BSD name, for example "X
            // (disk2)".
            if (index.column() == DriveColumn) return qs(drive.model + " (" + drive.bsd + ")");
            return {};
        // DisplayRole leaves this switch so that the column switch below picks the text.
        case Qt::DisplayRole:
            break;
        default:
            return {};
    }
    switch (index.column()) {
        case DriveColumn:
            return qs(drive.model);
        case SerialColumn:
            return qs(drive.serial);
        case ConnectionColumn:
            return qs(drive.connection);
        case CapacityColumn:
            return qs(drive.capacity);
        case LifeColumn:
            return lifeText(drive);
        case HealthColumn:
            return qs(drive.healthText);
        default:
            return {};
    }
}

QVariant DriveListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const titles[] = {"Drive",    "Serial number", "Connection",
                                         "Capacity", "Life",          "Health"};
    return section >= 0 && section < ColumnCount ? QVariant(titles[section]) : QVariant();
}

}  // namespace kelvane::app
