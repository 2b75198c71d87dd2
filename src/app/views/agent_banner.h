#pragma once
// The strip at the top of the window while the agent is not running: what is wrong, in words,
// and a button that starts monitoring.

#include <QFrame>

class QLabel;
class QPushButton;

namespace kelvane::app {

class AgentBanner : public QFrame {
    Q_OBJECT
  public:
    explicit AgentBanner(QWidget* parent = nullptr);
    void showProblem(const QString& why);
    void showStarting();
    QString message() const;
    QPushButton* startButton() const { return start_; }

  Q_SIGNALS:
    void startRequested();

  private:
    QLabel* message_;
    QPushButton* start_;
};

}  // namespace kelvane::app
