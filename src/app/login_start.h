#pragma once
// Whether the agent starts with the person's login: its systemd user unit enabled or not,
// asked of and told to `systemctl --user` with an argument vector (never a shell).

#include <optional>
#include <string>

namespace kelvane::app {

inline constexpr const char* kAgentUnit = "kelvane-agent.service";

class LoginStart {
  public:
    explicit LoginStart(std::string systemctl = "systemctl") : systemctl_(std::move(systemctl)) {}
    // nullopt when systemd cannot say (no user manager, no unit installed).
    std::optional<bool> enabled() const;
    // Empty on success, else what systemctl said.
    std::string setEnabled(bool enabled) const;

  private:
    std::string systemctl_;
};

}  // namespace kelvane::app
