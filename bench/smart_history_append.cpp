// Cost of appending one history row, for a history of 1 MB and of 100 MB. The header check
// reads a fixed window at the start of the file and the row is appended at its end, so the
// two figures should be the same: nothing may grow with the history.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "agent/smart_history.h"
#include "agent/smart_history_lines.h"

namespace {

namespace fs = std::filesystem;
using kelvane::Dictionary;

// A typical SATA SSD: 24 named attributes.
Dictionary attributeTable() {
    Dictionary table;
    const int ids[] = {1,   5,   9,   12,  148, 149, 150, 151, 159, 160, 161, 163,
                       164, 165, 166, 167, 168, 169, 171, 172, 173, 174, 194, 199};
    for (int id : ids) {
        const std::string key = std::to_string(id);
        table[key] = Dictionary{{"ID", key},      {"attributeName", "Attribute_Name_" + key},
                                {"value", "100"}, {"threshold", "50"},
                                {"fmt", "raw48"}, {"rawValue", "1,234,567"}};
    }
    return table;
}

Dictionary driveRecord() {
    return Dictionary{{"Drive Model", "Bench SSD 1TB"},
                      {"Drive SN", "BENCH0001"},
                      {"vsaDict", attributeTable()},
                      {"timestamp", "2026-12-12 10:00:00.00"}};
}

// Fills the history file with whole rows until it has about `bytes` bytes.
void growHistory(const fs::path& file, const Dictionary& record, std::uintmax_t bytes) {
    const auto lines = kelvane::agent::buildHistoryLines(kelvane::find(record, "vsaDict")->dictionary(),
                                                         "2026-12-12 09:00:00.00");
    std::string block;
    while (block.size() < (1u << 20)) block += lines.row();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << lines.header();
    for (std::uintmax_t written = 0; written < bytes; written += block.size()) out << block;
}

void appendOneRow(benchmark::State& state) {
    const fs::path folder =
        fs::temp_directory_path() / ("kelvane-bench-history-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const Dictionary record = driveRecord();
    kelvane::agent::SmartHistory history(folder, [] { return std::chrono::system_clock::now(); });
    const fs::path file = history.fileFor(record);
    growHistory(file, record, static_cast<std::uintmax_t>(state.range(0)) << 20);
    const auto startSize = fs::file_size(file);

    std::int64_t rows = 0;
    for (auto _ : state) {
        history.log_SMARTdata(record);
        // Keep the history at its size: take the appended rows off now and then, untimed.
        if (++rows % 1024 == 0) {
            state.PauseTiming();
            fs::resize_file(file, startSize);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(rows);
    state.counters["history_MB"] = static_cast<double>(startSize) / (1 << 20);
    fs::remove_all(folder);
}

}  // namespace

BENCHMARK(appendOneRow)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
