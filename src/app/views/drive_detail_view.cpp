#include "app/views/drive_detail_view.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "agent/drive_record_keys.h"
#include "agent/smart_history_file_name.h"
#include "app/attribute_table_model.h"
#include "app/drive_summary.h"
#include "app/views/history_chart_view.h"

namespace kelvane::app {

namespace {

namespace key = agent::record;

constexpr const char* kSelfTestsUnavailable =
    "Self-tests need the privileged helper, which the agent does not offer on this computer.";

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

void clearForm(QFormLayout& form) {
    while (form.rowCount() > 0) form.removeRow(0);
}

void addLine(QFormLayout& form, const QString& label, const QString& text, bool alarming = false) {
    auto* value = new QLabel(text);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    if (alarming) value->setStyleSheet("color: #b71c1c; font-weight: bold;");
    form.addRow(label + ":", value);
}

const Dictionary& dictionaryAt(const Dictionary& record, std::string_view name) {
    static const Dictionary none;
    const Value* value = find(record, name);
    return value && value->dictionary() ? *value->dictionary() : none;
}

bool flagAt(const Dictionary& record, std::string_view name) {
    const Value* value = find(record, name);
    return value && value->toBool();
}

QString orDash(const std::string& text) {
    return text.empty() ? QString("-") : qs(text);
}

}  // namespace

DriveDetailView::DriveDetailView(std::filesystem::path historyFolder, QWidget* parent)
    : QTabWidget(parent), historyFolder_(std::move(historyFolder)) {
    addTab(buildOverview(), "Overview");
    attributes_ = new AttributeTableModel(this);
    attributeTable_ = new QTableView;
    attributeTable_->setModel(attributes_);
    attributeTable_->verticalHeader()->hide();
    attributeTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    attributeTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    attributeTable_->horizontalHeader()->setSectionResizeMode(AttributeTableModel::NameColumn,
                                                              QHeaderView::Stretch);
    addTab(attributeTable_, "Attributes");
    history_ = new HistoryChartView;
    addTab(history_, "History");
    addTab(buildSelfTests(), "Self-tests");
}

QWidget* DriveDetailView::buildOverview() {
    overview_ = new QWidget;
    auto* layout = new QVBoxLayout(overview_);
    title_ = new QLabel;
    title_->setStyleSheet("font-size: 16pt; font-weight: bold;");
    layout->addWidget(title_);
    identity_ = new QFormLayout;
    layout->addLayout(identity_);
    healthTitle_ = new QLabel("Health");
    healthTitle_->setStyleSheet("font-weight: bold; margin-top: 12px;");
    layout->addWidget(healthTitle_);
    health_ = new QFormLayout;
    layout->addLayout(health_);
    layout->addStretch(1);
    return overview_;
}

QWidget* DriveDetailView::buildSelfTests() {
    selfTests_ = new QWidget;
    auto* layout = new QVBoxLayout(selfTests_);
    auto* why = new QLabel(kSelfTestsUnavailable);
    why->setWordWrap(true);
    layout->addWidget(why);
    for (const char* name : {"Short test", "Extended test", "Conveyance test", "Abort"}) {
        auto* button = new QPushButton(name);
        button->setEnabled(false);
        button->setToolTip(kSelfTestsUnavailable);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    return selfTests_;
}

QList<QPushButton*> DriveDetailView::selfTestButtons() const {
    return selfTests_->findChildren<QPushButton*>();
}

void DriveDetailView::fillIdentity(const Dictionary& record) {
    clearForm(*identity_);
    const auto summary = summarizeDrive(stringAt(record, key::kDriveBSD), record, 5);
    title_->setText(qs(summary.model));
    addLine(*identity_, "Serial number", orDash(summary.serial));
    addLine(*identity_, "Firmware", orDash(stringAt(record, key::kDriveFirmware)));
    addLine(*identity_, "Disk", orDash(summary.bsd));
    addLine(*identity_, "Type", orDash(stringAt(record, key::kDriveType)) + (summary.nvme ? " (NVMe)" : ""));
    addLine(*identity_, "Connection",
            orDash(summary.connection) + (summary.external ? ", external" : ", internal"));
    addLine(*identity_, "Capacity", qs(summary.capacity));
    const Value* rpm = kelvane::find(record, key::kDriveRPM);
    if (rpm && rpm->toInt64() > 0) addLine(*identity_, "Rotation", QString("%1 rpm").arg(rpm->toInt64()));
    addLine(*identity_, "Volumes", orDash(stringAt(record, key::kDriveVolNames)));
    addLine(*identity_, "Life remaining",
            summary.life ? QString("%1 %").arg(*summary.life) : "Not supported");
    addLine(*identity_, "Health", qs(summary.healthText),
            summary.health == Health::CriticalWarning || summary.health == Health::FailingAttributes);
    addLine(*identity_, "Last read", orDash(stringAt(record, key::kTimestamp)));
}

void DriveDetailView::showDrive(const Dictionary& record, double lowLifeThreshold) {
    setEnabled(true);
    fillIdentity(record);
    const auto& vsaDict = dictionaryAt(record, key::kVsaDict);
    const bool nvme = flagAt(record, key::kIsNVMe);
    clearForm(*health_);
    healthTitle_->setVisible(nvme);
    if (nvme)
        for (const auto& line : nvmeHealthLines(vsaDict))
            addLine(*health_, qs(line.label), qs(line.text), line.alarming);
    attributes_->setAttributes(nvme ? Dictionary{} : vsaDict);
    setTabEnabled(indexOf(attributeTable_), !nvme && !vsaDict.empty());
    const auto file = historyFolder_ / agent::historyFileName(stringAt(record, key::kDriveModel),
                                                              stringAt(record, key::kDriveSN));
    history_->showHistory(file, nvme, lowLifeThreshold);
}

void DriveDetailView::showNothing() {
    title_->setText("No drive selected");
    clearForm(*identity_);
    clearForm(*health_);
    attributes_->setAttributes({});
    setEnabled(false);
}

}  // namespace kelvane::app
