#pragma once

#include "core/settings/settings_backend.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {

class Error;

// "\SYSTEM\CurrentControlSet\Services\" + folder: the key the settings of folder live in.
std::string settingsKeyPath(const std::string& folder);

// The identity's settings folder (BS2_Quillmere). When nothing has set the identity yet (a tool
// or test that reaches the store first), the program's own identity is set here, so every reader
// agrees on the folder.
std::string settingsFolder();

// The settings file: $QUILLMERE_CONFIG_DIR/settings.db when that variable is set, otherwise
// settings.db in the settings folder under $XDG_CONFIG_HOME (absolute) or ~/.config.
std::filesystem::path settingsFilePath();
// muster.db, the roll call, beside the settings file.
std::filesystem::path musterFilePath();

// The settings key of the current user, opened for reading and writing. The creator owns the
// accessor; destroying it closes the key. Nothing is cached: every read reaches the store.
//
// Kinds follow the registry: a missing text reads as ""; a missing integer or boolean, or a value
// of another kind, is an Error. A boolean is kept as a word 1 or 0, so it reads back as an
// integer too; any non-zero integer reads as true.
class SettingsStore {
public:
    // Opens the key, creating the store and the key when CanCreate. Raises Error
    // "Error opening \SYSTEM\CurrentControlSet\Services\<folder>: <cause>" when it cannot; the
    // cause names the settings file.
    SettingsStore(const std::string& folder, bool CanCreate);
    // ReadWrite is (folder, true). ReadOnly checks the store's integrity first and never changes
    // the file: every write raises Error, and a store or key that does not exist yet reads as a
    // key without values (nothing is created).
    SettingsStore(const std::string& folder, SettingsAccess access);
    static std::unique_ptr<SettingsStore> create(const std::string& folder, bool CanCreate);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The opened key's path, as settingsKeyPath gives it.
    const std::string& currentPath() const { return path_; }
    bool readOnly() const { return read_only_; }
    // Raises Error "Error opening ...: <file> is damaged (...)" when the store fails its
    // integrity check. A ReadOnly accessor has checked it already.
    void checkIntegrity();

    std::string readString(const std::string& name);
    std::int32_t readInteger(const std::string& name);
    bool readBool(const std::string& name);
    void writeString(const std::string& name, const std::string& value);
    void writeInteger(const std::string& name, std::int32_t value);
    void writeBool(const std::string& name, bool value);
    // False when there was no such value.
    bool deleteValue(const std::string& name);
    bool valueExists(const std::string& name);

    // The value as stored, with its kind; nullopt when missing.
    std::optional<SettingValue> readValue(const std::string& name);
    // Every value of the key, sorted by name without regard to case.
    std::vector<SettingValue> values();
    // Writes and deletes all of the changes in one transaction, or none of them.
    void apply(const std::vector<SettingChange>& changes);

    // One-shot operations: each opens the key of folder (creating it), does one thing and
    // closes it again, also when it fails.
    static std::string getString(const std::string& folder, const std::string& name);
    static void setString(const std::string& folder, const std::string& name,
                          const std::string& value);
    // Raises Error "\"<name>\" integer don't exists." when the value is missing or no integer.
    static std::int32_t getInteger(const std::string& folder, const std::string& name);
    static void setInteger(const std::string& folder, const std::string& name, std::int32_t value);
    // False when the value cannot be read as a boolean, missing included.
    static bool getBool(const std::string& folder, const std::string& name);
    // Like getBool, but a missing or unreadable value raises the read's Error.
    static bool getBoolExcept(const std::string& folder, const std::string& name);
    static void setBool(const std::string& folder, const std::string& name, bool value);
    static void delValue(const std::string& folder, const std::string& name);

    // Name with every backslash doubled, then every double quote preceded by a backslash.
    static std::string addJsonEscapeCodes(const std::string& Name);

private:
    SettingsStore(const std::string& folder, bool CanCreate, SettingsAccess access);
    std::string openingError(const Error& cause) const;

    std::string path_;
    bool read_only_ = false;
    std::unique_ptr<SettingsBackend> backend_;
};

} // namespace quillmere
