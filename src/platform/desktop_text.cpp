/*
 * Renders what the simulated desktop shows as plain text: the status item's icon name, one line
 * per pulsing overlay, then its menu tree, and separately one notification with its buttons. The
 * helpers in the unnamed namespace turn an image name into a character, a number into short text,
 * and walk the menu recursively into one growing string.
 */
#include "platform/desktop_text.h"

#include <cstdio>
#include <map>

namespace kelvane::platform {

namespace {

// What the installed icons look like, for the icons a text can show as a character.
std::string pictureOf(const std::string& imageName) {
    static const std::map<std::string, std::string, std::less<>> pictures{
        {"NSStatusAvailableFlat", "🟢"},
        {"NSStatusPartiallyAvailableFlat", "🟡"},
        {"NSStatusNone", "⚪"},
        {"InternalDrive", "(internal drive picture)"},
        {"ExternalDrive", "(external drive picture)"},
    };
    // An empty image name gives no picture, so renderItems adds no leading space; a name not in
    // the table shows in brackets, for example "Gear" becomes "[Gear]".
    if (imageName.empty()) return {};
    auto it = pictures.find(imageName);
    return it != pictures.end() ? it->second : "[" + imageName + "]";
}

std::string number(double value) {
    char text[32];
    // %g drops trailing zeros, so 0.5 prints as "0.5" and 1.0 as "1".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

void renderItems(const std::vector<MenuItem>& items, const std::string& indent, std::string& out) {
    for (const auto& item : items) {
        // A hidden item is skipped together with its whole submenu, because the recursion happens
        // only below.
        if (item.hidden) continue;
        if (item.separator) {
            out += indent + "────────────────\n";
            continue;
        }
        std::string line = indent;
        if (auto picture = pictureOf(item.imageName); !picture.empty()) line += picture + " ";
        line += item.title;
        if (!item.submenu.empty()) line += "  ▸";
        out += line + "\n";
        // Each level adds six spaces to the indent; an empty submenu recursion adds nothing.
        renderItems(item.submenu, indent + "      ", out);
    }
}

}  // namespace

std::string renderStatusItemText(const StatusItem& item) {
    std::string out = "Status item: " + item.imageName() + "\n";
    for (const auto& overlay : item.overlays()) {
        const auto& a = overlay.animation;
        out += "  pulsing: " + overlay.imageName + " over it, opacity " + number(a.fromOpacity) + " to " +
               number(a.toOpacity) + " in " + number(a.durationSeconds) + " s" +
               (a.autoreverses ? " and back" : "") + (a.repeatsForever ? ", without end" : "") + "\n";
    }
    out += "Menu:\n";
    renderItems(item.menu(), "  ", out);
    return out;
}

std::string renderNotificationText(const NotificationRequest& request,
                                   const std::vector<NotificationCategory>& categories) {
    std::string buttons;
    // Buttons from the matching category come first, then the request's own action button.
    for (const auto& category : categories)
        if (category.identifier == request.categoryIdentifier)
            for (const auto& action : category.actions) buttons += " [" + action.title + "]";
    if (!request.actionButtonTitle.empty()) buttons += " [" + request.actionButtonTitle + "]";
    std::string out = "Notification " + request.identifier + buttons + "\n";
    // Empty title, subtitle or body lines are left out.
    for (const auto* line : {&request.title, &request.subtitle, &request.body})
        if (!line->empty()) out += "  " + *line + "\n";
    return out;
}

}  // namespace kelvane::platform
