#pragma once

// HTTP(S) transport of the BioStar 2 client, over libcurl.
//
// One HttpTransport owns one libcurl easy handle for its whole life, so consecutive requests to the
// same server reuse the open connection (and its TLS session). Every request starts from libcurl's
// defaults again (curl_easy_reset keeps the live connections and caches), so nothing of an earlier
// request reaches the wire. An instance is used by one thread at a time; instances are independent
// and may run on different threads at once.
//
// Every request offers "Accept-Encoding: gzip, deflate"; libcurl decodes a compressed reply, so
// HttpReply::body is always the decoded text.
//
// TLS is verified by default: the server's certificate must chain to a trusted CA (the system
// store, or `ca_file` when given) and carry the host name of the URL. A BioStar 2 server usually
// presents its own self-signed certificate, which cannot pass those checks; the operator then
// trusts that one server by its public key (`pinned_public_key`, see TransportOptions).

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

struct TransportOptions {
    // A PEM file of CA certificates to trust instead of the system store (CURLOPT_CAINFO).
    std::string ca_file;
    // The SHA-256 hash of the server's public key (its DER SubjectPublicKeyInfo), written
    // "sha256//<base64>" as ServerCertificate::public_key_pin gives it; several may be joined with
    // ";". With a pin, a server is accepted on its key alone: the chain and host-name checks are
    // switched off (a self-signed certificate fails them by nature), and libcurl's pinned-key
    // check - which with the OpenSSL backend runs whether or not the chain is verified - aborts the
    // handshake, before any byte of the request is sent, when the server presents any other key.
    // Redirects are never followed, so the pin covers every request.
    std::string pinned_public_key;
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds total_timeout{std::chrono::seconds(120)};
    // The largest reply body accepted, counted after libcurl decoded any compression: a longer
    // reply ends the transfer as soon as it passes the limit (or at once when its
    // Content-Length announces more), so a broken or hostile server cannot make the process grow
    // without bound.
    std::size_t max_reply_bytes = kDefaultMaxReplyBytes;

    static constexpr std::size_t kDefaultMaxReplyBytes = std::size_t{256} << 20;
};

enum class HttpMethod { Get, Post, Put, Delete, Patch };

// "GET", "POST", ...
std::string_view httpMethodName(HttpMethod method);

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    // Sent in this order, as given. An empty value sends the header with no value ("Name:").
    std::vector<HttpHeader> headers;
    // Sent as the request body whatever the method (a GET may carry one too). No body: the
    // request goes without (POST, PUT and PATCH then send "Content-Length: 0").
    std::optional<std::string> body;
    // A shorter limit for the whole request than the options' total_timeout (a deadline that
    // comes sooner); nullopt: total_timeout.
    std::optional<std::chrono::milliseconds> total_timeout;
    // A buffer whose room receives the reply's body (its text is dropped; it is left empty): a
    // caller that reads many large replies hands back the body of the last one.
    std::string* reply_buffer = nullptr;
    // Once a stop is requested the request is abandoned wherever it is (connecting, waiting for
    // the reply, receiving it), within about a second, and perform raises Error of kind
    // cancelled "Cancelled". No stop source: the request runs to its end or its timeout.
    std::stop_token stop{};
};

struct HttpReply {
    long status = 0;
    // The headers of the final reply, in the order received (interim 1xx replies are dropped).
    std::vector<HttpHeader> headers;
    std::string body;
    // Connections this request had to open: 0 when it went over the connection an earlier
    // request of the same transport left open.
    long new_connections = 0;

    // The value of the first header called `name`, compared without regard to ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
};

class HttpTransport {
public:
    explicit HttpTransport(TransportOptions options = {});
    ~HttpTransport();
    HttpTransport(HttpTransport&&) noexcept;
    HttpTransport& operator=(HttpTransport&&) noexcept;
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    const TransportOptions& options() const { return options_; }

    // Performs the request and returns whatever status the server answered. Only http and https
    // URLs are accepted. A failure to get a reply (no connection, name not found, TLS refused,
    // timeout) raises Error with libcurl's message: its short description, then ": " and the
    // detail libcurl wrote for this transfer when there is one. A reply body beyond
    // max_reply_bytes raises Error "The server's reply is larger than the limit of N MB"; a
    // request whose stop was requested raises Error of kind cancelled "Cancelled".
    HttpReply perform(const HttpRequest& request);

private:
    struct Handle;
    TransportOptions options_;
    std::unique_ptr<Handle> handle_;
};

// What a TLS server presents, for the operator to decide whether to trust it.
struct ServerCertificate {
    std::string subject; // RFC 2253, e.g. "CN=biostar.example,O=Example"
    std::string issuer;  // RFC 2253
    std::string not_before;
    std::string not_after;
    // "sha256//<base64>" of the certificate's public key, the form TransportOptions takes.
    std::string public_key_pin;
    // Whether the certificate passes the checks the options would apply (CA chain and host name
    // with no pin; the pin when the options hold one), and libcurl's message when it does not.
    bool trusted = false;
    std::string trust_error;
};

// Connects to the https URL, completes the TLS handshake and reports the server's certificate
// without sending any request. The handshake that reads the certificate checks nothing (its
// purpose is to show what an untrusted server presents); `trusted` comes from a second handshake
// with the checks of `options`. Raises Error with libcurl's message when no handshake completes,
// and when the URL is not https.
ServerCertificate fetchServerCertificate(std::string_view url, const TransportOptions& options);

} // namespace quillmere
