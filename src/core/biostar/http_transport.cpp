#include "core/biostar/http_transport.h"

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/biostar/tls_pin.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <curl/curl.h>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

namespace quillmere {

namespace {

// libcurl's memory is wiped as libcurl gives it back: the request it builds holds the login's
// body (the password) and the session header, and freed memory is not cleared by free().
void* curlMalloc(size_t size) {
    return std::malloc(size);
}

void curlFree(void* block) {
    if (block != nullptr) {
        explicit_bzero(block, malloc_usable_size(block));
    }
    std::free(block);
}

void* curlRealloc(void* block, size_t size) {
    if (block == nullptr) {
        return std::malloc(size);
    }
    const size_t old_size = malloc_usable_size(block);
    if (size <= old_size) {
        return block; // the block holds it already
    }
    void* grown = std::malloc(size);
    if (grown != nullptr) {
        std::memcpy(grown, block, old_size);
        curlFree(block);
    }
    return grown;
}

char* curlStrdup(const char* text) {
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    return copy;
}

void* curlCalloc(size_t count, size_t size) {
    return std::calloc(count, size);
}

// libcurl's global state is set up once per process, whichever thread gets there first; it is
// never torn down (other libraries of the process may still use it at exit).
void ensureCurlGlobalInit() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] {
        result = curl_global_init_mem(CURL_GLOBAL_DEFAULT, curlMalloc, curlFree, curlRealloc,
                                      curlStrdup, curlCalloc);
    });
    if (result != CURLE_OK) {
        throw Error(ErrorKind::internal,
                    std::string("libcurl initialisation failed: ") + curl_easy_strerror(result));
    }
}

struct CurlEasy {
    CURL* easy = nullptr;
    CurlEasy() {
        ensureCurlGlobalInit();
        easy = curl_easy_init();
        if (easy == nullptr) {
            throw Error(ErrorKind::internal, "libcurl initialisation failed: no easy handle");
        }
    }
    ~CurlEasy() { curl_easy_cleanup(easy); }
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;
};

struct CurlHeaderList {
    curl_slist* list = nullptr;
    ~CurlHeaderList() { curl_slist_free_all(list); }
    void append(const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr) {
            throw Error(ErrorKind::internal, "Out of memory building the request headers");
        }
        list = grown;
    }
};

// The kind of a failed transfer: a TLS handshake that did not give a server we trust is one of
// authentication (the server did not prove who it is), every other failure one of the network.
ErrorKind curlKind(CURLcode code) {
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return ErrorKind::authentication;
    case CURLE_OPERATION_TIMEDOUT:
        return ErrorKind::deadline; // the request's own time ran out
    default:
        return ErrorKind::network;
    }
}

// libcurl's message for a failed transfer: the code's description, then the detail of this
// transfer when libcurl wrote one, each said once ("Couldn't connect to server: Failed to connect
// to 127.0.0.1 port 1 after 0 ms", not the description again after it).
std::string curlMessage(CURLcode code, const char* error_buffer) {
    std::string message = curl_easy_strerror(code);
    std::string_view detail = trim(error_buffer);
    if (detail.ends_with(message) && detail.size() > message.size()) {
        detail = trim(detail.substr(0, detail.size() - message.size()));
        if (detail.ends_with(':')) {
            detail.remove_suffix(1);
        }
    }
    // The letters and digits of a text, in lower case: "SSL: public key does not match pinned
    // public key" says what "SSL public key does not match pinned public key" says.
    auto words = [](std::string_view text) {
        std::string kept;
        for (const char c : text) {
            if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                kept += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        return kept;
    };
    if (detail.empty() || words(message).find(words(detail)) != std::string::npos) {
        return message;
    }
    return message + ": " + std::string(detail);
}

void check(CURLcode code, const char* what) {
    if (code != CURLE_OK) {
        throw Error(ErrorKind::internal,
                    std::string("libcurl option ") + what + ": " + curl_easy_strerror(code));
    }
}

// The options every connection of a transport shares: allowed protocols, timeouts, TLS checks.
void applyConnectionOptions(CURL* easy, const TransportOptions& options, char* error_buffer) {
    check(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_buffer), "ERRORBUFFER");
    error_buffer[0] = '\0';
    // Only the two schemes of the BioStar 2 interface: a stored address must not make the client
    // read a local file or speak another protocol.
    check(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"), "PROTOCOLS_STR");
    check(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L), "FOLLOWLOCATION");
    // No signals: the transport runs on worker threads too.
    check(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L), "NOSIGNAL");
    check(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                           static_cast<long>(options.connect_timeout.count())),
          "CONNECTTIMEOUT_MS");
    check(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                           static_cast<long>(options.total_timeout.count())),
          "TIMEOUT_MS");
    if (!options.ca_file.empty()) {
        check(curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file.c_str()), "CAINFO");
    }
    if (options.pinned_public_key.empty()) {
        check(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L), "SSL_VERIFYPEER");
        check(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L), "SSL_VERIFYHOST");
    } else {
        // Trust by key: see TransportOptions::pinned_public_key. The pin check itself does not
        // depend on the two options below, so any other key is still refused.
        check(curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, options.pinned_public_key.c_str()),
              "PINNEDPUBLICKEY");
        check(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L), "SSL_VERIFYPEER");
        check(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L), "SSL_VERIFYHOST");
    }
}

// Where the body of a reply goes, and how much of it is accepted.
struct BodySink {
    std::string* body;
    std::size_t limit;
    CURL* easy;
    bool over_limit = false;
    bool sized = false;
};

// libcurl's progress call, made at least once a second while a transfer waits: a non-zero answer
// abandons the transfer (CURLE_ABORTED_BY_CALLBACK) once the request's stop is requested.
int abortWhenStopped(void* user, curl_off_t /*download_total*/, curl_off_t /*downloaded*/,
                     curl_off_t /*upload_total*/, curl_off_t /*uploaded*/) {
    return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

// libcurl's receive buffer: a page of events is over a megabyte, and libcurl's default of 16 KB
// takes one recv call (and one call of appendBody) for each 16 KB of it.
constexpr long kReceiveBufferBytes = 128L * 1024;

// Room the JSON reader wants past the text, so the body is parsed where it was received.
constexpr std::size_t kBodySpare = kJsonPadding;

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto& sink = *static_cast<BodySink*>(user);
    const std::size_t n = size * count;
    if (!sink.sized) {
        // A reply of known length is received into one buffer of that size, not grown to it.
        sink.sized = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(sink.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length > 0 && static_cast<std::size_t>(length) <= sink.limit) {
            sink.body->reserve(static_cast<std::size_t>(length) + kBodySpare);
        } else if (length <= 0) {
            // Of unknown length (chunked): room for the limit at once. It takes no memory until
            // the reply fills it, where growing by doubling would hold the old text and the new
            // room side by side, one and a half times the limit at its end.
            sink.body->reserve(sink.limit + kBodySpare);
        }
    }
    if (n > sink.limit - std::min(sink.limit, sink.body->size())) {
        sink.over_limit = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    std::string& body = *sink.body;
    if (body.size() + n > body.capacity()) {
        // A reply of unknown length grows by doubling, but never past the limit (and the
        // reader's padding): the string's own growth would take twice the limit's room for a
        // reply that ends just past half of it.
        body.reserve(std::min(std::max(body.capacity() * 2, body.size() + n),
                              sink.limit + kBodySpare));
    }
    body.append(data, n);
    return n;
}

std::string replyTooLarge(std::size_t limit) {
    constexpr std::size_t mb = std::size_t{1} << 20;
    const std::string size = limit % mb == 0 ? std::to_string(limit / mb) + " MB"
                                             : std::to_string(limit) + " bytes";
    return "The server's reply is larger than the limit of " + size + " (\"bs2-api-max-reply-mb\")";
}

size_t collectHeader(char* data, size_t size, size_t count, void* user) {
    auto& headers = *static_cast<std::vector<HttpHeader>*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new status line: the headers of an interim reply (or of a previous attempt) go.
        headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.push_back(
            {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
    return size * count;
}

} // namespace

std::string_view httpMethodName(HttpMethod method) {
    switch (method) {
    case HttpMethod::Get:
        return "GET";
    case HttpMethod::Post:
        return "POST";
    case HttpMethod::Put:
        return "PUT";
    case HttpMethod::Delete:
        return "DELETE";
    case HttpMethod::Patch:
        return "PATCH";
    }
    return "GET";
}

std::optional<std::string_view> HttpReply::header(std::string_view name) const {
    for (const auto& h : headers) {
        if (equalsIgnoreCaseAscii(h.name, name)) {
            return std::string_view(h.value);
        }
    }
    return std::nullopt;
}

struct HttpTransport::Handle {
    CurlEasy curl;
    char error_buffer[CURL_ERROR_SIZE] = {};
};

HttpTransport::HttpTransport(TransportOptions options)
    : options_(std::move(options)), handle_(std::make_unique<Handle>()) {}

HttpTransport::~HttpTransport() = default;
HttpTransport::HttpTransport(HttpTransport&&) noexcept = default;
HttpTransport& HttpTransport::operator=(HttpTransport&&) noexcept = default;

HttpReply HttpTransport::perform(const HttpRequest& request) {
    if (!handle_) {
        throw Error(ErrorKind::internal, "The transport was moved away");
    }
    CURL* easy = handle_->curl.easy;
    // Back to the defaults; the open connection, DNS and TLS session caches stay.
    curl_easy_reset(easy);
    applyConnectionOptions(easy, options_, handle_->error_buffer);
    check(curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()), "URL");
    if (request.total_timeout) {
        // At least 1 ms: 0 would mean "no limit" to libcurl.
        check(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                               std::max(1L, static_cast<long>(request.total_timeout->count()))),
              "TIMEOUT_MS");
    }
    // Compressed replies are decoded by libcurl before they reach appendBody, which bounds the
    // decoded size: a small compressed body that expands past the limit is refused as it grows.
    check(curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate"), "ACCEPT_ENCODING");
    // A Content-Length beyond the limit is refused before any of the body is read.
    check(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                           static_cast<curl_off_t>(options_.max_reply_bytes)),
          "MAXFILESIZE_LARGE");

    CurlHeaderList headers;
    bool has_content_type = false;
    for (const auto& h : request.headers) {
        // A line break would start a header (or a request) of its own. The value is not named:
        // it may be a session id.
        if (h.name.find_first_of("\r\n:") != std::string::npos ||
            h.value.find_first_of("\r\n") != std::string::npos) {
            throw Error(ErrorKind::input, "The request header '" +
                                              h.name.substr(0, h.name.find_first_of("\r\n")) +
                                              "' is malformed");
        }
        // libcurl's syntax: "Name: value", and "Name;" for a header without value ("Name:"
        // would remove the header instead).
        headers.append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
        has_content_type = has_content_type || equalsIgnoreCaseAscii(h.name, "Content-Type");
    }
    // No "Expect: 100-continue" round trip on large bodies, and no form content type that the
    // caller did not ask for.
    headers.append("Expect:");
    if (!has_content_type) {
        headers.append("Content-Type:");
    }
    check(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list), "HTTPHEADER");

    const std::string_view method = httpMethodName(request.method);
    static const std::string no_body;
    const std::string* body = request.body ? &*request.body : nullptr;
    switch (request.method) {
    case HttpMethod::Get:
        if (body == nullptr) {
            check(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L), "HTTPGET");
        }
        break;
    case HttpMethod::Post:
        check(curl_easy_setopt(easy, CURLOPT_POST, 1L), "POST");
        body = body ? body : &no_body;
        break;
    case HttpMethod::Put:
    case HttpMethod::Patch:
        body = body ? body : &no_body;
        break;
    case HttpMethod::Delete:
        break;
    }
    if (body != nullptr) {
        check(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                               static_cast<curl_off_t>(body->size())),
              "POSTFIELDSIZE_LARGE");
        check(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data()), "POSTFIELDS");
    }
    if (request.method != HttpMethod::Post && !(request.method == HttpMethod::Get && !body)) {
        // libcurl copies the text; the names are literals anyway.
        check(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.data()), "CUSTOMREQUEST");
    }
    HttpReply reply;
    if (request.reply_buffer != nullptr) {
        reply.body.swap(*request.reply_buffer);
        reply.body.clear();
    }
    BodySink sink{&reply.body, options_.max_reply_bytes, easy};
    // libcurl refuses a new size while the buffer of an earlier transfer is still held (as after
    // a host that could not be resolved); that transfer's size or the default then serves.
    (void)curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    check(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody), "WRITEFUNCTION");
    check(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink), "WRITEDATA");
    check(curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, collectHeader), "HEADERFUNCTION");
    check(curl_easy_setopt(easy, CURLOPT_HEADERDATA, &reply.headers), "HEADERDATA");
    const std::stop_token& stop = request.stop;
    if (stop.stop_possible()) {
        if (stop.stop_requested()) {
            throw Error(ErrorKind::cancelled, "Cancelled");
        }
        check(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, abortWhenStopped),
              "XFERINFOFUNCTION");
        check(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &stop), "XFERINFODATA");
        check(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L), "NOPROGRESS");
    }

    const CURLcode result = curl_easy_perform(easy);
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        throw Error(ErrorKind::cancelled, "Cancelled");
    }
    if (sink.over_limit || result == CURLE_FILESIZE_EXCEEDED) {
        throw Error(ErrorKind::limit, replyTooLarge(options_.max_reply_bytes));
    }
    if (result == CURLE_OUT_OF_MEMORY && handle_->error_buffer[0] == '\0') {
        // libcurl refuses a header line past CURL_MAX_HTTP_HEADER this way, with no detail:
        // what the operator needs to hear is the server's header, not the computer's memory.
        throw Error(ErrorKind::limit, "The server's reply has a header line longer than the "
                                      "limit of " +
                                          std::to_string(CURL_MAX_HTTP_HEADER / 1024) + " KB");
    }
    if (result != CURLE_OK) {
        throw Error(curlKind(result), curlMessage(result, handle_->error_buffer));
    }
    check(curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status), "RESPONSE_CODE");
    check(curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &reply.new_connections), "NUM_CONNECTS");
    return reply;
}

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::string nameText(const X509_NAME* name) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) {
        return {};
    }
    return bioText(bio.get());
}

std::string timeText(const ASN1_TIME* time) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || ASN1_TIME_print(bio.get(), time) != 1) {
        return {};
    }
    return bioText(bio.get());
}


// A TLS handshake with the server of `url` and nothing more; returns libcurl's result.
CURLcode handshake(CURL* easy, std::string_view url, const TransportOptions& options,
                   char* error_buffer, bool collect_certificate) {
    applyConnectionOptions(easy, options, error_buffer);
    const std::string address(url);
    check(curl_easy_setopt(easy, CURLOPT_URL, address.c_str()), "URL");
    check(curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L), "CONNECT_ONLY");
    if (collect_certificate) {
        // Only to read what the server presents: no request follows on this connection.
        check(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L), "SSL_VERIFYPEER");
        check(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L), "SSL_VERIFYHOST");
        check(curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, nullptr), "PINNEDPUBLICKEY");
        check(curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L), "CERTINFO");
    }
    return curl_easy_perform(easy);
}

} // namespace

std::string publicKeyPin(x509_st* cert) {
    unsigned char* der = nullptr;
    const int der_size = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (der_size <= 0) {
        throw Error(ErrorKind::authentication,
                    "The server certificate's public key cannot be read");
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der, static_cast<size_t>(der_size), digest);
    OPENSSL_free(der);
    unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
    return "sha256//" +
           std::string(reinterpret_cast<const char*>(base64), static_cast<size_t>(length));
}

void X509Free::operator()(x509_st* cert) const {
    X509_free(cert);
}

bool pinListed(const std::string& pins, const std::string& pin) {
    std::string_view rest = pins;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        std::string_view one = rest.substr(0, end);
        while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) {
            one.remove_prefix(1);
        }
        while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) {
            one.remove_suffix(1);
        }
        if (!one.empty() && one == pin) {
            return true;
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

ServerCertificate fetchServerCertificate(std::string_view url, const TransportOptions& options) {
    if (!startsWithIgnoreCaseAscii(url, "https://")) {
        throw Error(ErrorKind::input, "The server certificate can only be read over https");
    }
    ServerCertificate result;
    {
        CurlEasy curl;
        char error_buffer[CURL_ERROR_SIZE] = {};
        const CURLcode code = handshake(curl.easy, url, options, error_buffer, true);
        if (code != CURLE_OK) {
            throw Error(curlKind(code), curlMessage(code, error_buffer));
        }
        curl_certinfo* chain = nullptr;
        check(curl_easy_getinfo(curl.easy, CURLINFO_CERTINFO, &chain), "CERTINFO");
        std::string pem;
        if (chain != nullptr && chain->num_of_certs > 0) {
            for (const curl_slist* field = chain->certinfo[0]; field; field = field->next) {
                if (std::strncmp(field->data, "Cert:", 5) == 0) {
                    pem = field->data + 5;
                }
            }
        }
        std::unique_ptr<BIO, BioFree> bio(
            BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        std::unique_ptr<X509, X509Free> cert(
            bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        if (!cert) {
            throw Error(ErrorKind::authentication, "The server presented no readable certificate");
        }
        result.subject = nameText(X509_get_subject_name(cert.get()));
        result.issuer = nameText(X509_get_issuer_name(cert.get()));
        result.not_before = timeText(X509_get0_notBefore(cert.get()));
        result.not_after = timeText(X509_get0_notAfter(cert.get()));
        result.public_key_pin = publicKeyPin(cert.get());
    }
    CurlEasy curl;
    char error_buffer[CURL_ERROR_SIZE] = {};
    const CURLcode code = handshake(curl.easy, url, options, error_buffer, false);
    result.trusted = code == CURLE_OK;
    if (!result.trusted) {
        result.trust_error = curlMessage(code, error_buffer);
    }
    return result;
}

} // namespace quillmere
