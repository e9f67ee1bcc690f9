/*
 * Names the value kinds and builds SettingValue objects, filling the field that fits the kind and
 * leaving the other empty or 0.
 */
#include "settings/settings_backend.h"

namespace quillmere {

std::string_view kindName(ValueKind kind) {
    switch (kind) {
    case ValueKind::Text:
        return "text";
    case ValueKind::Integer:
        return "integer";
    case ValueKind::Boolean:
        return "boolean";
    }
    // Reached only for a value that no case names; it reads as text.
    return "text";
}

SettingValue SettingValue::Text(std::string name, std::string text) {
    return {std::move(name), ValueKind::Text, std::move(text), 0};
}
SettingValue SettingValue::Integer(std::string name, std::int32_t value) {
    return {std::move(name), ValueKind::Integer, {}, value};
}
SettingValue SettingValue::Boolean(std::string name, bool value) {
    return {std::move(name), ValueKind::Boolean, {}, value ? 1 : 0};
}

} // namespace quillmere
