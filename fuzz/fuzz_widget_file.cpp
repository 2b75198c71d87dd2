// The widget on a hostile data file, the way it reads one: the file on disk through the
// timeline provider, then laid out in every size. A file it cannot read must give the empty
// widget and a reported failure, never a crash; the layout never shows more drives than fit.

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "widget/timeline_provider.h"
#include "widget/widget_layout.h"

using namespace kelvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::scratchFolder() / "data.json";
    fuzz::writeFile(file, std::string(reinterpret_cast<const char*>(data), size));
    bool failed = false;
    const widget::TimelineProvider provider([&] { return file; },
                                            [&](const std::string&, const std::string&) { failed = true; });
    const auto timeline = provider.timeline();
    if (timeline.entries.size() != 1) __builtin_trap();
    const auto& entry = timeline.entries.front();
    if (failed && !entry.drives.empty()) __builtin_trap();
    for (const auto family : {widget::Family::Small, widget::Family::Medium, widget::Family::Large}) {
        const auto layout = widget::layoutWidget(family, entry);
        std::size_t cells = 0;
        for (const auto& row : layout.rows) cells += row.cells.size();
        if (cells > widget::maximumDrives(family)) __builtin_trap();
    }
    return 0;
}
