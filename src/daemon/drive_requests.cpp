// Requests about one drive, named by its kernel name: only a whole disk the computer has now is
// ever touched; a path, a partition or a name it does not know is refused.

#include "daemon/helper_names.h"
#include "daemon/ops.h"
#include "platform/registry.h"

namespace kelvane::daemon {

bool ops::isWholeDisk(const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') return false;
    auto& registry = *world_.platform.registry;
    const auto media = registry.getMatchingService(platform::bsdNameMatching(name));
    if (media == platform::kNoObject) return false;
    const auto whole = registry.property(media, "Whole");
    registry.release(media);
    return whole && whole->toBool();
}

void ops::serveDriveRequest(const std::string& selector, const Array& arguments, ReplyHandler reply) {
    const auto name = arguments.empty() ? std::string() : arguments.front().stringOr();
    if (!isWholeDisk(name)) {
        reply.fail({names::kInvalidArgs, "'" + name + "' is not a whole disk of this computer"});
        return;
    }
    reply.fail({"org.freedesktop.DBus.Error.NotSupported", selector + " is not available on this computer"});
}

}  // namespace kelvane::daemon
