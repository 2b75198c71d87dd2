/*
 * A warning strip that stays hidden until showProblem fills in the reason and shows it. Its button
 * re-emits as startRequested. showStarting changes the text and greys out the button while the
 * strip stays visible.
 */
#include "app/views/agent_banner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kelvane::app {

AgentBanner::AgentBanner(QWidget* parent)
    : QFrame(parent), message_(new QLabel(this)), start_(new QPushButton("Start monitoring", this)) {
    setObjectName("agentBanner");
    setStyleSheet(
        "#agentBanner { background: #fff4ce; border: 1px solid #e0c36a; border-radius: 4px; }"
        "#agentBanner QLabel { color: #5c4400; }");
    message_->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(message_, 1);
    layout->addWidget(start_);
    // The click is passed on as the banner's own signal, so the owner connects to the banner and
    // not to the button inside it.
    connect(start_, &QPushButton::clicked, this, &AgentBanner::startRequested);
    // Only showProblem makes the strip visible.
    hide();
}

void AgentBanner::showProblem(const QString& why) {
    message_->setText(why);
    // The button is enabled again here because showStarting disables it, so a start that fails can
    // be retried.
    start_->setEnabled(true);
    show();
}

void AgentBanner::showStarting() {
    message_->setText("Starting the Kelvane agent…");
    start_->setEnabled(false);
}

QString AgentBanner::message() const {
    return message_->text();
}

}  // namespace kelvane::app
