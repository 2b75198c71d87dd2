#pragma once
// The e-mail offer of a Linux desktop: xdg-email opens a new message in the person's own mail
// program with the recipients, subject, body and attachment filled in. It is run directly with
// an argument vector (no shell), with the desktop's part of the agent's environment, on a queue
// of its own: a mail program may take its time, and the agent goes on meanwhile.

#include <filesystem>

#include "foundation/dispatch/dispatch.h"
#include "platform/report_tools.h"

namespace kelvane::platform::linux_ {

class XdgEmailComposer : public EmailComposer {
  public:
    XdgEmailComposer(dispatch::QueuePtr queue, std::filesystem::path program = "/usr/bin/xdg-email")
        : queue_(std::move(queue)), program_(std::move(program)) {}
    // There is a program to offer the message with, and an attachment to offer.
    bool canCompose(const EmailMessage& message) const override;
    void compose(EmailMessage message, Done done) override;

    // The argument vector xdg-email is run with.
    std::vector<std::string> argv(const EmailMessage& message) const;

  private:
    dispatch::QueuePtr queue_;
    std::filesystem::path program_;
};

}  // namespace kelvane::platform::linux_
