#include "app/views/drive_detail_view.h"

#include <optional>

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

#include "agent/drive_record_keys.h"
#include "agent/smart_history_file_name.h"
#include "app/attribute_table_model.h"
#include "app/drive_summary.h"
#include "app/self_tests.h"
#include "app/views/history_chart_view.h"

namespace kelvane::app {

namespace {

namespace key = agent::record;

constexpr const char* kNoConveyanceTest = "The helper runs short and extended tests only.";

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

DriveDetailView::DriveDetailView(std::filesystem::path historyFolder, SelfTests& selfTests, QWidget* parent)
    : QTabWidget(parent), historyFolder_(std::move(historyFolder)), selfTests_(selfTests) {
    addTab(buildOverview(), "Overview");
    attributes_ = new AttributeTableModel(this);
    attributeTable_ = new QTableView;
    attributeTable_->setModel(attributes_);
    attributeTable_->verticalHeader()->hide();
    attributeTable_->verticalHeader()->setDefaultSectionSize(attributeTable_->fontMetrics().height() + 8);
    attributeTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    attributeTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    attributeTable_->horizontalHeader()->setSectionResizeMode(AttributeTableModel::NameColumn,
                                                              QHeaderView::Stretch);
    addTab(attributeTable_, "Attributes");
    history_ = new HistoryChartView;
    addTab(history_, "History");
    addTab(buildSelfTests(), "Self-tests");
}

// Identity on the left, an NVMe drive's health log beside it; the page scrolls rather than
// pushing the drive list away.
QWidget* DriveDetailView::buildOverview() {
    overview_ = new QWidget;
    auto* layout = new QVBoxLayout(overview_);
    title_ = new QLabel;
    title_->setStyleSheet("font-size: 16pt; font-weight: bold;");
    layout->addWidget(title_);
    auto* columns = new QHBoxLayout;
    identity_ = new QFormLayout;
    columns->addLayout(identity_, 1);
    auto* healthColumn = new QVBoxLayout;
    healthTitle_ = new QLabel("NVMe health log");
    healthTitle_->setStyleSheet("font-weight: bold;");
    healthColumn->addWidget(healthTitle_);
    health_ = new QFormLayout;
    healthColumn->addLayout(health_);
    healthColumn->addStretch(1);
    columns->addSpacing(24);
    columns->addLayout(healthColumn, 1);
    layout->addLayout(columns);
    layout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(overview_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

// The drive runs a test by itself once told; the helper tells it, after polkit's question.
QWidget* DriveDetailView::buildSelfTests() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    selfTestStatus_ = new QLabel;
    selfTestStatus_->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    struct Offer {
        const char* title;
        std::optional<SelfTestKind> kind;
    };
    for (const auto& offer :
         {Offer{"Short test", SelfTestKind::Short}, Offer{"Extended test", SelfTestKind::Extended},
          Offer{"Conveyance test", std::nullopt}, Offer{"Abort", std::nullopt}}) {
        auto* button = new QPushButton(offer.title);
        buttons->addWidget(button);
        selfTestButtons_.append(button);
        if (offer.kind)
            connect(button, &QPushButton::clicked, this, [this, kind = *offer.kind] {
                selfTestStatus_->setText("Asking the helper to start the test…");
                selfTests_.start(disk_, kind);
            });
    }
    connect(selfTestButtons_.back(), &QPushButton::clicked, this, [this] { selfTests_.abort(disk_); });
    connect(&selfTests_, &SelfTests::answered, selfTestStatus_, &QLabel::setText);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(selfTestStatus_);
    layout->addStretch(1);
    return page;
}

QList<QPushButton*> DriveDetailView::selfTestButtons() const {
    return selfTestButtons_;
}

QString DriveDetailView::selfTestText() const {
    return selfTestStatus_->text();
}

void DriveDetailView::offerSelfTests(const Dictionary& record) {
    const auto why = QString::fromStdString(selfTests_.unavailableReason(record));
    for (auto* button : selfTestButtons_) {
        const bool conveyance = button == selfTestButtons_[2];
        button->setEnabled(why.isEmpty() && !conveyance);
        button->setToolTip(!why.isEmpty() ? why : conveyance ? QString(kNoConveyanceTest) : QString());
    }
    selfTestStatus_->setText(why.isEmpty() ? "Self-tests run through Kelvane's helper, which asks for an "
                                             "administrator's password."
                                           : why);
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
    disk_ = stringAt(record, key::kDriveBSD);
    fillIdentity(record);
    offerSelfTests(record);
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
