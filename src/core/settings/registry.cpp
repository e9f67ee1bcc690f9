#include "core/settings/registry.h"

#include "core/base/error.h"
#include "core/settings/app_identity.h"
#include "core/settings/sqlite_backend.h"

#include <cstdlib>

namespace quillmere {

namespace {

// The read errors of the platform registry class this accessor follows.
[[noreturn]] void failMissing(const std::string& name) {
    throw Error(ErrorKind::store, "Failed to get data for '" + name + "'");
}
[[noreturn]] void failKind(const std::string& name) {
    throw Error(ErrorKind::store, "Invalid data type for '" + name + "'");
}

std::string replaceAll(const std::string& text, char from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == from) {
            out += to;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string settingsKeyPath(const std::string& folder) {
    return "\\SYSTEM\\CurrentControlSet\\Services\\" + folder;
}

std::string settingsFolder() {
    if (AppIdentity().SettingsFolder.empty()) {
        SetQuillmereIdentity();
    }
    return AppIdentity().SettingsFolder;
}

std::filesystem::path settingsFilePath() {
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return std::string(value ? value : "");
    };
    if (std::string dir = variable("QUILLMERE_CONFIG_DIR"); !dir.empty()) {
        return std::filesystem::path(dir) / "settings.db";
    }
    std::filesystem::path base = variable("XDG_CONFIG_HOME");
    if (base.empty() || !base.is_absolute()) {
        std::string home = variable("HOME");
        if (home.empty()) {
            throw Error(ErrorKind::store, "Cannot find the settings folder: HOME is not set");
        }
        base = std::filesystem::path(home) / ".config";
    }
    return base / settingsFolder() / "settings.db";
}

SettingsStore::SettingsStore(const std::string& folder, bool CanCreate)
    : SettingsStore(folder, CanCreate, SettingsAccess::ReadWrite) {}

SettingsStore::SettingsStore(const std::string& folder, SettingsAccess access)
    : SettingsStore(folder, true, access) {}

SettingsStore::SettingsStore(const std::string& folder, bool CanCreate, SettingsAccess access)
    : path_(settingsKeyPath(folder)), read_only_(access == SettingsAccess::ReadOnly) {
    try {
        backend_ = openSqliteBackend(settingsFilePath(), path_, CanCreate, access);
    } catch (const Error& e) {
        throw Error(e.kind(), openingError(e));
    } catch (const std::exception& e) {
        throw Error(kindOf(e, ErrorKind::store), e.what());
    }
}

std::string SettingsStore::openingError(const Error& cause) const {
    return "Error opening " + path_ + ": " + cause.message();
}

void SettingsStore::CheckIntegrity() {
    try {
        backend_->verify();
    } catch (const Error& e) {
        throw Error(e.kind(), openingError(e));
    }
}

std::unique_ptr<SettingsStore> SettingsStore::Create(const std::string& folder, bool CanCreate) {
    return std::make_unique<SettingsStore>(folder, CanCreate);
}

SettingsStore::~SettingsStore() = default;

std::optional<SettingValue> SettingsStore::ReadValue(const std::string& name) {
    return backend_->read(name);
}

std::string SettingsStore::ReadString(const std::string& name) {
    std::optional<SettingValue> value = backend_->read(name);
    if (!value) {
        return {};
    }
    if (value->kind != ValueKind::Text) {
        failKind(name);
    }
    return value->text;
}

std::int32_t SettingsStore::ReadInteger(const std::string& name) {
    std::optional<SettingValue> value = backend_->read(name);
    if (!value) {
        failMissing(name);
    }
    if (value->kind == ValueKind::Text) {
        failKind(name);
    }
    return value->integer;
}

bool SettingsStore::ReadBool(const std::string& name) {
    return ReadInteger(name) != 0;
}

void SettingsStore::WriteString(const std::string& name, const std::string& value) {
    backend_->apply({{SettingValue::Text(name, value)}});
}

void SettingsStore::WriteInteger(const std::string& name, std::int32_t value) {
    backend_->apply({{SettingValue::Integer(name, value)}});
}

void SettingsStore::WriteBool(const std::string& name, bool value) {
    backend_->apply({{SettingValue::Boolean(name, value)}});
}

bool SettingsStore::DeleteValue(const std::string& name) {
    if (!ValueExists(name)) {
        return false;
    }
    backend_->apply({{SettingValue::Text(name, {}), true}});
    return true;
}

bool SettingsStore::ValueExists(const std::string& name) {
    return backend_->read(name).has_value();
}

std::vector<SettingValue> SettingsStore::Values() {
    return backend_->list();
}

void SettingsStore::Apply(const std::vector<SettingChange>& changes) {
    backend_->apply(changes);
}

std::string SettingsStore::GetString(const std::string& folder, const std::string& name) {
    return SettingsStore(folder, true).ReadString(name);
}

void SettingsStore::SetString(const std::string& folder, const std::string& name,
                             const std::string& value) {
    SettingsStore(folder, true).WriteString(name, value);
}

std::int32_t SettingsStore::GetInteger(const std::string& folder, const std::string& name) {
    SettingsStore registry(folder, true);
    try {
        return registry.ReadInteger(name);
    } catch (const Error&) {
        throw Error(ErrorKind::store, "\"" + name + "\" integer don't exists.");
    }
}

void SettingsStore::SetInteger(const std::string& folder, const std::string& name,
                              std::int32_t value) {
    SettingsStore(folder, true).WriteInteger(name, value);
}

bool SettingsStore::GetBool(const std::string& folder, const std::string& name) {
    SettingsStore registry(folder, true);
    try {
        return registry.ReadBool(name);
    } catch (const Error&) {
        return false;
    }
}

bool SettingsStore::GetBoolExcept(const std::string& folder, const std::string& name) {
    return SettingsStore(folder, true).ReadBool(name);
}

void SettingsStore::SetBool(const std::string& folder, const std::string& name, bool value) {
    SettingsStore(folder, true).WriteBool(name, value);
}

void SettingsStore::DelValue(const std::string& folder, const std::string& name) {
    SettingsStore(folder, true).DeleteValue(name);
}

std::string SettingsStore::AddJSONEscapeCodes(const std::string& Name) {
    return replaceAll(replaceAll(Name, '\\', "\\\\"), '"', "\\\"");
}

std::filesystem::path musterFilePath() {
    return settingsFilePath().parent_path() / "muster.db";
}

} // namespace quillmere
