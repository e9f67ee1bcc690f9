#pragma once

#include "settings/settings_backend.h"

#include <filesystem>
#include <memory>
#include <string>

namespace quillmere {

// Opens the settings key `keyPath` in the SQLite settings file `file`.
//
// With canCreate a missing folder is created (0700), then a missing file (0600), then a missing
// key. Without it, a missing file or key is an error. A file that is not a readable and writable
// settings database of this program (garbage, another program's database, a newer layout, no
// permission) raises Error and is left exactly as it was.
//
// Writes are transactions, durable when they return (rollback journal, synchronous EXTRA); a
// writer waits for another process's transaction to end (up to a busy timeout) instead of failing
// or losing a value.
std::unique_ptr<SettingsBackend> openSqliteBackend(const std::filesystem::path& file,
                                                   const std::string& keyPath, bool canCreate);

} // namespace quillmere
