#pragma once

#include "core/settings/settings_backend.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quillmere {

// Opens the settings key `keyPath` in the SQLite settings file `file`.
//
// ReadWrite with canCreate: a missing folder is created (0700), then a missing file (0600), then
// a missing key. Without canCreate, a missing file or key is an error. A file that is not a
// readable and writable settings database of this program (garbage, another program's database,
// a newer layout, no permission) raises Error naming the file and the cause, and is left exactly
// as it was.
//
// ReadOnly (canCreate is not used): the file is opened for reading only and its integrity is
// checked first, so a damaged store raises Error instead of giving part of its values; the file
// is never written. A missing file, an empty one or a missing key reads as a key without values.
//
// An existing folder or file that other users may reach is made private (0700, 0600) when it
// belongs to this user, and settingsWarning names it; a folder or file of another user, or a
// shared folder (sticky bit, like /tmp), is only named.
//
// Writes are transactions, durable when they return (rollback journal, synchronous EXTRA); a
// writer waits for another process's transaction to end (up to a busy timeout) instead of failing
// or losing a value.
std::unique_ptr<SettingsBackend>
openSqliteBackend(const std::filesystem::path& file, const std::string& keyPath, bool canCreate,
                  SettingsAccess access = SettingsAccess::ReadWrite);

} // namespace quillmere
