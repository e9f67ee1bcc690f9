/*
 * Holds the one warning sink of the process and the helpers that name value kinds and build typed
 * values. A mutex guards the sink both while it is replaced and while it runs.
 */
#include "core/settings/settings_backend.h"

#include <iostream>
#include <mutex>

namespace quillmere {

namespace {

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

SettingsWarningSink& currentSink() {
    static SettingsWarningSink sink;
    return sink;
}

} // namespace

SettingsWarningSink setSettingsWarningSink(SettingsWarningSink sink) {
    std::lock_guard lock(sinkMutex());
    // After the swap the parameter holds the former sink, which the caller may install again
    // later.
    std::swap(currentSink(), sink);
    return sink;
}

void settingsWarning(const std::string& text) {
    // The mutex is not recursive and stays locked while the sink runs, so a sink must not call
    // settingsWarning or setSettingsWarningSink itself.
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(text);
    } else {
        std::cerr << "warning: " << text << std::endl;
    }
}

// The SQLite backend stores these words in its kind column and compares them on reading, so
// changing one makes existing rows unreadable.
std::string_view kindName(ValueKind kind) {
    switch (kind) {
    case ValueKind::Text:
        return "text";
    case ValueKind::Integer:
        return "integer";
    case ValueKind::Boolean:
        return "boolean";
    }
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
