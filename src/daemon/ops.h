#pragma once
// The privileged helper's service object: it listens for clients, answers who it is, loads the
// SAT SMART driver, installs, starts, stops and removes the per-user agent, and removes the whole
// product. Every request but the two information requests is checked with the authority first.
// Each feature lives in a file of its own; this header is their common state.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/value.h"
#include "platform/authority.h"
#include "platform/helper_files.h"
#include "platform/helper_system.h"
#include "platform/platform.h"

namespace kelvane::daemon {

// What the helper works with: the computer's platform, what it does outside its process, its
// files, and who decides about callers.
struct HelperWorld {
    platform::Platform& platform;
    platform::HelperSystem& system;
    platform::HelperFiles& files;
    platform::Authority& authority;
};

class ops {
  public:
    using ReplyHandler = platform::IpcConnection::ReplyHandler;

    // `bundleInfo` is the helper's own bundle information; `processName` its process's name.
    ops(HelperWorld world, Dictionary bundleInfo, const std::string& processName);
    ~ops();

    // Creates the listener on the helper's service and resumes it.
    void startListener();
    bool listenerShouldAcceptNewConnection(std::shared_ptr<platform::IpcConnection> connection,
                                           platform::IpcListener::RequestHandler& serve);
    // One request of a connection: the caller's authorisation, then the operation.
    void serveRequest(const platform::IpcConnection& caller, const std::string& selector,
                      const Array& arguments, const ReplyHandler& reply);

    // The operations.
    void version(const ReplyHandler& reply);
    void daemonInfo(const ReplyHandler& reply);
    void loadSATDriver();
    bool loadAgent(bool load, std::int32_t uid);
    void loadAgent(bool load, std::int32_t uid, const ReplyHandler& reply);
    void installAgent(const std::string& bundlePath, std::int32_t uid, const ReplyHandler& reply);
    void removeAgent_uid(std::int32_t uid);
    void removeApp_uid(std::uint32_t uid);
    // A whole disk's raw answers of one read (a recorded drive folder's files as keys, "status"
    // with each operation's status), for an agent that may not read the drive itself.
    Dictionary readAtaDrive(const std::string& kernelName);
    Dictionary readNvmeDrive(const std::string& kernelName);
    std::uint32_t startSelfTest(const std::string& kernelName, std::uint64_t test);
    std::uint32_t abortSelfTest(const std::string& kernelName);

    // State that tests read.
    const Dictionary& versionInfo() const { return version_info_; }
    std::shared_ptr<platform::IpcConnection> connection() const;
    std::vector<std::string> filesNotRemoved() const;

    // The action a request needs the caller to be authorised for; nullopt for a request open to
    // everyone. `callerUid` is the caller's user id when the platform knows it.
    static std::optional<std::string> requiredAction(const std::string& selector, const Array& arguments,
                                                     std::optional<std::uint32_t> callerUid);

  private:
    bool isWholeDisk(const std::string& kernelName) const;
    void serveDriveRequest(const std::string& selector, const Array& arguments, const ReplyHandler& reply);
    // Starts a self-test (StartSelfTest's code) or, for any other code, stops the running one.
    std::uint32_t tellDrive(const std::string& kernelName, std::uint64_t test);
    Dictionary buildVersionInfo(const std::string& processName) const;
    std::vector<std::string> removalList(const platform::UserAccount* user);

    HelperWorld world_;
    Dictionary b_info_;
    Dictionary version_info_;
    std::unique_ptr<platform::IpcListener> listener_;
    mutable std::mutex mutex_;  // conn_ and filesNotRemoved_: every connection's queue reaches them
    std::shared_ptr<platform::IpcConnection> conn_;
    std::vector<std::string> filesNotRemoved_;
};

}  // namespace kelvane::daemon
