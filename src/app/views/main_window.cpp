/*
 * Builds Kelvane's main window and ties it to the agent link. The link's signals drive the banner,
 * the drive table and the status bar. Selection changes in the table feed the detail view. The
 * app's settings are read from a QSettings store, with the threshold taken from the agent's file
 * when that file gives a value in range. A settings change is saved there, the threshold is
 * written back to the agent's file, and the update and upload choices are sent over the link.
 * Choices the agent could not take are kept pending and sent again on the next agentConnected.
 */
#include "app/views/main_window.h"

#include <QHeaderView>
#include <QIcon>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "app/agent_defaults_file.h"
#include "app/agent_link.h"
#include "app/drive_list_model.h"
#include "app/views/agent_banner.h"
#include "app/views/drive_detail_view.h"
#include "app/views/drive_list_delegate.h"
#include "app/views/settings_dialog.h"
#include "mainapp/update_source_text.h"

namespace kelvane::app {

// settings_ is loaded from *store_ during construction. This works only because store_ is declared
// before settings_ in the class, and members are initialised in declaration order.
MainWindow::MainWindow(AgentLink& agent, SelfTests& selfTests, MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent),
      agent_(agent),
      options_(std::move(options)),
      store_(options_.settingsFile.empty()
                 ? new QSettings("kelvane", "kelvane-app", this)
                 : new QSettings(QString::fromStdString(options_.settingsFile.string()), QSettings::IniFormat,
                                 this)),
      settings_(loadAppSettings(*store_)),
      loginStart_(options_.systemctl),
      banner_(new AgentBanner),
      drives_(new DriveListModel(this)),
      driveList_(new QTableView),
      detail_(new DriveDetailView(options_.historyFolder, selfTests)) {
    // The agent's threshold is the one that alerts: the window shows the same.
    if (const auto agentThreshold =
            options_.agentDefaultsFile.empty() ? std::nullopt : alertThresholdIn(options_.agentDefaultsFile);
        agentThreshold && *agentThreshold >= kLowestThreshold && *agentThreshold <= kHighestThreshold)
        settings_.lowLifeThreshold = *agentThreshold;
    setWindowTitle("Kelvane");
    setWindowIcon(QIcon::fromTheme("com.tessaro.Kelvane", QIcon(":/kelvane/app/com.tessaro.Kelvane.svg")));
    drives_->setLowLifeThreshold(settings_.lowLifeThreshold);
    driveList_->setModel(drives_);
    driveList_->setItemDelegate(new DriveListDelegate(driveList_));
    driveList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    driveList_->setSelectionMode(QAbstractItemView::SingleSelection);
    driveList_->verticalHeader()->hide();
    // Rows take the same height the delegate's sizeHint reports, so the gauge scales the same way
    // on every row.
    driveList_->verticalHeader()->setDefaultSectionSize(kDriveRowHeight);
    driveList_->setShowGrid(false);
    driveList_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    driveList_->horizontalHeader()->setStretchLastSection(true);
    driveList_->setWordWrap(false);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(driveList_);
    splitter->addWidget(detail_);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    // Room for four drives before the list scrolls.
    driveList_->setMinimumHeight(driveList_->horizontalHeader()->sizeHint().height() + 4 * kDriveRowHeight +
                                 4);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(banner_);
    layout->addWidget(splitter, 1);
    setCentralWidget(central);
    detail_->showNothing();
    buildMenus();
    resize(1040, 760);

    connect(&agent_, &AgentLink::drivesChanged, this, &MainWindow::showDrives);
    connect(&agent_, &AgentLink::agentMissing, banner_, &AgentBanner::showProblem);
    connect(&agent_, &AgentLink::agentConnected, this, [this](const QString& version) {
        banner_->hide();
        statusBar()->showMessage("Connected to the Kelvane agent " + version);
        // Choices changed while the agent was unreachable are sent as soon as it connects.
        if (choicesPending_) passChoicesToAgent();
    });
    connect(&agent_, &AgentLink::updateCheckRequested, this, &MainWindow::showUpdateCheck);
    connect(&agent_, &AgentLink::startAgentFailed, banner_, [this](const QString& why) {
        banner_->showProblem("The Kelvane agent could not be started: " + why);
    });
    connect(banner_, &AgentBanner::startRequested, this, [this] {
        banner_->showStarting();
        agent_.startAgent();
    });
    connect(driveList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::showSelectedDrive);
}

// A new table keeps the drive the person was looking at selected, when it is still there.
void MainWindow::showDrives(const Dictionary& table) {
    // The current drive's BSD name is read before setDrives, because the model's new contents can
    // move rows or leave the current index pointing elsewhere.
    const auto selected =
        driveList_->currentIndex().isValid()
            ? drives_->data(driveList_->currentIndex(), DriveListModel::BsdRole).toString().toStdString()
            : std::string();
    drives_->setDrives(table);
    // When the previous drive is gone, or nothing was selected, the first row is selected so the
    // detail view shows something.
    if (!selectDrive(selected) && drives_->rowCount() > 0) driveList_->selectRow(0);
    if (drives_->rowCount() == 0) detail_->showNothing();
    // The plural s is dropped only for exactly one drive: "1 drive", "0 drives", "3 drives".
    statusBar()->showMessage(
        QString("%1 drive%2").arg(drives_->rowCount()).arg(drives_->rowCount() == 1 ? "" : "s"));
    Q_EMIT drivesShown(drives_->rowCount());
}

bool MainWindow::selectDrive(const std::string& bsd) {
    // An empty name never matches, so a table with nothing selected before falls through to
    // selecting row 0.
    const int row = bsd.empty() ? -1 : drives_->rowOf(bsd);
    if (row < 0) return false;
    driveList_->selectRow(row);
    return true;
}

void MainWindow::showSelectedDrive() {
    const auto rows = driveList_->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        detail_->showNothing();
        return;
    }
    // The view allows single selection only, so the first selected row is the only one.
    detail_->showDrive(drives_->record(rows.front().row()), static_cast<double>(settings_.lowLifeThreshold));
}

void MainWindow::buildMenus() {
    auto* file = menuBar()->addMenu("&Kelvane");
    file->addAction("&Settings…", this, &MainWindow::openSettings);
    file->addAction("Check for &Updates…", this, [this] { showUpdateCheck(true); });
    file->addSeparator();
    file->addAction("&Quit", QKeySequence::Quit, this, &QWidget::close);
}

void MainWindow::openSettings() {
    // Login start is read before the dialog opens; a nullopt here means the dialog's checkbox is
    // disabled and its answer is ignored on accept.
    const auto loginWas = loginStart_.enabled();
    auto* dialog = new SettingsDialog(settings_, loginWas, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog deletes itself on close, so its values are read inside the accepted handler while
    // it still exists. Login start is changed only when it was known and the box now differs from
    // it.
    connect(dialog, &QDialog::accepted, this, [this, dialog, loginWas] {
        applySettings(dialog->settings());
        if (loginWas && *loginWas != dialog->startAtLogin()) {
            const auto problem = loginStart_.setEnabled(dialog->startAtLogin());
            if (!problem.empty())
                QMessageBox::warning(
                    this, "Start at Login",
                    "The agent's start at login could not be changed: " + QString::fromStdString(problem));
        }
    });
    dialog->open();
}

void MainWindow::applySettings(const AppSettings& settings) {
    // The differences are worked out before settings_ is overwritten, since they compare the old
    // values with the new.
    const bool choicesChanged = settings.automaticUpdateChecks != settings_.automaticUpdateChecks ||
                                settings.uploadHistory != settings_.uploadHistory;
    const bool thresholdChanged = settings.lowLifeThreshold != settings_.lowLifeThreshold;
    settings_ = settings;
    saveAppSettings(*store_, settings_);
    // The agent's file is written only when the threshold changed. The model's marks and the
    // detail view are refreshed every time.
    if (thresholdChanged) passThresholdToAgent();
    drives_->setLowLifeThreshold(settings_.lowLifeThreshold);
    showSelectedDrive();
    if (choicesChanged) {
        // Set before the attempt, so the choices stay pending if passChoicesToAgent cannot deliver
        // them.
        choicesPending_ = true;
        passChoicesToAgent();
    }
}

// Choices made while the agent was away reach it when it is back.
void MainWindow::passChoicesToAgent() {
    // Pending stays true unless both calls succeed. If the first fails, the second is not tried,
    // and both are sent again on the next connection.
    choicesPending_ = !(agent_.setShouldUpdate(settings_.automaticUpdateChecks) &&
                        agent_.setShouldUpload(settings_.uploadHistory));
    if (choicesPending_)
        statusBar()->showMessage("The agent is not running: it will get your choices when it is.");
}

// The agent has no bus method for its threshold: it follows its settings file instead.
void MainWindow::passThresholdToAgent() {
    // With no agent settings file configured there is nowhere to write the threshold, and it stays
    // local.
    if (options_.agentDefaultsFile.empty()) return;
    const auto problem = storeAlertThreshold(options_.agentDefaultsFile, settings_.lowLifeThreshold);
    if (!problem.empty())
        statusBar()->showMessage("The agent's threshold could not be changed: " +
                                 QString::fromStdString(problem));
}

// Kelvane on Linux is updated with the distribution's packages, so a check tells where updates
// come from; an automatic check has nothing to show.
void MainWindow::showUpdateCheck(bool userRequest) {
    const QString text = QString::fromStdString(mainapp::updateSourceText());
    if (!userRequest) {
        // A check the agent requested shows the text in the status bar for 10 seconds; the menu
        // action passes true and gets a dialog.
        statusBar()->showMessage(text, 10000);
        return;
    }
    // The box opens without blocking and deletes itself when closed.
    auto* box = new QMessageBox(QMessageBox::Information, "Check for Updates", text, QMessageBox::Ok, this);
    box->setObjectName("updateDialog");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace kelvane::app
