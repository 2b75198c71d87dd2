// Parsing the real drivedb.h (smartmontools' copy, as the setup installs it).

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "drivedb/database_location.h"
#include "drivedb/drive_database.h"
#include "drivedb/drivedb_parser.h"

namespace {

using namespace kelvane::drivedb;

std::string realDatabaseText() {
    const auto path = systemDatabasePath();
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text alone, already in memory: the parser's own work.
void BM_ParseRealDrivedbText(benchmark::State& state) {
    const std::string text = realDatabaseText();
    if (text.empty()) return state.SkipWithError("smartmontools' drivedb.h is not installed");
    std::size_t entries = 0;
    for (auto _ : state) {
        const DriveDBContents db = parseDriveDBText(text);
        entries = db.drives.size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseRealDrivedbText)->Unit(benchmark::kMillisecond);

// unpackDriveDBFile as the agent runs it: read, check UTF-8, parse, publish.
void BM_UnpackRealDrivedbFile(benchmark::State& state) {
    const auto path = systemDatabasePath();
    if (!path) return state.SkipWithError("smartmontools' drivedb.h is not installed");
    DriveDatabase database(*path);
    for (auto _ : state) benchmark::DoNotOptimize(database.unpackDriveDBFile());
}
BENCHMARK(BM_UnpackRealDrivedbFile)->Unit(benchmark::kMillisecond);

// The database dictionary, built from the parsed entries (what a consumer asking
// for the whole database as values pays).
void BM_RealDrivedbToDictionary(benchmark::State& state) {
    const std::string text = realDatabaseText();
    if (text.empty()) return state.SkipWithError("smartmontools' drivedb.h is not installed");
    const DriveDBContents db = parseDriveDBText(text);
    for (auto _ : state) benchmark::DoNotOptimize(db.toDictionary());
}
BENCHMARK(BM_RealDrivedbToDictionary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
