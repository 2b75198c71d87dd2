#pragma once
// The agent's own lines in systemd's journal, which a diagnostic report carries where the
// original carries the service manager's log file: journalctl, run directly with an argument
// vector and a time limit, for the agent's user unit since this boot; whatever it prints (the
// lines, or why there are none) is the report's file.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/report_tools.h"

namespace kelvane::platform::linux_ {

class AgentJournal : public ServiceManagerLog {
  public:
    explicit AgentJournal(std::filesystem::path journalctl = "/usr/bin/journalctl",
                          std::chrono::seconds limit = std::chrono::seconds(60))
        : journalctl_(std::move(journalctl)), limit_(limit) {}

    std::string fileName() const override { return "kelvane-agent.service.log"; }
    bool saveTo(const std::filesystem::path& file) override;

    // The argument vector journalctl is run with.
    std::vector<std::string> argv() const;

  private:
    std::filesystem::path journalctl_;
    std::chrono::seconds limit_;
};

}  // namespace kelvane::platform::linux_
