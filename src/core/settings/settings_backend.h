#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The kinds of value a settings key holds. Integer and Boolean are both 32-bit words (DWORD);
// a Boolean is 1 or 0.
enum class ValueKind { Text, Integer, Boolean };

// "text", "integer" or "boolean".
std::string_view kindName(ValueKind kind);

// One named value of a settings key: a Text value in `text`, an Integer or Boolean in `integer`.
struct SettingValue {
    std::string name;
    ValueKind kind = ValueKind::Text;
    std::string text;
    std::int32_t integer = 0;

    static SettingValue Text(std::string name, std::string text);
    static SettingValue Integer(std::string name, std::int32_t value);
    static SettingValue Boolean(std::string name, bool value);

    friend bool operator==(const SettingValue&, const SettingValue&) = default;
};

// Writes `value`, or deletes the value named value.name when `remove` is set.
struct SettingChange {
    SettingValue value;
    bool remove = false;
};

// How a settings key is opened. ReadOnly never changes the stored file: no value, schema or
// journal is written, and a store or key that does not exist reads as empty instead of being
// created.
enum class SettingsAccess { ReadWrite, ReadOnly };

// Where the store reports what it mended on its own, such as a settings file that other users
// could read made private again. The default writes "warning: <text>" to standard error.
using SettingsWarningSink = std::function<void(const std::string&)>;
// Installs `sink` (an empty one restores the default) and gives back the one it replaces.
SettingsWarningSink setSettingsWarningSink(SettingsWarningSink sink);
void settingsWarning(const std::string& text);

// The values of one opened settings key. Names compare without regard to ASCII case; a value
// keeps the spelling of the name it was first written with. Every call reaches the stored data:
// nothing is cached, so a change made through any accessor, in any process, is seen at once.
class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;

    virtual std::optional<SettingValue> read(std::string_view name) = 0;
    // Every value of the key, sorted by name without regard to case.
    virtual std::vector<SettingValue> list() = 0;
    // Applies every change or none, durably, before it returns.
    virtual void apply(const std::vector<SettingChange>& changes) = 0;
    // Raises Error, naming the file and the first fault found, when the stored data is damaged.
    virtual void verify() = 0;
};

} // namespace quillmere
