#pragma once

#include "core/settings/settings_backend.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

class SettingsStore;

// A .reg file read for one settings key: the changes to make, in file order, and one message per
// thing left out ("line 7: skipped value \"x\" of type hex(2)").
struct RegFileContent {
    std::vector<SettingChange> changes;
    std::vector<std::string> skipped;
};

// Reads a "Windows Registry Editor Version 5.00" file: UTF-16LE with a byte order mark, or UTF-8
// with or without one; CRLF or LF lines. Only the values of HKEY_CURRENT_USER + keyPath are
// taken: "name"="text", "name"=dword:XXXXXXXX, "name"=hex(1):... (text), "name"=- (delete).
// Other keys and other value types are skipped and reported; a value name that
// unwritableValueName refuses, or a value of the settings key that unstorableValue refuses,
// makes the file malformed. A dword whose name the value map
// gives as boolean becomes a boolean when it is 0 or 1. A malformed file raises Error naming the
// line, and nothing of it is returned.
RegFileContent parseRegText(std::string_view bytes, const std::string& keyPath);

// The file regedit writes for one key: UTF-16LE with a byte order mark, CRLF lines, the values
// sorted by name without regard to case; text as "name"="text" (hex(1) when the text holds a line
// break or NUL), integers and booleans as dword.
std::string writeRegText(const std::string& keyPath, std::vector<SettingValue> values);

// Why `name` cannot be the name of a value in a .reg file (it holds a line break or another
// control character, or is not valid UTF-8); nullopt when writeRegText can write it and
// parseRegText reads it back the same.
std::optional<std::string> unwritableValueName(std::string_view name);

// Imports a .reg file into the opened key in one transaction: all of it or, when the file is
// malformed, none. Returns the skipped messages.
std::vector<std::string> importRegFile(SettingsStore& registry, std::string_view bytes);

// Every value of the opened key as a .reg file; secret values only when includeSecrets.
std::string exportRegFile(SettingsStore& registry, bool includeSecrets);

} // namespace quillmere
