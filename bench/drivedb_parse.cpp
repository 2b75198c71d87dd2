// Parsing the real drivedb.h (smartmontools' copy, as the setup installs it).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "drivedb/database_location.h"
#include "drivedb/drive_database.h"
#include "drivedb/drivedb_parser.h"

namespace {

using namespace kelvane::drivedb;
using Clock = std::chrono::steady_clock;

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

// A downloaded database put in place while lookups run: the new text is parsed aside and
// published by swapping one pointer, so a lookup never waits for a parse. Parses and swaps the
// real drivedb.h over and over while a second thread looks a drive up without pause, and reports
// the longest single lookup beside the time of one parse + pattern compilation + swap.
void BM_ParseAndSwapWhileLookingUp(benchmark::State& state) {
    const std::string text = realDatabaseText();
    if (text.empty()) return state.SkipWithError("smartmontools' drivedb.h is not installed");
    DriveDatabase database("/nonexistent/drivedb.h");
    database.install(DriveDBSnapshot::fromText(text));

    std::atomic<bool> stop{false};
    std::atomic<long long> longestNs{0};
    std::atomic<long long> lookups{0};
    std::thread looker([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            const auto started = Clock::now();
            benchmark::DoNotOptimize(database.lookup("QUANTUM FIREBALL EX10.2A", "A0A.0D00"));
            const long long ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count();
            if (ns > longestNs.load()) longestNs = ns;
            ++lookups;
        }
    });
    for (auto _ : state) {
        auto snapshot = DriveDBSnapshot::fromText(text);
        snapshot->precompilePatterns();  // as the download does before it publishes
        database.install(std::move(snapshot));
    }
    stop = true;
    looker.join();
    state.counters["longest_lookup_ms"] = static_cast<double>(longestNs.load()) / 1e6;
    state.counters["lookups"] = static_cast<double>(lookups.load());
}
BENCHMARK(BM_ParseAndSwapWhileLookingUp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
