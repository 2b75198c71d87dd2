#pragma once
// A stand-in for the polkit authority on a test's private system bus: it answers
// CheckAuthorization yes for the actions it is told to allow and no for all others, and records
// each question (the action and the subject's bus name).

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dbus/bus_loop.h"

namespace kelvane::testing {

struct AuthorizationQuestion {
    std::string subjectKind, subjectName, action;
    std::uint32_t flags = 0;
};

class RecordingAuthority {
  public:
    RecordingAuthority(const std::string& busAddress, std::set<std::string> allowed);
    ~RecordingAuthority();
    std::vector<AuthorizationQuestion> questions();
    void allow(std::set<std::string> allowed);

  private:
    std::shared_ptr<platform::dbus::BusLoop> loop_;
    std::unique_ptr<sdbus::IObject> object_;
    std::mutex mutex_;
    std::set<std::string> allowed_;
    std::vector<AuthorizationQuestion> questions_;
};

}  // namespace kelvane::testing
