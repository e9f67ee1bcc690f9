// The session with the BioStar 2 server, the request cycle and the reply envelope.

#include "core/base/error.h"
#include "core/base/secrets.h"
#include "core/base/text.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/request_text.h"

#include <algorithm>

namespace quillmere {

namespace {

// What every request announces it accepts (the trailing comma is what the server has always
// been sent).
constexpr std::string_view kAccept = "application/json, text/plain; q=0.9, text/html;q=0.8,";
constexpr std::string_view kAcceptCharset = "utf-8, *;q=0.8";
constexpr std::string_view kJsonContentType = "application/json";

// An HTTP status the client refuses. Its message is built here from a number alone and carries
// no secret, so it passes the secret filter untouched.
class ProtocolError : public Error {
public:
    explicit ProtocolError(long status)
        : Error(ErrorKind::protocol, "HTTPProtocolError:" + std::to_string(status)) {}
};

void replaceAll(std::string& text, std::string_view what, std::string_view by) {
    if (what.empty()) {
        return;
    }
    for (auto pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + by.size())) {
        text.replace(pos, what.size(), by);
    }
}

// Copies the characters of `text` that `keep` accepts, replacing the others by `replacement`
// (or dropping them when it is '\0').
template <typename Keep> std::string filtered(std::string_view text, Keep keep, char replacement) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (keep(c)) {
            out += c;
        } else if (replacement != '\0') {
            out += replacement;
        }
    }
    return out;
}

// Reads the envelope "Response": {"code", "message"} of a reply (the first "Response" member;
// within it, the first "code" and "message", as for every member met twice) into `said`; true
// when it is ok (code "0").
bool readEnvelope(JsonValue reply, ServerRefusal& said) {
    const std::optional<JsonValue> envelope = reply.find("Response");
    if (!envelope) {
        return false;
    }
    bool ok = false;
    if (const std::optional<JsonValue> code = envelope->find("code")) {
        said.code = code->str();
        ok = said.code == "0";
    }
    if (const std::optional<JsonValue> message = envelope->find("message")) {
        said.message = message->str();
    }
    return ok;
}

constexpr std::string_view kNameForbidden = ".'\"|\\/*?:\t";
constexpr std::string_view kEmailForbidden = "+'\"|\\/*?:\t";

} // namespace

BioStarClient::BioStarClient(TransportOptions options) : transport_(std::move(options)) {}
BioStarClient::~BioStarClient() = default;
BioStarClient::BioStarClient(BioStarClient&&) noexcept = default;
BioStarClient& BioStarClient::operator=(BioStarClient&&) noexcept = default;

BioStarClient BioStarClient::withSameSession() const {
    BioStarClient twin(transport_.options());
    twin.copySessionFrom(*this);
    twin.setDeadline(deadline_, deadline_message_);
    twin.setStop(stop_);
    return twin;
}

void BioStarClient::setDeadline(std::optional<DeadlineClock::time_point> deadline,
                                const std::string& message) {
    deadline_ = deadline;
    deadline_message_ = message.empty() ? "The call did not finish before its deadline" : message;
}

void BioStarClient::holdPasswordForLoginsOnly(std::function<std::string()> source) {
    password_source_ = std::move(source);
    wipeText(password);
}

void BioStarClient::copySessionFrom(const BioStarClient& other) {
    bs_session_id = other.bs_session_id;
    url = other.url;
    login_id = other.login_id;
    password = other.password;
    password_source_ = other.password_source_;
    bs_ta_session_id = other.bs_ta_session_id;
    url_ta = other.url_ta;
}

const TransportOptions& BioStarClient::transportOptions() const {
    return transport_.options();
}

std::string BioStarClient::withoutSecrets(std::string message) const {
    constexpr std::string_view mask = "***";
    auto mask_one = [&](const std::string& secret) {
        if (secret.empty()) {
            return;
        }
        replaceAll(message, secret, mask);
        // As it would stand inside a JSON text.
        replaceAll(message, jsonEscape(secret), mask);
    };
    for (const std::string* secret : {&password, &bs_session_id, &bs_ta_session_id}) {
        mask_one(*secret);
    }
    for (const std::string& earlier : earlier_session_ids_) {
        mask_one(earlier);
    }
    return message;
}

std::string BioStarClient::messageOf(const std::exception& error) const {
    if (dynamic_cast<const ProtocolError*>(&error) != nullptr) {
        return error.what();
    }
    return withoutSecrets(error.what());
}

void BioStarClient::raiseAgain() const {
    try {
        throw;
    } catch (const std::exception& e) {
        raiseWithMessage(e, messageOf(e));
    }
}

void BioStarClient::raiseWithMessage(const std::exception& error, const std::string& message) {
    if (const auto* ours = dynamic_cast<const Error*>(&error)) {
        throw ours->withMessage(message);
    }
    throw Error(ErrorKind::protocol, message);
}

HttpReply BioStarClient::send(HttpMethod method, std::string_view full_url,
                              const std::string* json_body, SessionHeader session_header) {
    HttpRequest request;
    request.method = method;
    request.url = std::string(full_url);
    // A fresh parameter list for every call: only these headers reach the wire.
    request.headers = {{"Accept", std::string(kAccept)},
                       {"Accept-Charset", std::string(kAcceptCharset)}};
    switch (session_header) {
    case SessionHeader::None:
        break;
    case SessionHeader::Session:
        request.headers.push_back({"bs-session-id", bs_session_id});
        break;
    case SessionHeader::TaSession:
        request.headers.push_back({"bs-ta-session-id", bs_ta_session_id});
        break;
    }
    if (json_body != nullptr) {
        request.headers.push_back({"Content-Type", std::string(kJsonContentType)});
        request.body = *json_body;
    }
    // Whether the deadline, not the transport's own timeout, bounds this request.
    bool cut_by_deadline = false;
    if (deadline_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ -
                                                                       DeadlineClock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            throw Error(ErrorKind::deadline, deadline_message_);
        }
        cut_by_deadline = left < transport_.options().total_timeout;
        request.total_timeout = std::min(left, transport_.options().total_timeout);
    }
    request.reply_buffer = &reply_buffer_;
    request.stop = stop_;
    HttpReply reply;
    // The request's copy of the body (a login's holds the password) goes with the request.
    struct WipeBody {
        HttpRequest& request;
        ~WipeBody() {
            if (request.body) {
                wipeText(*request.body);
            }
        }
    } wipe_body{request};
    try {
        reply = transport_.perform(request);
    } catch (const Error& e) {
        // The deadline cut the request short: its time ran out (libcurl's clock may say so a
        // moment before ours does), or the deadline passed while it failed otherwise.
        if (deadline_ && ((cut_by_deadline && e.kind() == ErrorKind::deadline) ||
                          DeadlineClock::now() >= *deadline_)) {
            throw Error(ErrorKind::deadline, deadline_message_);
        }
        throw;
    }
    // 400 and 401 carry the server's envelope (bad request, login required) and are read like
    // any reply; every other status from 300 on is refused.
    if (reply.status >= 300 && reply.status < 400) {
        if (std::optional<std::string_view> where = reply.header("Location")) {
            // The server's words, so they pass the secret filter like any message.
            constexpr std::size_t kShown = 300;
            const std::string shown = where->size() > kShown
                                          ? std::string(where->substr(0, kShown)) + "..."
                                          : std::string(*where);
            throw Error(ErrorKind::protocol,
                        "The server redirected the request (HTTP " +
                            std::to_string(reply.status) + ") to " + shown +
                            "; redirects are not followed: if that is the server, connect to it "
                            "there");
        }
    }
    if (reply.status >= 300 && reply.status != 400 && reply.status != 401) {
        throw ProtocolError(reply.status);
    }
    return reply;
}

// The message of a 401 reply's envelope; "HTTPProtocolError:401" when it has none.
std::string BioStarClient::expiryMessage(const HttpReply& reply) {
    try {
        ServerRefusal envelope;
        readEnvelope(JsonDocument::parse(reply.body).root(), envelope);
        if (!envelope.message.empty()) {
            return envelope.message;
        }
    } catch (const std::exception&) {
        // Not an envelope: the status tells.
    }
    return "HTTPProtocolError:401";
}

HttpReply BioStarClient::exchange(HttpMethod method, std::string_view full_url,
                                  const std::string* json_body, SessionHeader session_header,
                                  Renewal renewal) {
    HttpReply reply = send(method, full_url, json_body, session_header);
    if (reply.status != 401 || session_header != SessionHeader::Session ||
        renewal == Renewal::Never || login_id.empty()) {
        return reply;
    }
    // The session expired (or the server restarted): log in again with the stored connection
    // and repeat the call once.
    const std::string expired = bs_session_id;
    const std::optional<ServerRefusal> refused = refusalOf([this] { logIn(); });
    if (!expired.empty() && expired != bs_session_id) {
        earlier_session_ids_.push_back(expired);
    }
    if (refused) {
        throw Error(ErrorKind::authentication,
                    "Invalid Login" + (refused->message.empty() ? "" : ": " + refused->message),
                    *refused);
    }
    // The full URL may carry the session id in no form; only the header changes.
    reply = send(method, full_url, json_body, session_header);
    if (reply.status == 401) {
        throw Error(ErrorKind::authentication, expiryMessage(reply));
    }
    return reply;
}

JsonValue BioStarClient::takeReply(std::string&& body) {
    // The previous reply goes first, so a failed parse leaves no stale document behind.
    reply_ = JsonDocument();
    JsonDocument parsed = JsonDocument::parse(std::move(body));
    if (!parsed.isObject()) {
        throw Error(ErrorKind::protocol, "The reply is not a JSON object");
    }
    reply_ = std::move(parsed);
    return reply_.root();
}

JsonValue BioStarClient::call(HttpMethod method, std::string_view relative_path,
                              const std::string* json_body) {
    HttpReply reply =
        exchange(method, url + std::string(relative_path), json_body, SessionHeader::Session);
    const JsonValue root = takeReply(std::move(reply.body));
    checkEnvelope(root);
    return root;
}

JsonValue BioStarClient::logIn(bool isHTTPS, std::string_view ip, std::string_view port,
                               std::string_view new_login_id, std::string_view new_password,
                               std::string_view ta_port) {
    const std::string scheme = isHTTPS ? "https" : "http";
    const std::string api_url =
        scheme + "://" + std::string(ip) + ":" + std::string(port) + "/api/";
    const std::string ta_url =
        scheme + "://" + std::string(ip) + ":" + std::string(ta_port) + "/tna/";
    return logIn(api_url, new_login_id, new_password, ta_url);
}

JsonValue BioStarClient::logIn(std::string_view new_url, std::string_view new_login_id,
                               std::string_view new_password, std::string_view new_ta_url) {
    url = new_url;
    login_id = new_login_id;
    password = new_password;
    url_ta = new_ta_url;
    try {
        return logIn();
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::serverRefused) {
            throw;
        }
        throw Error(ErrorKind::authentication, "Invalid Login",
                    e.serverRefusal() != nullptr ? *e.serverRefusal() : ServerRefusal{});
    }
}

JsonValue BioStarClient::logIn() {
    std::string body;
    // The password and the request that carried it go once the login is done, when they are
    // held for logins only; the message of a failure is made (and masked) before.
    struct Forget {
        BioStarClient& client;
        std::string& body;
        ~Forget() {
            wipeText(body);
            if (client.password_source_) {
                wipeText(client.password);
            }
        }
    } forget{*this, body};
    try {
        if (password_source_ && password.empty()) {
            password = password_source_();
        }
        // Built in one buffer: no passing copy of the password is left behind.
        std::string escaped = jsonEscape(password);
        const std::string id = jsonEscape(login_id);
        body.reserve(48 + id.size() + escaped.size());
        body.append("{\"User\": {\"login_id\": \"")
            .append(id)
            .append("\",\"password\": \"")
            .append(escaped)
            .append("\"}}");
        wipeText(escaped);
        HttpReply reply = exchange(HttpMethod::Post, url + "login", &body, SessionHeader::None);
        bs_session_id = std::string(reply.header("bs-session-id").value_or(""));
        const JsonValue root = takeReply(std::move(reply.body));
        checkEnvelope(root);
        return root;
    } catch (...) {
        raiseAgain();
    }
}

JsonValue BioStarClient::logOut() {
    try {
        HttpReply reply = exchange(HttpMethod::Post, url + "logout", nullptr,
                                   SessionHeader::Session, Renewal::Never);
        const JsonValue root = takeReply(std::move(reply.body));
        bs_session_id.clear();
        checkEnvelope(root);
        return root;
    } catch (...) {
        raiseAgain();
    }
}

std::string BioStarClient::Get(std::string_view target_url) {
    try {
        HttpReply reply = exchange(HttpMethod::Get, target_url, nullptr, SessionHeader::Session);
        return takeReply(std::move(reply.body)).jsonText();
    } catch (...) {
        raiseAgain();
    }
}

std::string BioStarClient::Post(std::string_view target_url, std::string_view request_body) {
    try {
        const std::string body(request_body.empty()
                                   ? request_body
                                   : checkedJsonObject("The request body", request_body));
        HttpReply reply = exchange(HttpMethod::Post, target_url, &body, SessionHeader::Session);
        return takeReply(std::move(reply.body)).jsonText();
    } catch (...) {
        raiseAgain();
    }
}

std::string BioStarClient::taCall(std::string_view path, std::string_view request_body,
                                  HttpMethod method, bool indented) {
    try {
        const std::string body(request_body.empty()
                                   ? request_body
                                   : checkedJsonObject("The request body", request_body));
        HttpReply reply =
            exchange(method, url_ta + std::string(path), &body, SessionHeader::TaSession);
        return toJson(takeReply(std::move(reply.body)), indented ? 2 : 0);
    } catch (...) {
        raiseAgain();
    }
}

void BioStarClient::checkEnvelope(JsonValue reply) {
    ServerRefusal said;
    if (!readEnvelope(reply, said)) {
        throw refusalError(std::move(said));
    }
}

std::string BioStarClient::allowedNameCharacters(std::string_view text) {
    return filtered(
        text, [](char c) { return kNameForbidden.find(c) == std::string_view::npos; }, ' ');
}

std::string BioStarClient::allowedPhoneCharacters(std::string_view text) {
    return filtered(
        text, [](char c) { return (c >= '0' && c <= '9') || c == '+'; }, '\0');
}

std::string BioStarClient::allowedEmailCharacters(std::string_view text) {
    return filtered(
        text, [](char c) { return kEmailForbidden.find(c) == std::string_view::npos; }, '\0');
}

} // namespace quillmere
