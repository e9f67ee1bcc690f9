/*
 * Creates a P-256 key with a self-signed certificate for localhost, both as PEM text, and computes
 * the pin of a PEM certificate's public key. OpenSSL objects sit in owning pointers, so they are
 * released when fail throws halfway. Each generateTlsIdentity call makes a new key, so a pin taken
 * from an earlier certificate does not match the next one.
 */
#include "tls_identity.h"

#include "core/base/error.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace quillmere::bs2sim {

namespace {

// Free must return void, which is why Bio uses BIO_free_all: BIO_free returns int and would not
// fit.
template <class T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Ext = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

[[noreturn]] void fail(const char* what) {
    throw Error(ErrorKind::internal, std::string("bs2sim TLS: ") + what);
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    // The data belongs to the BIO and has no terminating zero, so it is copied by size while the
    // BIO is alive.
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(size));
}

void addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject because it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    // X509_add_ext stores a copy, so ext still frees its own object; -1 appends at the end.
    if (!ext || !X509_add_ext(cert, ext.get(), -1)) {
        fail("cannot add a certificate extension");
    }
}

} // namespace

TlsIdentity generateTlsIdentity() {
    Key key(EVP_EC_gen("P-256"));
    if (!key) {
        fail("cannot generate a key");
    }
    Cert cert(X509_new());
    if (!cert) {
        fail("cannot create a certificate");
    }
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit (0xff becomes 0x7f) keeps the encoded serial within 16 bytes, with no
    // leading zero byte.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting a day back tolerates a client whose clock runs behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400L);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 86400L);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("bs2sim"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Copies the subject, so both name entries must be added before this.
    X509_set_issuer_name(cert.get(), name);
    addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    // The signature covers the fields set above; changing one afterwards would invalidate it.
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) {
        fail("cannot sign the certificate");
    }
    Bio cert_bio(BIO_new(BIO_s_mem()));
    Bio key_bio(BIO_new(BIO_s_mem()));
    if (!PEM_write_bio_X509(cert_bio.get(), cert.get()) ||
        !PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                  nullptr)) {
        fail("cannot write the certificate");
    }
    return {bioText(cert_bio.get()), bioText(key_bio.get())};
}

std::string publicKeyPin(const std::string& certificate_pem) {
    Bio bio(BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size())));
    Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
        fail("no PEM certificate");
    }
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer, hence OPENSSL_free below. The encoding includes
    // the key's algorithm, and a renewed certificate with the same key keeps its pin.
    const int size = i2d_PUBKEY(X509_get0_pubkey(cert.get()), &der);
    if (size <= 0) {
        fail("cannot read the certificate's public key");
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, static_cast<size_t>(size), digest);
    OPENSSL_free(der);
    // 32 digest bytes become 44 characters plus a terminating zero, which fits.
    unsigned char b64[64];
    const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
    return "sha256//" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
}

} // namespace quillmere::bs2sim
