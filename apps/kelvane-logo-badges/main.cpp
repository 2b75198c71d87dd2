// kelvane-logo-badges FOLDER: writes one neutral badge per drive maker the logo look-up knows,
// "<logo name>.png" in FOLDER: the maker's name in plain type on a rounded rectangle. The
// program ships these instead of the makers' own logos, which are their trademarks.
//
// Run by the build; exit status 0 when every badge was written, 1 otherwise.

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "driveaccess/logos/logo_lookup.h"
#include "driveaccess/logos/maker_logo_names.h"

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 80;
constexpr double kMargin = 3.0;
constexpr double kRadius = 14.0;
constexpr double kPadding = 16.0;
constexpr double kLargestType = 30.0;

// How each maker's name is written; a logo name without an entry is shown capitalised.
const std::map<std::string_view, std::string_view>& displayNames() {
    static const std::map<std::string_view, std::string_view> names = {
        {"amd", "AMD"},
        {"g.skill", "G.Skill"},
        {"hewlettpackard", "Hewlett Packard"},
        {"hgst", "HGST"},
        {"highpoint", "HighPoint"},
        {"hp", "HP"},
        {"ibm", "IBM"},
        {"kingspec", "KingSpec"},
        {"mass", "Mass Storage"},
        {"newertech", "NewerTech"},
        {"ocz", "OCZ"},
        {"owc", "OWC"},
        {"pny", "PNY"},
        {"promise-tech", "Promise"},
        {"sandisk", "SanDisk"},
        {"siliconpower", "Silicon Power"},
        {"skhynix", "SK hynix"},
        {"smart", "SMART Modular"},
        {"supertalent", "Super Talent"},
        {"teamgroup", "Team Group"},
        {"tekq", "TEKQ"},
        {"westerndigital", "Western Digital"},
    };
    return names;
}

std::string displayName(std::string_view logoName) {
    const auto& names = displayNames();
    const auto it = names.find(logoName);
    return it != names.end() ? std::string(it->second)
                             : kelvane::driveaccess::logos::capitalisedLogoName(logoName);
}

void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The name centred, in the largest type size that fits the badge's inner width.
void centredName(cairo_t* cr, const std::string& name) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, kLargestType);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, name.c_str(), &extents);
    const double room = kWidth - 2 * (kMargin + kPadding);
    if (extents.width > room) {
        cairo_set_font_size(cr, kLargestType * room / extents.width);
        cairo_text_extents(cr, name.c_str(), &extents);
    }
    cairo_move_to(cr, (kWidth - extents.width) / 2 - extents.x_bearing,
                  (kHeight - extents.height) / 2 - extents.y_bearing);
    cairo_set_source_rgb(cr, 0.15, 0.17, 0.20);
    cairo_show_text(cr, name.c_str());
}

bool writeBadge(const std::filesystem::path& file, const std::string& name) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    roundedRectangle(cr, kMargin, kMargin, kWidth - 2 * kMargin, kHeight - 2 * kMargin, kRadius);
    cairo_set_source_rgb(cr, 0.93, 0.94, 0.95);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2.0);
    cairo_set_source_rgb(cr, 0.45, 0.48, 0.52);
    cairo_stroke(cr);
    centredName(cr, name);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    const bool written = drawn && cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvane-logo-badges FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    int failures = 0;
    for (std::string_view logo : kelvane::driveaccess::logos::makerLogoNames()) {
        const auto file = folder / (std::string(logo) + ".png");
        if (!writeBadge(file, displayName(logo))) {
            std::fprintf(stderr, "kelvane-logo-badges: cannot write %s\n", file.c_str());
            ++failures;
        }
    }
    // Hand back the font caches cairo filled, so a leak checker sees nothing left behind.
    cairo_debug_reset_static_data();
    FcFini();
    return failures == 0 ? 0 : 1;
}
