// Starting, stopping, installing and removing the per-user agent, and the helper's own end.

#include "daemon/ops.h"
#include "eventlog/ts_log.h"
#include "foundation/text/format.h"
#include "foundation/text/occurrences.h"
#include "foundation/text/trim.h"

namespace kelvane::daemon {

namespace {

// Splits command output at newlines, so the log records it as an array of lines.
Array linesOf(std::string_view text) {
    Array lines;
    for (auto line : text::components(text, "\n")) lines.emplace_back(std::string(line));
    return lines;
}

// A missing numeric id is logged as "-" rather than left out of the record.
Value numberOrDash(const std::optional<std::uint32_t>& number) {
    return number ? Value(*number) : Value("-");
}

Dictionary ownershipRecord(const platform::FileOwnership& file) {
    return {{"owner", Value(file.owner)},
            {"group", Value(file.group)},
            {"ownerID", numberOrDash(file.ownerID)},
            {"groupID", numberOrDash(file.groupID)},
            {"permissions", Value(file.permissions)}};
}

// The installed program's path without its ".app" (an earlier install's name).
std::string withoutAppExtension(const std::string& path) {
    // For example, "/x/Kelvane.app" becomes "/x/Kelvane", and a path without the extension comes
    // back unchanged.
    constexpr std::string_view extension = ".app";
    return path.ends_with(extension) ? path.substr(0, path.size() - extension.size()) : path;
}

}  // namespace

// The agent is enabled for the user before every bootstrap or bootout. Output is trimmed of
// surrounding newlines before it is split for the log. The result is true only when the job
// command exits with 0.
bool ops::loadAgent(bool load, std::int32_t uid) {
    const std::string action = load ? "bootstrap" : "bootout";
    world_.system.enableAgent(uid);
    const auto result = world_.system.loadAgentJob(load, uid);
    const auto output = text::trim(result.output, text::CharacterSet::of("\n"));
    if (result.exitStatus != 0)
        tsLog::entry(text::format("DMN %@ agent error %d %@",
                                  {Value(action), Value(result.exitStatus), Value(linesOf(output))}));
    else
        tsLog::entry(text::format("DMN %@ agent", {Value(action)}));
    return result.exitStatus == 0;
}

void ops::loadAgent(bool load, std::int32_t uid, const ReplyHandler& reply) {
    const bool loaded = loadAgent(load, uid);
    // An empty handler gets no reply; otherwise the boolean result is sent as text formatted
    // through %d.
    if (reply) reply({Value(text::format("%d", {Value(loaded)}))});
}

void ops::installAgent(const std::string& bundlePath, std::int32_t uid, const ReplyHandler& reply) {
    const auto& places = world_.system.places();
    // The agent is unloaded before its files are replaced, and loaded again after the copies
    // whether or not they worked.
    loadAgent(false, uid);
    // Whatever was installed before goes; a part that was not there is no failure.
    world_.files.remove(places.installedAgentJob);
    world_.files.remove(places.installedAgentProgram);
    world_.files.remove(withoutAppExtension(places.installedAgentProgram));
    // Copied by the library, never by a command line: any character of the path is just that.
    world_.files.copy(bundlePath, places.installedAgentProgram);
    // The job file is copied out of the bundle, at the bundle path plus places.agentJobInBundle.
    world_.files.copy(bundlePath + places.agentJobInBundle, places.installedAgentJob);
    // Success is judged by whether both installed files exist after copying, not by the copy calls
    // themselves.
    const bool job = world_.files.exists(places.installedAgentJob);
    const bool program = world_.files.exists(places.installedAgentProgram);
    tsLog::entry(text::format("DMN install agent plist(%d) exe(%d) with permissions: %@ ",
                              {Value(job), Value(program),
                               Value(ownershipRecord(world_.files.ownership(places.installedAgentJob)))}));
    loadAgent(true, uid);
    // Only "succeeded" or "failed" is sent; the log above records which of the two files is
    // present.
    if (reply) reply({Value(job && program ? "succeeded" : "failed")});
}

void ops::removeAgent_uid(std::int32_t uid) {
    const auto notRemoved = filesNotRemoved();
    if (!notRemoved.empty()) {
        Array paths(notRemoved.begin(), notRemoved.end());
        tsLog::entry(text::format("DMN unable to remove these files: %@", {Value(std::move(paths))}));
    }
    tsLog::entry("DMN unload agent...");
    loadAgent(false, uid);
    tsLog::entry("DMN remove agent and daemon launch files, exit daemon\n\n");
    const auto& places = world_.system.places();
    for (const auto& path :
         {places.installedAgentJob, places.installedAgentProgram, places.daemonJob, places.daemonProgram})
        world_.files.remove(path);
    // The helper process ends here with status 0, so nothing can follow this call.
    world_.system.exitProcess(0);
}

}  // namespace kelvane::daemon
