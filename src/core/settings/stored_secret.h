#pragma once

// The passwords of the settings ("bs2-password", "smtp-password") as they are stored: in the
// system keyring with a reference to its item in the store, or coded in the store with the
// password security string. "password-storage" chooses: "auto" (the keyring when it answers,
// else the store), "keyring" (the keyring or an error) or "store" (the coded value, as a .reg
// file shared with another installation carries it).

#include <string>

namespace quillmere {

class Keyring;
class SettingsStore;

// The text a stored password's value begins with when the password is in the keyring; the rest
// is the keyring item's id.
inline constexpr const char* kKeyringReference = "keyring:";

// Keeps `password` as "password-storage" says and returns the value to store under `name`: a
// reference to the keyring's item (the item of the value stored now, when it is one, is
// replaced) or the coded password. Raises Error when "keyring" is asked for and the keyring
// cannot store it, or the password cannot be coded.
std::string keptPasswordValue(SettingsStore& registry, const std::string& name,
                              const std::string& password, Keyring& keyring);
std::string keptPasswordValue(SettingsStore& registry, const std::string& name,
                              const std::string& password);

// The password stored under `name`: from the keyring for a reference, decoded otherwise ("" when
// none is stored). Raises Error (kind store) when the keyring cannot be read or no longer holds
// the item.
std::string readStoredPassword(SettingsStore& registry, const std::string& name, Keyring& keyring);
std::string readStoredPassword(SettingsStore& registry, const std::string& name);

} // namespace quillmere
