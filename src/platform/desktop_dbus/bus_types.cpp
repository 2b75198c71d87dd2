/*
 * Converts Values into the variants of the desktop protocols' property maps, keeping text,
 * booleans and numbers typed and turning everything else into text.
 */
#include "platform/desktop_dbus/bus_types.h"

#include "foundation/text/format.h"

namespace kelvane::platform::desktop_dbus {

sdbus::Variant toVariant(const Value& value) {
    using T = Value::Type;
    switch (value.type()) {
        case T::Bool:
            return sdbus::Variant(value.toBool());
        case T::String:
            return sdbus::Variant(*value.string());
        case T::U8:
        case T::U16:
        case T::U32:
        case T::I32:
            // Every narrow integer type goes as "i": U8 200 becomes the int32 variant 200.
            return sdbus::Variant(static_cast<std::int32_t>(value.toInt64()));
        case T::U64:
        case T::I64:
            return sdbus::Variant(value.toInt64());
        case T::Float:
        case T::Double:
            return sdbus::Variant(value.toDouble());
        default:
            // Null, arrays and dictionaries go as the text that describe gives for them.
            return sdbus::Variant(text::describe(value));
    }
}

VariantMap toVariantMap(const Dictionary& dictionary) {
    VariantMap out;
    for (const auto& [key, value] : dictionary) out.emplace(key, toVariant(value));
    return out;
}

}  // namespace kelvane::platform::desktop_dbus
