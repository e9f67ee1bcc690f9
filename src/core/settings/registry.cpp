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
    if (appIdentity().SettingsFolder.empty()) {
        setQuillmereIdentity();
    }
    return appIdentity().SettingsFolder;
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

void SettingsStore::checkIntegrity() {
    try {
        backend_->verify();
    } catch (const Error& e) {
        throw Error(e.kind(), openingError(e));
    }
}

std::unique_ptr<SettingsStore> SettingsStore::create(const std::string& folder, bool CanCreate) {
    return std::make_unique<SettingsStore>(folder, CanCreate);
}

SettingsStore::~SettingsStore() = default;

std::optional<SettingValue> SettingsStore::readValue(const std::string& name) {
    return backend_->read(name);
}

std::string SettingsStore::readString(const std::string& name) {
    std::optional<SettingValue> value = backend_->read(name);
    if (!value) {
        return {};
    }
    if (value->kind != ValueKind::Text) {
        failKind(name);
    }
    return value->text;
}

std::int32_t SettingsStore::readInteger(const std::string& name) {
    std::optional<SettingValue> value = backend_->read(name);
    if (!value) {
        failMissing(name);
    }
    if (value->kind == ValueKind::Text) {
        failKind(name);
    }
    return value->integer;
}

bool SettingsStore::readBool(const std::string& name) {
    return readInteger(name) != 0;
}

void SettingsStore::writeString(const std::string& name, const std::string& value) {
    backend_->apply({{SettingValue::Text(name, value)}});
}

void SettingsStore::writeInteger(const std::string& name, std::int32_t value) {
    backend_->apply({{SettingValue::Integer(name, value)}});
}

void SettingsStore::writeBool(const std::string& name, bool value) {
    backend_->apply({{SettingValue::Boolean(name, value)}});
}

bool SettingsStore::deleteValue(const std::string& name) {
    if (!valueExists(name)) {
        return false;
    }
    backend_->apply({{SettingValue::Text(name, {}), true}});
    return true;
}

bool SettingsStore::valueExists(const std::string& name) {
    return backend_->read(name).has_value();
}

std::vector<SettingValue> SettingsStore::values() {
    return backend_->list();
}

void SettingsStore::apply(const std::vector<SettingChange>& changes) {
    backend_->apply(changes);
}

std::string SettingsStore::getString(const std::string& folder, const std::string& name) {
    return SettingsStore(folder, true).readString(name);
}

void SettingsStore::setString(const std::string& folder, const std::string& name,
                              const std::string& value) {
    SettingsStore(folder, true).writeString(name, value);
}

std::int32_t SettingsStore::getInteger(const std::string& folder, const std::string& name) {
    SettingsStore registry(folder, true);
    try {
        return registry.readInteger(name);
    } catch (const Error&) {
        throw Error(ErrorKind::store, "\"" + name + "\" integer don't exists.");
    }
}

void SettingsStore::setInteger(const std::string& folder, const std::string& name,
                               std::int32_t value) {
    SettingsStore(folder, true).writeInteger(name, value);
}

bool SettingsStore::getBool(const std::string& folder, const std::string& name) {
    SettingsStore registry(folder, true);
    try {
        return registry.readBool(name);
    } catch (const Error&) {
        return false;
    }
}

bool SettingsStore::getBoolExcept(const std::string& folder, const std::string& name) {
    return SettingsStore(folder, true).readBool(name);
}

void SettingsStore::setBool(const std::string& folder, const std::string& name, bool value) {
    SettingsStore(folder, true).writeBool(name, value);
}

void SettingsStore::delValue(const std::string& folder, const std::string& name) {
    SettingsStore(folder, true).deleteValue(name);
}

std::string SettingsStore::addJsonEscapeCodes(const std::string& Name) {
    return replaceAll(replaceAll(Name, '\\', "\\\\"), '"', "\\\"");
}

std::filesystem::path musterFilePath() {
    return settingsFilePath().parent_path() / "muster.db";
}

} // namespace quillmere
