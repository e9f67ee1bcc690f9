/*
 * Supplies the PEM certificate and key the board serves TLS with, either read from given files or
 * generated once and then reused from a folder. Generation builds a self-signed certificate in
 * memory through OpenSSL, turns both parts into PEM text and writes each through a temporary file
 * that is renamed into place. The fingerprint and the public key pin are computed from PEM text
 * alone, so they work the same for both sources. Failures are raised as Error, whose kind
 * separates file trouble, bad input and failed library calls.
 */
#include "board/tls_identity.h"

#include "core/base/atomic_file.h"
#include "core/base/error.h"
#include "core/biostar/tls_pin.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere::board {

namespace {

constexpr const char* kLabel = "Board certificate: ";

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw Error(ErrorKind::store, kLabel + file.string() + " cannot be read");
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes `text` to a new file of mode `mode`, whatever the umask; an existing file is replaced.
void writePrivate(const std::filesystem::path& file, const std::string& text, mode_t mode) {
    // The temporary file sits in the target's own folder, so the rename stays within one file
    // system and swaps the file in a single step.
    const std::filesystem::path part = file.string() + ".part";
    ::unlink(part.c_str());
    // O_EXCL makes the open fail if something already has this name, a symbolic link included, so
    // the text only goes into a file created here. The unlink before it clears what an interrupted
    // write left.
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        throw Error(ErrorKind::store, kLabel + part.string() + " cannot be written");
    }
    ::fchmod(fd, mode);
    std::size_t done = 0;
    while (done < text.size()) {
        // write() may take fewer bytes than offered, so the loop goes on from what is done: of
        // 1000 bytes with 600 taken, the next call offers the last 400.
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) {
            ::close(fd);
            ::unlink(part.c_str());
            throw Error(ErrorKind::store, kLabel + part.string() + " cannot be written");
        }
        done += static_cast<std::size_t>(wrote);
    }
    ::fsync(fd);
    ::close(fd);
    if (::rename(part.c_str(), file.c_str()) != 0) {
        ::unlink(part.c_str());
        throw Error(ErrorKind::store, kLabel + file.string() + " cannot be written");
    }
}

// The free function is part of the type, so the smart pointers need no stored deleter. It must
// return void, which is why memory BIOs use BIO_free_all and not BIO_free, which returns int.
template <typename T, void (*Free)(T*)> struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Memory = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

// The data pointer leads into the BIO's own buffer and has no terminating zero, so the text is
// copied by length while the BIO is still alive.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// OpenSSL reports failure as 0 or a negative number. Success is not always 1: X509_sign returns
// the signature's length, so any positive value passes.
void check(int ok, const char* what) {
    if (ok <= 0) {
        throw Error(ErrorKind::internal, std::string(kLabel) + what + " failed");
    }
}

TlsIdentity makeIdentity(const std::vector<std::string>& names) {
    Key key(EVP_EC_gen("P-256"));
    if (!key) {
        throw Error(ErrorKind::internal, std::string(kLabel) + "no key could be made");
    }
    Certificate certificate(X509_new());
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions such
    // as the alternative names.
    check(X509_set_version(certificate.get(), 2), "the version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial), "the serial number");
    // With the top bit clear, the DER form of the serial needs no extra zero byte in front and
    // stays within 16 bytes: a first byte of 0xFF becomes 0x7F.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    // Valid from an hour ago, so a client whose clock runs a little slow does not find the
    // certificate not yet valid. The end is 3650 days from now, leap days not counted.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60L * 60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 10L * 365 * 24 * 60 * 60);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Quillmere board"), -1, -1, 0);
    // The issuer is copied from the subject, which makes the certificate self-signed in name, so
    // the common name must be added before this.
    check(X509_set_issuer_name(certificate.get(), subject), "the issuer");
    check(X509_set_pubkey(certificate.get(), key.get()), "the public key");
    std::string alternative;
    for (const std::string& name : names) {
        if (!alternative.empty()) {
            alternative += ",";
        }
        const bool address = name.find_first_not_of("0123456789.:abcdefABCDEF") == std::string::npos &&
                             (name.find('.') != std::string::npos || name.find(':') != std::string::npos);
        alternative += (address ? "IP:" : "DNS:") + name;
    }
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is its own issuer here, hence passed twice.
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    if (!alternative.empty()) {
        X509_EXTENSION* extension =
            X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, alternative.c_str());
        if (extension) {
            X509_add_ext(certificate.get(), extension, -1);
            X509_EXTENSION_free(extension);
        }
    }
    // The signature covers the fields set above, so it comes last: a change after it would make
    // the certificate invalid.
    check(X509_sign(certificate.get(), key.get(), EVP_sha256()), "signing the certificate");

    Memory cert_bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(cert_bio.get(), certificate.get()), "writing the certificate");
    Memory key_bio(BIO_new(BIO_s_mem()));
    // No cipher and no passphrase are given, so the key's PEM text is unencrypted and only the
    // file mode 0600 restricts who reads it.
    check(PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr),
          "writing the key");
    return TlsIdentity{bioText(cert_bio.get()), bioText(key_bio.get())};
}

} // namespace

TlsIdentity readTlsIdentity(const std::filesystem::path& certificate,
                            const std::filesystem::path& key) {
    return TlsIdentity{readFile(certificate), readFile(key)};
}

// A pair already in the folder wins, and `names` is then ignored: new names take effect only once
// one of the files is gone. If either is missing, both are made again, since a certificate fits
// only its own key.
TlsIdentity selfSignedIdentity(const std::filesystem::path& folder,
                               const std::vector<std::string>& names) {
    const std::filesystem::path certificate = folder / "board-cert.pem";
    const std::filesystem::path key = folder / "board-key.pem";
    std::error_code error;
    if (std::filesystem::exists(certificate, error) && std::filesystem::exists(key, error)) {
        return readTlsIdentity(certificate, key);
    }
    TlsIdentity made = makeIdentity(names);
    // The key first: a certificate is never left without its key.
    writePrivate(key, made.key_pem, 0600);
    writePrivate(certificate, made.certificate_pem, 0644);
    return made;
}

namespace {

// The first certificate of a PEM text.
Certificate firstCertificate(const std::string& certificate_pem) {
    // The BIO reads the caller's text in place without copying it, so the text must outlive it.
    // Parsing stops after the first certificate, so the rest of a chain is ignored.
    Memory bio(BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size())));
    Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        throw Error(ErrorKind::input, std::string(kLabel) + "the certificate cannot be read");
    }
    return certificate;
}

} // namespace

std::string certificateFingerprint(const std::string& certificate_pem) {
    const Certificate certificate = firstCertificate(certificate_pem);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    check(X509_digest(certificate.get(), EVP_sha256(), digest, &length), "the fingerprint");
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // Room for two hex digits, a colon and the terminating zero. The last byte gets no colon,
        // so bytes 0A FF give "0A:FF", and the 32 bytes of a SHA-256 give 95 characters.
        char pair[4];
        std::snprintf(pair, sizeof pair, i + 1 < length ? "%02X:" : "%02X", digest[i]);
        text += pair;
    }
    return text;
}

std::string certificatePublicKeyPin(const std::string& certificate_pem) {
    const Certificate certificate = firstCertificate(certificate_pem);
    return publicKeyPin(certificate.get());
}

} // namespace quillmere::board
