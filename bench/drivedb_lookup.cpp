// Looking a drive up in the real drivedb.h: a model matched early in the file, one
// matched late, and one that matches nothing (a walk of the whole list).

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "drivedb/database_location.h"
#include "drivedb/drive_database.h"
#include "foundation/text/regex.h"

namespace {

using namespace kelvane;
using namespace kelvane::drivedb;

struct Drive {
    const char* model;
    const char* firmware;
};
constexpr Drive kEarly{"Apacer AS340 120GB", "AP612PE0"};       // entry 5 of drivedb.h 7.3
constexpr Drive kLate{"QUANTUM FIREBALL EX10.2A", "A0A.0D00"};  // entry 534, among the last ATA entries
constexpr Drive kNone{"NO SUCH DRIVE MODEL 0123456789", "X1234567"};

std::shared_ptr<const DriveDBSnapshot> realDatabase() {
    static const std::shared_ptr<const DriveDBSnapshot> db = [] {
        const auto path = systemDatabasePath();
        return path ? DriveDBSnapshot::fromFile(*path) : nullptr;
    }();
    return db;
}

void reportEntry(benchmark::State& state, const DriveDBSnapshot& db, const Drive& drive) {
    const auto index = db.lookupIndex(drive.model, drive.firmware);
    state.counters["entry"] = index ? static_cast<double>(*index) : -1.0;
}

// With the compiled-pattern cache filled (every lookup after the first ones).
void BM_Lookup(benchmark::State& state, Drive drive) {
    const auto db = realDatabase();
    if (!db || !db->readable()) return state.SkipWithError("smartmontools' drivedb.h is not installed");
    (void)db->lookup(kNone.model, kNone.firmware);  // fill the model-pattern cache
    for (auto _ : state) benchmark::DoNotOptimize(db->lookup(drive.model, drive.firmware));
    reportEntry(state, *db, drive);
}
BENCHMARK_CAPTURE(BM_Lookup, early, kEarly)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Lookup, late, kLate)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Lookup, none, kNone)->Unit(benchmark::kMicrosecond);

// Through the DriveLookup interface, which hands out the entry dictionary (a copy).
void BM_LookupDriveModelDictionary(benchmark::State& state, Drive drive) {
    const auto path = systemDatabasePath();
    if (!path) return state.SkipWithError("smartmontools' drivedb.h is not installed");
    DriveDatabase database(*path);
    DriveLookup& lookup = database;
    (void)lookup.lookupDriveModel(std::string(kNone.model), std::string(kNone.firmware));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            lookup.lookupDriveModel(std::string(drive.model), std::string(drive.firmware)));
    }
}
BENCHMARK_CAPTURE(BM_LookupDriveModelDictionary, late, kLate)->Unit(benchmark::kMicrosecond);

void BM_DefaultEntryDictionary(benchmark::State& state) {
    const auto path = systemDatabasePath();
    if (!path) return state.SkipWithError("smartmontools' drivedb.h is not installed");
    DriveDatabase database(*path);
    for (auto _ : state) benchmark::DoNotOptimize(database.defaultEntry());
}
BENCHMARK(BM_DefaultEntryDictionary)->Unit(benchmark::kMicrosecond);

// The first lookup on a freshly parsed database: every pattern it tries is compiled then.
void BM_FirstLookupAfterParse(benchmark::State& state, Drive drive) {
    const auto base = realDatabase();
    if (!base || !base->readable()) return state.SkipWithError("smartmontools' drivedb.h is not installed");
    for (auto _ : state) {
        state.PauseTiming();
        auto db = std::make_shared<const DriveDBSnapshot>(base->contents());
        state.ResumeTiming();
        benchmark::DoNotOptimize(db->lookup(drive.model, drive.firmware));
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(BM_FirstLookupAfterParse, none, kNone)->Unit(benchmark::kMillisecond);

// Without the pattern cache, for comparison: both patterns compiled anew at every try.
void BM_LookupCompilingEveryTime(benchmark::State& state, Drive drive) {
    const auto db = realDatabase();
    if (!db || !db->readable()) return state.SkipWithError("smartmontools' drivedb.h is not installed");
    for (auto _ : state) {
        const DriveEntry* found = nullptr;
        for (const auto& e : db->contents().drives) {
            if (!text::Regex(e.model).matchesWhole(drive.model)) continue;
            if (e.firmwareFieldEmpty || text::Regex(e.firmware).matchesWhole(drive.firmware)) {
                found = &e;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK_CAPTURE(BM_LookupCompilingEveryTime, early, kEarly)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LookupCompilingEveryTime, none, kNone)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
