/*
 * Opens one settings key and reads or writes its typed values through a SettingsBackend. The
 * public constructors all lead to the private one, which finds the settings file, opens the
 * backend and puts the key path into any opening Error. Reads fetch the stored value and check its
 * kind, while writes and deletions go to the backend as lists of changes. The static functions
 * build a short-lived accessor for each call, so each of them opens the store anew and can fail on
 * opening.
 */
#include "settings/registry.h"

#include "base/error.h"
#include "settings/app_identity.h"
#include "settings/sqlite_backend.h"

#include <cstdlib>

namespace quillmere {

namespace {

// The read errors of the platform registry class this accessor follows.
[[noreturn]] void failMissing(const std::string& name) {
    throw Error("Failed to get data for '" + name + "'");
}
[[noreturn]] void failKind(const std::string& name) {
    throw Error("Invalid data type for '" + name + "'");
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

std::string settingsKeyPath(const std::string& carpeta) {
    return "\\SYSTEM\\CurrentControlSet\\Services\\" + carpeta;
}

std::string settingsFolder() {
    // An empty folder name is taken as the sign that no identity is set yet, so one set earlier is
    // left alone.
    if (AppIdentity().SettingsFolder.empty()) {
        SetQuillmereIdentity();
    }
    return AppIdentity().SettingsFolder;
}

std::filesystem::path settingsFilePath() {
    auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        // An unset variable becomes "", so unset and empty are treated alike below; building a
        // string from a null pointer would be undefined.
        return std::string(value ? value : "");
    };
    // This folder is used as given, relative or not, and without settingsFolder added to it.
    if (std::string dir = variable("QUILLMERE_CONFIG_DIR"); !dir.empty()) {
        return std::filesystem::path(dir) / "settings.db";
    }
    std::filesystem::path base = variable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored rather than resolved against the working directory.
    // With HOME=/home/u the file is then /home/u/.config/<settings folder>/settings.db.
    if (base.empty() || !base.is_absolute()) {
        std::string home = variable("HOME");
        if (home.empty()) {
            throw Error("Cannot find the settings folder: HOME is not set");
        }
        base = std::filesystem::path(home) / ".config";
    }
    return base / settingsFolder() / "settings.db";
}

TAPIRegistry::TAPIRegistry(const std::string& carpeta, bool CanCreate)
    : TAPIRegistry(carpeta, CanCreate, SettingsAccess::ReadWrite) {}

TAPIRegistry::TAPIRegistry(const std::string& carpeta, SettingsAccess access)
    : TAPIRegistry(carpeta, true, access) {}

// path_ is set before the body runs, because both the backend and openingError need it.
TAPIRegistry::TAPIRegistry(const std::string& carpeta, bool CanCreate, SettingsAccess access)
    : path_(settingsKeyPath(carpeta)), read_only_(access == SettingsAccess::ReadOnly) {
    try {
        backend_ = openSqliteBackend(settingsFilePath(), path_, CanCreate, access);
    } catch (const Error& e) {
        throw Error(openingError(e));
    } catch (const std::exception& e) {
        // Other standard exceptions also reach callers as Error, but with their own text and no
        // key path.
        throw Error(e.what());
    }
}

std::string TAPIRegistry::openingError(const Error& cause) const {
    return "Error opening " + path_ + ": " + cause.message();
}

void TAPIRegistry::CheckIntegrity() {
    try {
        backend_->verify();
    } catch (const Error& e) {
        throw Error(openingError(e));
    }
}

std::unique_ptr<TAPIRegistry> TAPIRegistry::Create(const std::string& carpeta, bool CanCreate) {
    return std::make_unique<TAPIRegistry>(carpeta, CanCreate);
}

TAPIRegistry::~TAPIRegistry() = default;

std::optional<SettingValue> TAPIRegistry::ReadValue(const std::string& name) {
    return backend_->read(name);
}

std::string TAPIRegistry::ReadString(const std::string& name) {
    std::optional<SettingValue> value = backend_->read(name);
    // Only text has a default for a missing value; ReadInteger raises an Error instead.
    if (!value) {
        return {};
    }
    if (value->kind != ValueKind::Text) {
        failKind(name);
    }
    return value->text;
}

std::int32_t TAPIRegistry::ReadInteger(const std::string& name) {
    std::optional<SettingValue> value = backend_->read(name);
    if (!value) {
        failMissing(name);
    }
    // Only text is refused, so a boolean reads as 1 or 0.
    if (value->kind == ValueKind::Text) {
        failKind(name);
    }
    return value->integer;
}

bool TAPIRegistry::ReadBool(const std::string& name) {
    // Any non-zero word is true, 2 and -1 included; missing and text values raise the Errors of
    // ReadInteger.
    return ReadInteger(name) != 0;
}

void TAPIRegistry::WriteString(const std::string& name, const std::string& value) {
    // A list of one change, with remove left at its default of false.
    backend_->apply({{SettingValue::Text(name, value)}});
}

void TAPIRegistry::WriteInteger(const std::string& name, std::int32_t value) {
    backend_->apply({{SettingValue::Integer(name, value)}});
}

void TAPIRegistry::WriteBool(const std::string& name, bool value) {
    backend_->apply({{SettingValue::Boolean(name, value)}});
}

bool TAPIRegistry::DeleteValue(const std::string& name) {
    // A missing name returns here, before any change is sent to the backend.
    if (!ValueExists(name)) {
        return false;
    }
    backend_->apply({{SettingValue::Text(name, {}), true}});
    return true;
}

bool TAPIRegistry::ValueExists(const std::string& name) {
    return backend_->read(name).has_value();
}

std::vector<SettingValue> TAPIRegistry::Values() {
    return backend_->list();
}

void TAPIRegistry::Apply(const std::vector<SettingChange>& changes) {
    backend_->apply(changes);
}

std::string TAPIRegistry::GetString(const std::string& carpeta, const std::string& name) {
    return TAPIRegistry(carpeta, true).ReadString(name);
}

void TAPIRegistry::SetString(const std::string& carpeta, const std::string& name,
                             const std::string& value) {
    TAPIRegistry(carpeta, true).WriteString(name, value);
}

std::int32_t TAPIRegistry::GetInteger(const std::string& carpeta, const std::string& name) {
    // Opened outside the try, so a failure to open keeps its own message. Inside it, a missing
    // value and one of the wrong kind both end in the same text.
    TAPIRegistry registry(carpeta, true);
    try {
        return registry.ReadInteger(name);
    } catch (const Error&) {
        throw Error("\"" + name + "\" integer don't exists.");
    }
}

void TAPIRegistry::SetInteger(const std::string& carpeta, const std::string& name,
                              std::int32_t value) {
    TAPIRegistry(carpeta, true).WriteInteger(name, value);
}

bool TAPIRegistry::GetBool(const std::string& carpeta, const std::string& name) {
    // Opening stays outside the try here too: a store that cannot be opened raises Error, and only
    // a failed read becomes false.
    TAPIRegistry registry(carpeta, true);
    try {
        return registry.ReadBool(name);
    } catch (const Error&) {
        return false;
    }
}

bool TAPIRegistry::GetBoolExcept(const std::string& carpeta, const std::string& name) {
    return TAPIRegistry(carpeta, true).ReadBool(name);
}

void TAPIRegistry::SetBool(const std::string& carpeta, const std::string& name, bool value) {
    TAPIRegistry(carpeta, true).WriteBool(name, value);
}

void TAPIRegistry::DelValue(const std::string& carpeta, const std::string& name) {
    // The result is dropped, so deleting a name that does not exist is no error here.
    TAPIRegistry(carpeta, true).DeleteValue(name);
}

std::string TAPIRegistry::AddJSONEscapeCodes(const std::string& Name) {
    // Backslashes have to be doubled first. a"b becomes a\"b; in the other order the backslash
    // added before the quote would itself be doubled, giving a\\"b.
    return replaceAll(replaceAll(Name, '\\', "\\\\"), '"', "\\\"");
}

} // namespace quillmere
