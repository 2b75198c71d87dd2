#pragma once
// The helper's fixed names: its service, the agent it installs, the application it belongs to,
// the actions a caller must be authorised for, and its own bundle information.

#include <string>

#include "foundation/value.h"

namespace kelvane::daemon::names {

inline constexpr const char* kHelperService = "com.tessaro.KelvaneHelper";
inline constexpr const char* kMainApplication = "com.tessaro.Kelvane";

// Actions (polkit on Linux). Reading SMART is open to a person at the machine; self-tests and
// managing the product need an administrator. Managing another user's agent is an action of its
// own, so that a machine which lets its users manage their own agent does not thereby let them
// manage everyone's.
inline constexpr const char* kReadSmartAction = "com.tessaro.kelvane.read-smart";
inline constexpr const char* kSelfTestAction = "com.tessaro.kelvane.self-test";
inline constexpr const char* kManageAction = "com.tessaro.kelvane.manage";
inline constexpr const char* kManageOtherUserAction = "com.tessaro.kelvane.manage-other-user";

// The error a refused caller gets.
inline constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";

// The helper's own bundle information; `buildHash` is the build's short source revision ("" when
// the build had none: the key is then absent).
Dictionary helperBundleInfo(const std::string& buildHash);

}  // namespace kelvane::daemon::names
