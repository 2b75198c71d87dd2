// What a download server answers, into the drive database update: any status, Content-Type,
// Content-Disposition and body for the database, and any answer for the history pages, run
// through a whole update over every source. Afterwards the stored drivedb.h is the old file
// untouched (the run failed) or a readable database that the lookup now uses (it succeeded).
//
// The input is cut at zero bytes into: the database's status, Content-Type, Content-Disposition
// and body, then the history page's status, Content-Type and body. Every source answers the same.

#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drivedb/database_updater.h"
#include "drivedb/download_sources.h"
#include "fuzz_support.h"
#include "platform/sim/sim_http.h"

using namespace kelvane;

namespace {

// The old database: two drive entries besides the version and default entries.
constexpr std::string_view kStored = R"(const drive_settings builtin_knowndrives[] = {
  { "VERSION: 7.3 $Id: drivedb.h 5319 2022-02-19 17:48:34Z x $", "-", "-", "Version information", "" },
  { "DEFAULT", "-", "-", "Default settings", "-v 9,minutes" },
  { "Family A", "MODEL-A", "", "", "-v 5,raw48,Reallocated_Sector_Ct" },
  { "Family B", "MODEL-B.*", "", "", "" },
};
)";

std::vector<std::string> piecesOf(std::string_view input, std::size_t count) {
    std::vector<std::string> pieces;
    while (pieces.size() + 1 < count) {
        const std::size_t zero = input.find('\0');
        if (zero == std::string_view::npos) break;
        pieces.emplace_back(input.substr(0, zero));
        input.remove_prefix(zero + 1);
    }
    pieces.emplace_back(input);
    pieces.resize(count);
    return pieces;
}

long statusOf(const std::string& text) {
    long status = 0;
    std::from_chars(text.data(), text.data() + text.size(), status);
    return status;
}

platform::sim::ScriptedHttpAnswer answer(const std::string& url, const std::string& status,
                                         const std::string& contentType, const std::string& disposition,
                                         std::string body) {
    platform::sim::ScriptedHttpAnswer a;
    a.status = statusOf(status);
    a.mimeType = platform::mimeTypeOf(contentType);
    a.suggestedFilename = platform::suggestedFilename(disposition, url);
    a.body = std::move(body);
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static dispatch::Dispatcher dispatcher(dispatch::Dispatcher::ClockMode::Virtual, 2);
    const auto pieces = piecesOf(std::string_view(reinterpret_cast<const char*>(data), size), 7);
    const auto dbPath = fuzz::scratchFolder() / "drivedb.h";
    fuzz::writeFile(dbPath, std::string(kStored));

    platform::sim::SimHttp http(dispatcher);
    for (const auto& source : drivedb::dbsources()) {
        http.answer(source.database, answer(source.database, pieces[0], pieces[1], pieces[2], pieces[3]));
        if (!source.commits.empty())
            http.answer(source.commits, answer(source.commits, pieces[4], pieces[5], "", pieces[6]));
    }
    auto database = std::make_shared<drivedb::DriveDatabase>(dbPath);
    drivedb::DatabaseUpdater updater(http, dispatcher, database);
    updater.updateDB();
    dispatcher.drain(std::chrono::minutes(10));

    std::string stored;
    {
        std::ifstream in(dbPath, std::ios::binary);
        stored.assign(std::istreambuf_iterator<char>(in), {});
    }
    if (updater.result() != true) {
        if (stored != kStored) __builtin_trap();  // a failed run changed the stored file
        return 0;
    }
    const auto published = database->driveDatabase();
    const auto reread = drivedb::DriveDBSnapshot::fromText(stored);
    if (!reread->readable() || reread->contents().drives.empty()) __builtin_trap();
    if (reread->contents().drives.size() != published->contents().drives.size()) __builtin_trap();
    return 0;
}
