#include "platform/linux/agent_journal.h"

#include <fstream>

#include "platform/linux/limited_process.h"

namespace kelvane::platform::linux_ {

namespace {

// Enough to show the agent's recent past without making the report large.
constexpr const char* kLines = "5000";

}  // namespace

std::vector<std::string> AgentJournal::argv() const {
    return {journalctl_.string(),
            "--user",
            "--unit",
            "kelvane-agent.service",
            "--boot",
            "--no-pager",
            "--output",
            "short-iso",
            "--lines",
            kLines};
}

bool AgentJournal::saveTo(const std::filesystem::path& file) {
    LimitedRunOptions options;
    // journalctl finds the user's journal through these; it speaks plainly.
    options.environment = inheritedEnvironment({"HOME", "XDG_RUNTIME_DIR"});
    options.environment.push_back("LC_ALL=C.UTF-8");
    options.deadline = std::chrono::steady_clock::now() + limit_;
    const auto run = runLimited(argv(), options);
    if (run.end != LimitedRun::End::Exited) return false;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(run.output.data(), static_cast<std::streamsize>(run.output.size()));
    return static_cast<bool>(out);
}

}  // namespace kelvane::platform::linux_
