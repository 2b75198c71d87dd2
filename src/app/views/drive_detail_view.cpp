/*
 * Shows one drive record on four tabs: identity and, for NVMe drives, the health log; the SMART
 * attribute table; the history chart; and the self-test page. showDrive rebuilds the tabs from
 * each new record and asks SelfTests whether tests can run and whether logs can be read. It then
 * starts a log read whose answer arrives later through the logsRead signal. showLogs ignores logs
 * of any other drive and sets the progress, the results, the capabilities, the error log and which
 * buttons are enabled. showNothing empties the view and disables it.
 */
#include "app/views/drive_detail_view.h"

#include <optional>

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "agent/drive_record_keys.h"
#include "agent/smart_history_file_name.h"
#include "app/attribute_table_model.h"
#include "app/drive_logs.h"
#include "app/drive_summary.h"
#include "app/self_tests.h"
#include "app/views/history_chart_view.h"

namespace kelvane::app {

namespace {

namespace key = agent::record;

// Tooltips shown on self-test buttons that are disabled, telling why.
constexpr const char* kNoConveyanceTest = "This drive offers no conveyance self-test.";
constexpr const char* kNvmeNoConveyanceTest = "NVMe drives have no conveyance self-test.";
constexpr const char* kNoTestRunning = "No self-test is running.";
// The buttons of the self-test page, in order.
enum Button { ShortButton, ExtendedButton, ConveyanceButton, AbortButton };

// These indexes into selfTestButtons_ rely on buildSelfTests appending the buttons in this same
// order.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Row 0 is removed until no rows are left; removeRow also deletes that row's widgets, so labels do
// not pile up when the form is filled again.
void clearForm(QFormLayout& form) {
    while (form.rowCount() > 0) form.removeRow(0);
}

// The label gets a colon, so "Firmware" becomes "Firmware:". The value can be selected and wraps,
// and `alarming` makes it bold and red.
void addLine(QFormLayout& form, const QString& label, const QString& text, bool alarming = false) {
    auto* value = new QLabel(text);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setWordWrap(true);
    if (alarming) value->setStyleSheet("color: #b71c1c; font-weight: bold;");
    form.addRow(label + ":", value);
}

// When the entry is missing or is not a dictionary, this returns a shared static empty dictionary,
// so callers always get a reference that is still valid after the call.
const Dictionary& dictionaryAt(const Dictionary& record, std::string_view name) {
    static const Dictionary none;
    const Value* value = find(record, name);
    return value && value->dictionary() ? *value->dictionary() : none;
}

// A missing entry counts as false.
bool flagAt(const Dictionary& record, std::string_view name) {
    const Value* value = find(record, name);
    return value && value->toBool();
}

// An empty text is shown as "-" so a form row never looks blank.
QString orDash(const std::string& text) {
    return text.empty() ? QString("-") : qs(text);
}

// Background of every cell in a self-test log row whose result failed.
const QColor kFailingRow(255, 205, 210);

QLabel* sectionTitle(const QString& text) {
    auto* title = new QLabel(text);
    title->setStyleSheet("font-weight: bold; margin-top: 8px;");
    return title;
}

QLabel* wrappedLabel() {
    // Starts as "-", the same placeholder clearLogs puts back. The top alignment keeps the text at
    // the top of its column.
    auto* label = new QLabel("-");
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return label;
}

std::string capabilitiesSentence(const DriveLogs& logs) {
    // Three cases. The drive may not say what it offers, it may offer no self-tests, or it gets
    // one line per test. For example, short 2, extended 0 and no conveyance test give "about " +
    // durationText(2), then "no time given", then "No conveyance self-test.".
    if (!logs.offer) return "The drive does not say which self-tests it offers.";
    const auto& offer = *logs.offer;
    if (!offer.selfTest) return "The drive runs no self-tests.";
    // A drive that gives no time for a test says nothing of it, rather than "about 0 minutes".
    auto about = [](unsigned minutes) {
        return minutes ? "about " + durationText(minutes) : "no time given";
    };
    std::string text = "Short self-test: " + about(offer.shortMinutes) +
                       ".\nExtended self-test: " + about(offer.extendedMinutes) + ".";
    text += offer.conveyance ? "\nConveyance self-test: " + about(offer.conveyanceMinutes) + "."
                             : "\nNo conveyance self-test.";
    return text;
}

std::string errorLogSentence(const DriveLogs& logs) {
    // A nullopt count means the drive keeps no log, and 0 means an empty one. A count of 1 gives
    // "1 error recorded…" and 3 gives "3 errors recorded…". Each recent error then adds a line
    // such as "At 1200 hours: <command> (<error>)", without the brackets when the error text is
    // empty.
    if (!logs.lifetimeErrors) return "The drive keeps no error log.";
    if (*logs.lifetimeErrors == 0) return "No errors recorded.";
    std::string text = std::to_string(*logs.lifetimeErrors) + " error" +
                       (*logs.lifetimeErrors == 1 ? "" : "s") + " recorded over the drive's life.";
    for (const auto& error : logs.recentErrors)
        text += "\nAt " + std::to_string(error.powerOnHours) + " hours: " + error.command +
                (error.error.empty() ? "" : " (" + error.error + ")");
    return text;
}

}  // namespace

// The tabs are added in the order Overview, Attributes, History, Self-tests. Only the attribute
// model has a parent here; the other widgets become children of the tab widget when they are added
// as tabs.
DriveDetailView::DriveDetailView(std::filesystem::path historyFolder, SelfTests& selfTests, QWidget* parent)
    : QTabWidget(parent), historyFolder_(std::move(historyFolder)), selfTests_(selfTests) {
    addTab(buildOverview(), "Overview");
    attributes_ = new AttributeTableModel(this);
    attributeTable_ = new QTableView;
    attributeTable_->setModel(attributes_);
    attributeTable_->verticalHeader()->hide();
    // Rows are one line of text high plus 8 pixels of padding.
    attributeTable_->verticalHeader()->setDefaultSectionSize(attributeTable_->fontMetrics().height() + 8);
    attributeTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    attributeTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every column fits its contents except the name column, which takes the remaining width.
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
    // overview_ is the content widget, while the tab holds the scroll area returned below;
    // overview() therefore gives the content and not the scroll area.
    overview_ = new QWidget;
    auto* layout = new QVBoxLayout(overview_);
    title_ = new QLabel;
    title_->setStyleSheet("font-size: 16pt; font-weight: bold;");
    layout->addWidget(title_);
    auto* columns = new QHBoxLayout;
    identity_ = new QFormLayout;
    columns->addLayout(identity_, 1);
    auto* healthColumn = new QVBoxLayout;
    // showDrive shows this title only for NVMe records.
    healthTitle_ = new QLabel("NVMe health log");
    healthTitle_->setStyleSheet("font-weight: bold;");
    healthColumn->addWidget(healthTitle_);
    health_ = new QFormLayout;
    healthColumn->addLayout(health_);
    // The stretch keeps the health lines at the top of their column when the identity column is
    // taller.
    healthColumn->addStretch(1);
    columns->addSpacing(24);
    columns->addLayout(healthColumn, 1);
    layout->addLayout(columns);
    layout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidget(overview_);
    // The content follows the scroll area's size, so scroll bars appear only when the content does
    // not fit.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

// The drive runs a test by itself once told; the helper tells it, after polkit's question. Its
// progress and results, and what else the drive logs, come from the drive's own logs.
QWidget* DriveDetailView::buildSelfTests() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    selfTestStatus_ = new QLabel;
    selfTestStatus_->setWordWrap(true);
    auto* buttons = new QHBoxLayout;
    struct Offer {
        const char* title;
        // An empty kind marks the Abort button, which gets its own handler after the loop.
        std::optional<SelfTestKind> kind;
    };
    for (const auto& offer :
         {Offer{"Short test", SelfTestKind::Short}, Offer{"Extended test", SelfTestKind::Extended},
          Offer{"Conveyance test", SelfTestKind::Conveyance}, Offer{"Abort", std::nullopt}}) {
        auto* button = new QPushButton(offer.title);
        buttons->addWidget(button);
        // The buttons are appended in the order of the Button enum, which the other methods use as
        // indexes.
        selfTestButtons_.append(button);
        if (offer.kind)
            connect(button, &QPushButton::clicked, this, [this, kind = *offer.kind] {
                // This text stays until SelfTests emits answered, which replaces it with the
                // helper's answer.
                selfTestStatus_->setText("Asking the helper to start the test…");
                selfTests_.start(disk_, nvme_, kind);
            });
    }
    // back() is the Abort button, the last one appended.
    connect(selfTestButtons_.back(), &QPushButton::clicked, this, [this] {
        selfTestStatus_->setText("Asking the helper to stop the test…");
        selfTests_.abort(disk_, nvme_);
    });
    // Only the message reaches the label; the succeeded flag is dropped, because Qt lets a slot
    // take fewer arguments than the signal.
    connect(&selfTests_, &SelfTests::answered, selfTestStatus_, &QLabel::setText);
    // logsRead fires for every drive read; showLogs discards the ones for a drive that is no
    // longer shown.
    connect(&selfTests_, &SelfTests::logsRead, this, &DriveDetailView::showLogs);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(selfTestStatus_);

    testSummary_ = new QLabel;
    testSummary_->setWordWrap(true);
    layout->addWidget(testSummary_);
    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    // %p is Qt's percentage placeholder, so 40 shows as "40 % done".
    progress_->setFormat("%p % done");
    // Shown by showLogs only while the drive reports a running test.
    progress_->hide();
    layout->addWidget(progress_);

    layout->addWidget(sectionTitle("Self-test log"));
    // Four columns with no rows at first; showSelfTestResults sets the row count on each read.
    results_ = new QTableWidget(0, 4);
    results_->setHorizontalHeaderLabels({"Test", "Result", "Power-on hours", "First failing LBA"});
    results_->verticalHeader()->hide();
    results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results_->setSelectionBehavior(QAbstractItemView::SelectRows);
    results_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Column 1, the result text, takes the spare width.
    results_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    results_->setMinimumHeight(120);
    layout->addWidget(results_, 1);

    auto* facts = new QHBoxLayout;
    auto* capabilitiesColumn = new QVBoxLayout;
    capabilitiesColumn->addWidget(sectionTitle("Capabilities"));
    capabilities_ = wrappedLabel();
    capabilitiesColumn->addWidget(capabilities_);
    capabilitiesColumn->addStretch(1);
    auto* errorColumn = new QVBoxLayout;
    errorColumn->addWidget(sectionTitle("Error log"));
    errorLog_ = wrappedLabel();
    errorColumn->addWidget(errorLog_);
    errorColumn->addStretch(1);
    facts->addLayout(capabilitiesColumn, 1);
    facts->addSpacing(24);
    facts->addLayout(errorColumn, 1);
    layout->addLayout(facts);
    return page;
}

QList<QPushButton*> DriveDetailView::selfTestButtons() const {
    return selfTestButtons_;
}

QString DriveDetailView::selfTestText() const {
    return selfTestStatus_->text();
}

QString DriveDetailView::selfTestSummaryText() const {
    return testSummary_->text();
}

QString DriveDetailView::errorLogText() const {
    return errorLog_->text();
}

QString DriveDetailView::capabilitiesText() const {
    return capabilities_->text();
}

// Until the drive's logs say what it offers and whether a test runs, the short and extended
// tests and the abort are offered wherever the helper can reach the drive; the conveyance test
// only once the drive says it has one.
void DriveDetailView::offerSelfTests(const Dictionary& record) {
    // An empty reason means the helper can reach the drive.
    const auto why = QString::fromStdString(selfTests_.unavailableReason(record));
    testsOffered_ = why.isEmpty();
    for (auto* button : selfTestButtons_) {
        // The conveyance test stays disabled here whatever the reason; only enableSelfTestButtons
        // enables it, once the logs say the drive has one.
        button->setEnabled(testsOffered_ && button != selfTestButtons_[ConveyanceButton]);
        // Every button gets the same reason as its tooltip, or an empty tooltip when tests can
        // run.
        button->setToolTip(why);
    }
    // This replaces the empty tooltip on an NVMe drive's conveyance button so it still tells why
    // the button is disabled.
    if (testsOffered_ && nvme_) selfTestButtons_[ConveyanceButton]->setToolTip(kNvmeNoConveyanceTest);
    selfTestStatus_->setText(why.isEmpty() ? "Self-tests run through Kelvane's helper, which asks for an "
                                             "administrator's password."
                                           : why);
}

void DriveDetailView::clearLogs(const QString& why) {
    // Resets only the log-driven widgets; the button states are left as offerSelfTests or the last
    // log set them.
    testSummary_->setText(why);
    progress_->hide();
    results_->setRowCount(0);
    capabilities_->setText("-");
    errorLog_->setText("-");
}

// Logs of another drive (the person moved on while they were read) are not shown.
void DriveDetailView::showLogs(const QString& disk, const DriveLogs& logs) {
    // Compared with the drive shown now; after showNothing disk_ is empty, so a late answer for
    // the earlier drive is dropped.
    if (disk.toStdString() != disk_) return;
    // A read that reports a problem shows that problem in place of the logs.
    if (!logs.problem.empty()) return clearLogs(qs(logs.problem));
    const auto& tests = logs.selfTests;
    testSummary_->setText(qs(selfTestSummary(tests, logs.selfTestLogRead)));
    progress_->setVisible(tests.running);
    // A running test with no percentage shows 0.
    progress_->setValue(static_cast<int>(tests.percentDone.value_or(0)));
    enableSelfTestButtons(logs);
    showSelfTestResults(logs);
    capabilities_->setText(qs(capabilitiesSentence(logs)));
    errorLog_->setText(qs(errorLogSentence(logs)));
}

// A drive that runs a test takes no other and can be told to stop it; one that says it runs no
// self-tests is offered none, and the conveyance test only where the drive has one.
void DriveDetailView::enableSelfTestButtons(const DriveLogs& logs) {
    // When offerSelfTests found the drive unreachable, all buttons stay disabled whatever the logs
    // say.
    if (!testsOffered_) return;
    const bool running = logs.selfTests.running;
    // Logs that do not say what the drive offers leave the short and extended tests available. For
    // example, a running test disables short, extended and conveyance and enables Abort.
    const bool runsTests = !logs.offer || logs.offer->selfTest;
    const bool conveyance = logs.offer && logs.offer->conveyance;
    selfTestButtons_[ShortButton]->setEnabled(runsTests && !running);
    selfTestButtons_[ExtendedButton]->setEnabled(runsTests && !running);
    selfTestButtons_[ConveyanceButton]->setEnabled(conveyance && !running);
    selfTestButtons_[ConveyanceButton]->setToolTip(
        conveyance ? QString() : QString(nvme_ ? kNvmeNoConveyanceTest : kNoConveyanceTest));
    selfTestButtons_[AbortButton]->setEnabled(running);
    selfTestButtons_[AbortButton]->setToolTip(running ? QString() : QString(kNoTestRunning));
}

void DriveDetailView::showSelfTestResults(const DriveLogs& logs) {
    const auto& results = logs.selfTests.results;
    // Setting the row count removes the rows of the last read that are no longer needed; every
    // remaining cell is filled again with a new item.
    results_->setRowCount(static_cast<int>(results.size()));
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& result = results[i];
        const QStringList cells{qs(result.test), qs(result.outcome), QString::number(result.powerOnHours),
                                result.failingLba ? QString::number(*result.failingLba) : QString("-")};
        for (int column = 0; column < cells.size(); ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            // Columns 2 and 3 hold numbers and are right-aligned.
            if (column >= 2) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // A failed result tints every cell of its row.
            if (result.failed) item->setBackground(kFailingRow);
            results_->setItem(static_cast<int>(i), column, item);
        }
    }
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
    // The rotation line appears only for a positive rpm; a missing or zero rpm leaves the line
    // out.
    if (rpm && rpm->toInt64() > 0) addLine(*identity_, "Rotation", QString("%1 rpm").arg(rpm->toInt64()));
    addLine(*identity_, "Volumes", orDash(stringAt(record, key::kDriveVolNames)));
    addLine(*identity_, "Life remaining",
            summary.life ? QString("%1 %").arg(*summary.life) : "Not supported");
    addLine(*identity_, "Health", qs(summary.healthText),
            summary.health == Health::CriticalWarning || summary.health == Health::FailingAttributes);
    addLine(*identity_, "Last read", orDash(stringAt(record, key::kTimestamp)));
}

void DriveDetailView::showDrive(const Dictionary& record, double lowLifeThreshold) {
    // Undoes the disabling done by showNothing.
    setEnabled(true);
    const auto disk = stringAt(record, key::kDriveBSD);
    // anotherDrive is worked out before disk_ is overwritten; readLogs uses it to decide whether
    // the previous logs must be cleared.
    const bool anotherDrive = disk != disk_;
    // disk_ and nvme_ must be set before offerSelfTests, which uses nvme_ for the conveyance
    // tooltip, and before readLogs, which reads the logs for disk_.
    disk_ = disk;
    nvme_ = flagAt(record, key::kIsNVMe);
    fillIdentity(record);
    offerSelfTests(record);
    readLogs(record, anotherDrive);
    const auto& vsaDict = dictionaryAt(record, key::kVsaDict);
    const bool nvme = flagAt(record, key::kIsNVMe);
    clearForm(*health_);
    healthTitle_->setVisible(nvme);
    if (nvme)
        for (const auto& line : nvmeHealthLines(vsaDict))
            addLine(*health_, qs(line.label), qs(line.text), line.alarming);
    // NVMe drives get an empty attribute table. Their attributes tab is disabled below, as is the
    // tab of any drive whose dictionary is empty.
    attributes_->setAttributes(nvme ? Dictionary{} : vsaDict);
    setTabEnabled(indexOf(attributeTable_), !nvme && !vsaDict.empty());
    // The history file is found in historyFolder_ under a name made from the drive's model and
    // serial number.
    const auto file = historyFolder_ / agent::historyFileName(stringAt(record, key::kDriveModel),
                                                              stringAt(record, key::kDriveSN));
    history_->showHistory(file, nvme, lowLifeThreshold);
}

// The logs are read again with every new reading of the drive; what the last read showed stays
// until the new one arrives, unless it was another drive's.
void DriveDetailView::readLogs(const Dictionary& record, bool anotherDrive) {
    const auto why = selfTests_.logsUnavailableReason(record);
    // When the logs cannot be read, the reason is shown and no read is started.
    if (!why.empty()) return clearLogs(qs(why));
    // For the same drive the last logs stay on screen until the new read arrives; only a change of
    // drive clears them first.
    if (anotherDrive) clearLogs("Reading the drive's logs…");
    selfTests_.readLogs(disk_, flagAt(record, key::kIsNVMe));
}

void DriveDetailView::showNothing() {
    // Clearing disk_ makes showLogs ignore answers still on their way and makes the next showDrive
    // count as another drive.
    disk_.clear();
    clearLogs("");
    title_->setText("No drive selected");
    clearForm(*identity_);
    clearForm(*health_);
    attributes_->setAttributes({});
    // Disables the whole tab widget, buttons included, until showDrive enables it again.
    setEnabled(false);
}

}  // namespace kelvane::app
