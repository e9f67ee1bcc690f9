#pragma once

// The board's TLS certificate and key: given as files, or a self-signed pair made at the first
// start and kept beside the settings (the key 0600), and the certificate's SHA-256 fingerprint
// that the serve command prints so a warden can check what the phone is shown.

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::board {

struct TlsIdentity {
    std::string certificate_pem;
    std::string key_pem;
};

// Reads the certificate and key files. Raises Error when either cannot be read.
TlsIdentity readTlsIdentity(const std::filesystem::path& certificate,
                            const std::filesystem::path& key);

// The pair in `folder` (board-cert.pem, board-key.pem), made when missing: an ECDSA P-256 key
// and a certificate for ten years naming `names` (host names or addresses) as its subject's
// alternative names.
TlsIdentity selfSignedIdentity(const std::filesystem::path& folder,
                               const std::vector<std::string>& names);

// "AB:CD:...": the SHA-256 of the first certificate's DER form, in upper-case hex pairs.
std::string certificateFingerprint(const std::string& certificate_pem);
// "sha256//<base64>" of the first certificate's public key, as a pinning client checks it.
std::string certificatePublicKeyPin(const std::string& certificate_pem);

} // namespace quillmere::board
