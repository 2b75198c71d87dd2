/*
 * Builds the settings dialog from the current AppSettings and a three-state login flag. Every
 * control is filled in once by the constructor. Nothing is written back until the caller reads
 * settings() and startAtLogin() after the dialog is accepted. Each control is followed by a muted,
 * indented label explaining it.
 */
#include "app/views/settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelvane::app {

namespace {

// The label is indented 24 px so it lines up under its control, and drawn in the palette's mid
// colour to set it apart from the controls.
QLabel* explanation(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet("color: palette(mid); margin-left: 24px; margin-bottom: 8px;");
    return label;
}

}  // namespace

SettingsDialog::SettingsDialog(const AppSettings& settings, std::optional<bool> startAtLogin, QWidget* parent)
    : QDialog(parent),
      threshold_(new QSpinBox),
      updates_(new QCheckBox("Check for updates automatically")),
      upload_(new QCheckBox("Send my drives' history")),
      login_(new QCheckBox("Start monitoring when I log in")) {
    setWindowTitle("Kelvane Settings");
    auto* layout = new QVBoxLayout(this);

    auto* thresholdRow = new QHBoxLayout;
    thresholdRow->addWidget(new QLabel("Low-life threshold:"));
    // The spin box only takes whole numbers between the app's lowest and highest thresholds, so
    // any fractional threshold is cut to its whole part when shown.
    threshold_->setRange(static_cast<int>(kLowestThreshold), static_cast<int>(kHighestThreshold));
    threshold_->setSuffix(" %");
    threshold_->setValue(static_cast<int>(settings.lowLifeThreshold));
    thresholdRow->addWidget(threshold_);
    thresholdRow->addStretch(1);
    layout->addLayout(thresholdRow);
    layout->addWidget(
        explanation("The agent warns you when a drive's life remaining falls to this; such drives are "
                    "marked in the list, and the forecast tells when a drive will reach it."));

    updates_->setChecked(settings.automaticUpdateChecks);
    layout->addWidget(updates_);
    layout->addWidget(
        explanation("Once a day the agent opens this window to tell which version you run; "
                    "updates come from your distribution's packages."));

    upload_->setChecked(settings.uploadHistory);
    layout->addWidget(upload_);
    layout->addWidget(explanation(
        "When on, the agent sends each drive's SMART history file once a day: the drive's model and serial "
        "number and its attribute values over time, signed with an identifier made for this computer. It "
        "goes "
        "only to the collector set as \"logUploadServer\", over verified HTTPS. Off until you switch it "
        "on."));

    // When the system cannot tell, the box shows unchecked and disabled, and the tooltip gives the
    // likely reasons.
    login_->setChecked(startAtLogin.value_or(false));
    login_->setEnabled(startAtLogin.has_value());
    if (!startAtLogin)
        login_->setToolTip(
            "The agent's systemd user unit (kelvane-agent.service) is not installed, or there "
            "is no systemd user manager to ask.");
    layout->addWidget(login_);
    layout->addWidget(explanation("The agent then watches your drives from the start of every session."));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // OK emits accepted, which is where the main window reads the dialog's values; Cancel closes
    // it without any handler running.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(480);
}

AppSettings SettingsDialog::settings() const {
    // The braced list fills AppSettings in the order threshold, automatic update checks, history
    // upload.
    return {threshold_->value(), updates_->isChecked(), upload_->isChecked()};
}

bool SettingsDialog::startAtLogin() const {
    // This still reads the box when it is disabled, giving false; callers must check whether login
    // start was known before using it.
    return login_->isChecked();
}

}  // namespace kelvane::app
