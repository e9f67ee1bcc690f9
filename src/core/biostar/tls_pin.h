#pragma once

// The public-key pin of a certificate, shared by the HTTP transport and the event stream.

#include <string>

struct x509_st; // OpenSSL's X509

namespace quillmere {

// "sha256//" + base64 of the SHA-256 of the certificate's DER SubjectPublicKeyInfo: the form
// TransportOptions::pinned_public_key takes and libcurl compares. Raises Error when the key
// cannot be read.
std::string publicKeyPin(x509_st* cert);

// Frees a certificate (X509_free), for a std::unique_ptr.
struct X509Free {
    void operator()(x509_st* cert) const;
};

// Whether `pin` is one of the ";"-separated pins of `pins` (blanks around each ignored).
bool pinListed(const std::string& pins, const std::string& pin);

} // namespace quillmere
