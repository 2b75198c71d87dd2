// A downloaded drive database put in place while lookups run: the new text is parsed aside and
// published by swapping one pointer, so a lookup never waits for a parse. The benchmark parses
// and swaps the real drivedb.h over and over while a second thread looks a drive up without
// pause, and reports the longest single lookup next to the time of one parse + swap (a lookup
// right after a swap also compiles the new database's patterns on its way, so it is slower than
// one on a warm database, but it must never take as long as a parse).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "drivedb/database_location.h"
#include "drivedb/drive_database.h"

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

void BM_ParseOnly(benchmark::State& state) {
    const std::string text = realDatabaseText();
    if (text.empty()) return state.SkipWithError("smartmontools' drivedb.h is not installed");
    for (auto _ : state) benchmark::DoNotOptimize(DriveDBSnapshot::fromText(text));
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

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
    for (auto _ : state) database.install(DriveDBSnapshot::fromText(text));
    stop = true;
    looker.join();
    state.counters["longest_lookup_ms"] = static_cast<double>(longestNs.load()) / 1e6;
    state.counters["lookups"] = static_cast<double>(lookups.load());
}
BENCHMARK(BM_ParseAndSwapWhileLookingUp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
