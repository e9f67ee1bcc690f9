/*
 * Keeps passwords in the user's Secret Service through libsecret's blocking calls. Storing and
 * looking up take the same path: check that a session bus is named, call libsecret with the shared
 * schema and the item's id, then turn a failure into an Error of kind store. The keyring object
 * holds no state of its own.
 */
#include "core/settings/secret_keyring.h"

#include "core/base/error.h"

#include <cstdlib>
#include <libsecret/secret.h>

namespace quillmere {

namespace {

// The items of Quillmere's passwords, found by their id.
const SecretSchema* passwordSchema() {
    // Built once, on first use, and kept for the life of the program. SecretSchema{} zeroes the
    // remaining attribute slots, and the first slot without a name ends the list.
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "io.github.quillmere.Password";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"quillmere-id", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// Takes ownership of `error`, which may be null when a call failed without giving a reason. The
// message is copied first, because clearing the error frees it.
[[noreturn]] void fail(const std::string& what, GError* error) {
    const std::string reason = error != nullptr && error->message != nullptr
                                   ? error->message
                                   : "the Secret Service did not answer";
    g_clear_error(&error);
    throw Error(ErrorKind::store, what + ": " + reason);
}

// The Secret Service answers on the session bus; without one (a server's shell, a system
// service) there is no keyring, and none is started: D-Bus would launch a bus of its own.
void requireSessionBus(const std::string& what) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
        throw Error(ErrorKind::store,
                    what + ": there is no session bus (DBUS_SESSION_BUS_ADDRESS)");
    }
}

class SecretServiceKeyring : public Keyring {
public:
    void store(const std::string& id, const std::string& label,
               const std::string& secret) override {
        requireSessionBus("The system keyring could not store the password");
        GError* error = nullptr;
        // The first nullptr is the cancellable; the last one ends the list of attribute names and
        // values and must stay there.
        const gboolean stored = secret_password_store_sync(
            passwordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
            &error, "quillmere-id", id.c_str(), nullptr);
        if (!stored || error != nullptr) {
            fail("The system keyring could not store the password", error);
        }
    }

    std::optional<std::string> lookup(const std::string& id) override {
        requireSessionBus("The system keyring could not be read");
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(passwordSchema(), nullptr, &error,
                                                    "quillmere-id", id.c_str(), nullptr);
        if (error != nullptr) {
            secret_password_free(secret);
            fail("The system keyring could not be read", error);
        }
        // Null without an error means that no item has this id, which is an answer and not a
        // failure.
        if (secret == nullptr) {
            return std::nullopt;
        }
        std::string text(secret);
        secret_password_free(secret);
        return text;
    }
};

} // namespace

std::unique_ptr<Keyring> secretServiceKeyring() {
    return std::make_unique<SecretServiceKeyring>();
}

} // namespace quillmere
