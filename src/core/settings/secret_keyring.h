#pragma once

// The system keyring, where the BioStar 2 and SMTP passwords go when the Secret Service runs
// (GNOME Keyring, KeePassXC, KWallet's Secret Service), through libsecret. The settings store then
// keeps only a reference to the keyring's item (stored_secret.h).

#include <memory>
#include <optional>
#include <string>

namespace quillmere {

class Keyring {
public:
    virtual ~Keyring() = default;
    // Stores `secret` as the item `id` (replacing an item of that id), labelled `label` for the
    // keyring's own window. Raises Error (kind store) with the keyring's reason when it cannot.
    virtual void store(const std::string& id, const std::string& label,
                       const std::string& secret) = 0;
    // The secret of the item `id`; nullopt when there is none. Raises Error (kind store) when the
    // keyring cannot be reached.
    virtual std::optional<std::string> lookup(const std::string& id) = 0;
};

// The Secret Service of the user's session bus, through libsecret.
std::unique_ptr<Keyring> secretServiceKeyring();

} // namespace quillmere
