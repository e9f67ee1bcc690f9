/*
 * Chooses where a settings password is kept and reads it back from there. Writing only returns the
 * text for the caller to store under the name; the registry itself is read here but not changed.
 * Reading goes by the stored value's prefix and ignores "password-storage", so a password kept
 * under an earlier choice still takes the right path.
 */
#include "core/settings/stored_secret.h"

#include "core/base/error.h"
#include "core/settings/connection.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "core/settings/secret_keyring.h"

#include <array>
#include <cstdio>
#include <openssl/rand.h>

namespace quillmere {

namespace {

bool isReference(const std::string& value) {
    return value.rfind(kKeyringReference, 0) == 0;
}

// An empty choice counts as "auto". Other spellings, "Keyring" included since the comparison is
// exact, raise an Error instead of falling back, so a typing mistake does not silently move a
// password.
std::string storageChoice(SettingsStore& registry) {
    std::string choice = registry.readString("password-storage");
    if (choice.empty() || choice == "auto") {
        return "auto";
    }
    if (choice != "keyring" && choice != "store") {
        throw Error(ErrorKind::input,
                    "\"password-storage\" is \"" + choice + "\": it is auto, keyring or store");
    }
    return choice;
}

// A new keyring item's id: 16 random bytes in hexadecimal.
std::string newItemId() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw Error(ErrorKind::internal, "No random bytes for a keyring item");
    }
    std::string id;
    for (const unsigned char byte : bytes) {
        // Two hexadecimal digits and the terminating zero of snprintf. "%02x" keeps the leading
        // zero (10 gives "0a"), so an id is always 32 characters long.
        std::array<char, 3> hex{};
        std::snprintf(hex.data(), hex.size(), "%02x", byte);
        id += hex.data();
    }
    return id;
}

} // namespace

std::string keptPasswordValue(SettingsStore& registry, const std::string& name,
                              const std::string& password, Keyring& keyring) {
    const std::string choice = storageChoice(registry);
    if (choice != "store") {
        const std::string current = registry.readString(name);
        // A reference already stored keeps its id: "keyring:ab12" gives "ab12", and the new
        // password goes to that same item. A fresh id each time would leave the former item behind
        // in the keyring.
        const std::string id = isReference(current)
                                   ? current.substr(std::string(kKeyringReference).size())
                                   : newItemId();
        try {
            keyring.store(id, "Quillmere " + name + " (" + registry.currentPath() + ")", password);
            return kKeyringReference + id;
        } catch (const Error&) {
            if (choice == "keyring") {
                throw;
            }
            // "auto": no keyring answers here, so the store keeps the coded password.
        }
    }
    return encodeStoredPassword(password, passwordSecurityString(registry));
}

std::string keptPasswordValue(SettingsStore& registry, const std::string& name,
                              const std::string& password) {
    return keptPasswordValue(registry, name, password, *secretServiceKeyring());
}

std::string readStoredPassword(SettingsStore& registry, const std::string& name, Keyring& keyring) {
    const std::string stored = registry.readString(name);
    if (stored.empty()) {
        return "";
    }
    if (!isReference(stored)) {
        return decodeStoredPassword(stored, passwordSecurityString(registry));
    }
    // Two failures are kept apart: an Error from the lookup means the keyring could not be read,
    // an empty optional that the item is gone. An item holding an empty password is neither and is
    // returned as "".
    std::optional<std::string> password;
    try {
        password = keyring.lookup(stored.substr(std::string(kKeyringReference).size()));
    } catch (const Error& e) {
        throw Error(ErrorKind::store, "\"" + name +
                                          "\" is in the system keyring, which cannot be "
                                          "read here (" +
                                          e.message() + ")");
    }
    if (!password) {
        throw Error(ErrorKind::store, "\"" + name +
                                          "\" is no longer in the system keyring; "
                                          "store the password again");
    }
    return *password;
}

std::string readStoredPassword(SettingsStore& registry, const std::string& name) {
    return readStoredPassword(registry, name, *secretServiceKeyring());
}

} // namespace quillmere
