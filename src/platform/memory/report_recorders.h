#pragma once
// The e-mail offer and the report window kept in memory: they record what a report offered and
// showed, for tests and for the simulated computer's printout.

#include <mutex>
#include <optional>

#include "platform/report_tools.h"

namespace kelvane::platform::memory {

// `available`: whether the desktop has a mail program to offer a message with; `shared`: what
// the person does with an offered message (nothing: it stays open, no answer comes).
struct EmailScript {
    bool available = true;
    std::optional<bool> shared = true;
    std::string error = "The person closed the message without sending it.";
};

class RecordingEmailComposer : public EmailComposer {
  public:
    using Script = EmailScript;
    explicit RecordingEmailComposer(Script script = {}) : script_(std::move(script)) {}
    bool canCompose(const EmailMessage& message) const override;
    void compose(EmailMessage message, Done done) override;
    void setScript(Script script);
    std::vector<EmailMessage> composed() const;

  private:
    mutable std::mutex mutex_;
    Script script_;
    std::vector<EmailMessage> composed_;
};

class RecordingReportWindow : public ReportWindow {
  public:
    void show(const ReportProgress& progress) override;
    void hide() override;
    void finished(const std::string& archive) override;

    std::vector<ReportProgress> shown() const;
    bool visible() const;
    std::vector<std::string> finishedReports() const;

  private:
    mutable std::mutex mutex_;
    std::vector<ReportProgress> shown_;
    bool visible_ = false;
    std::vector<std::string> finished_;
};

}  // namespace kelvane::platform::memory
