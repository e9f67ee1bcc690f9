#pragma once

#include <string>

namespace quillmere::bs2sim {

// A certificate and its private key, both PEM.
struct TlsIdentity {
    std::string certificate_pem;
    std::string private_key_pem;
};

// A fresh self-signed certificate (EC P-256) for "localhost", 127.0.0.1 and ::1, valid from a
// day ago for a year, as a BioStar 2 server makes for itself at installation.
TlsIdentity generateTlsIdentity();

// "sha256//" + base64 of the SHA-256 of the certificate's public key (its DER
// SubjectPublicKeyInfo): the form libcurl's CURLOPT_PINNEDPUBLICKEY takes.
// Throws quillmere::Error when the text holds no PEM certificate.
std::string publicKeyPin(const std::string& certificate_pem);

} // namespace quillmere::bs2sim
