#include "app/views/main_window.h"

#include <QHeaderView>
#include <QIcon>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

#include "app/agent_link.h"
#include "app/drive_list_model.h"
#include "app/views/agent_banner.h"
#include "app/views/drive_detail_view.h"
#include "app/views/drive_list_delegate.h"

namespace kelvane::app {

MainWindow::MainWindow(AgentLink& agent, MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent),
      agent_(agent),
      options_(std::move(options)),
      banner_(new AgentBanner),
      drives_(new DriveListModel(this)),
      driveList_(new QTableView),
      detail_(new DriveDetailView(options_.historyFolder)) {
    setWindowTitle("Kelvane");
    setWindowIcon(QIcon::fromTheme("com.tessaro.Kelvane", QIcon(":/kelvane/app/com.tessaro.Kelvane.svg")));
    drives_->setLowLifeThreshold(options_.lowLifeThreshold);
    driveList_->setModel(drives_);
    driveList_->setItemDelegate(new DriveListDelegate(driveList_));
    driveList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    driveList_->setSelectionMode(QAbstractItemView::SingleSelection);
    driveList_->verticalHeader()->hide();
    driveList_->verticalHeader()->setDefaultSectionSize(kDriveRowHeight);
    driveList_->setShowGrid(false);
    driveList_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    driveList_->horizontalHeader()->setStretchLastSection(true);
    driveList_->setWordWrap(false);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(driveList_);
    splitter->addWidget(detail_);
    splitter->setStretchFactor(1, 1);
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(banner_);
    layout->addWidget(splitter, 1);
    setCentralWidget(central);
    detail_->showNothing();
    resize(1040, 760);

    connect(&agent_, &AgentLink::drivesChanged, this, &MainWindow::showDrives);
    connect(&agent_, &AgentLink::agentMissing, banner_, &AgentBanner::showProblem);
    connect(&agent_, &AgentLink::agentConnected, this, [this](const QString& version) {
        banner_->hide();
        statusBar()->showMessage("Connected to the Kelvane agent " + version);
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
    const auto selected =
        driveList_->currentIndex().isValid()
            ? drives_->data(driveList_->currentIndex(), DriveListModel::BsdRole).toString().toStdString()
            : std::string();
    drives_->setDrives(table);
    if (!selectDrive(selected) && drives_->rowCount() > 0) driveList_->selectRow(0);
    if (drives_->rowCount() == 0) detail_->showNothing();
    statusBar()->showMessage(
        QString("%1 drive%2").arg(drives_->rowCount()).arg(drives_->rowCount() == 1 ? "" : "s"));
    Q_EMIT drivesShown(drives_->rowCount());
}

bool MainWindow::selectDrive(const std::string& bsd) {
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
    detail_->showDrive(drives_->record(rows.front().row()), options_.lowLifeThreshold);
}

// Kelvane on Linux is updated with the distribution's packages, so a check tells where updates
// come from; an automatic check has nothing to show.
void MainWindow::showUpdateCheck(bool userRequest) {
    const QString text = QString(
                             "You are running Kelvane %1. Updates come from your distribution's packages: "
                             "install them with your software centre or package manager.")
                             .arg(QStringLiteral(KELVANE_VERSION));
    if (!userRequest) {
        statusBar()->showMessage(text, 10000);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, "Check for Updates", text, QMessageBox::Ok, this);
    box->setObjectName("updateDialog");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

}  // namespace kelvane::app
