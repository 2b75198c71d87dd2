#pragma once
// The settings window: the low-life threshold, automatic update checks, history upload (off
// until switched on, with what it sends in words) and starting the agent at login.

#include <optional>

#include <QDialog>

#include "app/app_settings.h"

class QCheckBox;
class QSpinBox;

namespace kelvane::app {

class SettingsDialog : public QDialog {
    Q_OBJECT
  public:
    // `startAtLogin`: nullopt when the system cannot say, which disables the choice.
    SettingsDialog(const AppSettings& settings, std::optional<bool> startAtLogin, QWidget* parent = nullptr);
    AppSettings settings() const;
    bool startAtLogin() const;

    QSpinBox* thresholdBox() const { return threshold_; }
    QCheckBox* updatesBox() const { return updates_; }
    QCheckBox* uploadBox() const { return upload_; }
    QCheckBox* loginBox() const { return login_; }

  private:
    QSpinBox* threshold_;
    QCheckBox* updates_;
    QCheckBox* upload_;
    QCheckBox* login_;
};

}  // namespace kelvane::app
