/*
 * Answers the board's HTTP requests: pages, login, roll call changes and metrics. answer() is the
 * way in: it serves the paths that need no session, then turns the cookie into a session through
 * currentSession() and passes POSTs on to post(), which checks a CSRF token before it does
 * anything else. Changes are written to the MusterStore under musters_mutex_; reload_() is called
 * once that lock is released, and the person sent back is then read from BoardState. Refusals are
 * ordinary answers with a JSON error, while an Error that is not about the input passes through to
 * the caller.
 */
#include "board/board_api.h"

#include "board/report_api.h"

#include "core/base/error.h"
#include "core/base/json.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sodium.h>

namespace quillmere::board {

namespace {

constexpr std::string_view kJson = "application/json; charset=utf-8";
constexpr std::string_view kSessionCookie = "qm_session";
constexpr std::size_t kMaxWalkUpName = 200;
constexpr std::size_t kMaxAccountBytes = 64; // as WardenStore allows
constexpr std::size_t kMaxPasswordBytes = 1024;
// How far ahead of this computer's clock a phone's clock may be for the time of a mark.
constexpr std::chrono::seconds kMarkClockSkew{120};

} // namespace

// Marked no-store because these bodies carry CSRF tokens and the state of the moment, which a
// cache must not hand out again later.
HttpAnswer jsonAnswer(int status, std::string body) {
    HttpAnswer answer;
    answer.status = status;
    answer.content_type = std::string(kJson);
    answer.body = std::move(body);
    answer.headers.emplace_back("Cache-Control", "no-store");
    return answer;
}

// {"error": message} and, for an answer to a POST of a session, the next CSRF token.
HttpAnswer errorAnswer(int status, const std::string& message, const std::string& csrf) {
    JsonWriter json;
    json.beginObject().member("error", message);
    if (!csrf.empty()) {
        json.member("csrf", csrf);
    }
    json.endObject();
    return jsonAnswer(status, json.take());
}

namespace {

HttpAnswer redirectToLogin() {
    HttpAnswer answer;
    // 303 makes the browser fetch the login page with GET.
    answer.status = 303;
    answer.content_type = "text/plain; charset=utf-8";
    answer.body = "See /login\n";
    answer.headers.emplace_back("Location", "/login");
    return answer;
}

std::string pathOf(const std::string& target) {
    // Without a '?' find() gives npos and substr() takes the whole target; "/api/board?x=1"
    // becomes "/api/board".
    return target.substr(0, target.find('?'));
}

// The request's JSON object; nullopt when the body is not one.
std::optional<JsonDocument> jsonObject(const std::string& body) {
    try {
        JsonDocument document = JsonDocument::parse(std::string_view(body));
        if (!document.isObject()) {
            return std::nullopt;
        }
        return document;
    } catch (const Error&) {
        return std::nullopt;
    }
}

// A member that must be a string when present; false when it is of another kind.
bool stringMember(const JsonDocument& document, std::string_view name,
                  std::optional<std::string>& out) {
    std::optional<JsonValue> value = document.find(name);
    if (!value) {
        // A missing member is a success that leaves `out` empty, so a caller that needs the value
        // must test for it as well.
        return true;
    }
    if (!value->isString()) {
        return false;
    }
    out = value->str();
    return true;
}

// A member that must be a whole number when present; false when it is of another kind.
bool integerMember(const JsonDocument& document, std::string_view name,
                   std::optional<std::int64_t>& out) {
    std::optional<JsonValue> value = document.find(name);
    if (!value) {
        return true;
    }
    if (!value->isNumber()) {
        return false;
    }
    // A number that does not convert to a 64-bit integer is refused like a value of another kind.
    out = tryToInt64(value->text());
    return out.has_value();
}

// The moment of a local wall time "yyyy-mm-dd hh:nn:ss"; nullopt for other text.
std::optional<Moment> momentOfLocal(const std::string& wall_time) {
    const std::optional<std::string> iso = localWallTimeIso8601(wall_time);
    return iso ? tryParseIso8601(*iso) : std::nullopt;
}

// Names the roles that may mark instead of those that may not, so a role added later cannot mark
// until it is listed here.
bool canMark(WardenRole role) {
    return role == WardenRole::Warden || role == WardenRole::Admin;
}

// Escapes a label value for the Prometheus text format, where a bare quote would end the value and
// a line break the sample. A zone called Hall "A" comes out as Hall \"A\".
std::string metricLabel(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Login and GET /api/session share this shape, so a page reads its token in the same way after
// either.
std::string sessionJson(const SessionInfo& info, const std::string& csrf) {
    JsonWriter json;
    json.beginObject()
        .member("account", info.account)
        .member("role", wardenRoleName(info.role))
        .member("csrf", csrf)
        .endObject();
    return json.take();
}

} // namespace

// Takes the header apart at the semicolons and returns the first pair whose name matches exactly,
// or an empty string. For "a=1; qm_session=x" the first round takes "a=1", the second takes "
// qm_session=x", drops the leading blank and returns "x".
std::string cookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const std::size_t end = std::min(header.find(';'), header.size());
        std::string_view pair = header.substr(0, end);
        // Clamped because the last pair has no semicolon after it: end + 1 would pass the end of
        // the header.
        header.remove_prefix(std::min(end + 1, header.size()));
        while (!pair.empty() && pair.front() == ' ') {
            pair.remove_prefix(1);
        }
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
            std::string_view value = pair.substr(equals + 1);
            while (!value.empty() && value.back() == ' ') {
                value.remove_suffix(1);
            }
            return std::string(value);
        }
    }
    return {};
}

// Builds one server-sent event; the empty line ends it. The JSON has to be on a single line, since
// a line break inside it would cut the data field short.
std::string boardEvent(const std::string& board_json) {
    return "event: board\ndata: " + board_json + "\n\n";
}

// The stores, tables and the musters' mutex are held by reference and must outlive this object.
// report_ is not set here, so its uses test it first.
BoardApi::BoardApi(BoardState& state, MusterStore& musters, std::mutex& musters_mutex,
                   WardenStore& wardens, SessionTable& sessions, LoginLimiter& limiter,
                   std::string metrics_token, std::function<void()> reload)
    : state_(state), musters_(musters), musters_mutex_(musters_mutex), wardens_(wardens),
      sessions_(sessions), limiter_(limiter), metrics_token_(std::move(metrics_token)),
      reload_(std::move(reload)) {}

std::size_t BoardApi::marksMade() const {
    std::lock_guard lock(counts_mutex_);
    return marks_made_;
}

HttpAnswer BoardApi::page(std::string_view name) {
    return assetAnswer(name);
}

// The name is compared whole with the names in the asset table, so one that is not listed there
// ends as 404.
HttpAnswer assetAnswer(std::string_view name) {
    for (const BoardAsset& asset : boardAssets()) {
        if (asset.name == name) {
            HttpAnswer answer;
            answer.content_type = std::string(asset.content_type);
            answer.body = std::string(asset.body);
            answer.headers.emplace_back("Cache-Control", "no-store");
            return answer;
        }
    }
    return errorAnswer(404, "Not found");
}

// The order of the checks matters: the size limit comes first, then the paths that work without a
// session, then the session, and last the paths that depend on it. A new path placed above the
// session lookup is open to callers who have not logged in.
HttpAnswer BoardApi::answer(const HttpQuery& query) {
    const std::string path = pathOf(query.target);
    const bool api = path.starts_with("/api/");
    if (query.body.size() > kMaxBodyBytes) {
        return errorAnswer(413, "Request body too large");
    }
    if (query.method == "GET" || query.method == "HEAD") {
        if (path == "/healthz") {
            HttpAnswer answer;
            answer.content_type = "text/plain; charset=utf-8";
            answer.body = "ok";
            return answer;
        }
        if (path == "/metrics") {
            return metrics(query);
        }
        if (path == "/login") {
            return page("login.html");
        }
        if (path.starts_with("/assets/")) {
            // 8 is the length of "/assets/", so "/assets/board.js" asks for "board.js"; a name
            // with a further slash is turned away.
            const std::string name = path.substr(8);
            if (name.find('/') != std::string::npos) {
                return errorAnswer(404, "Not found");
            }
            return page(name);
        }
    } else if (query.method == "POST") {
        if (path == "/api/login") {
            return login(query);
        }
    } else {
        // Past this point the method is GET, HEAD or POST.
        return errorAnswer(405, "Method not allowed");
    }

    const std::string id = cookieValue(query.cookie, kSessionCookie);
    const std::optional<SessionInfo> session = id.empty() ? std::nullopt : currentSession(id);
    if (!session) {
        // A script gets a status it can act on, where a redirect would hand it the login page; a
        // browser opening a page is sent to log in.
        if (api) {
            return errorAnswer(401, "Not logged in");
        }
        if (query.method == "GET" || query.method == "HEAD") {
            return redirectToLogin();
        }
        return errorAnswer(401, "Not logged in");
    }
    if (query.method == "POST") {
        return post(query, path, id, *session);
    }
    // Asked before the paths below, so a path that ReportApi handles does not reach them.
    if (report_ && ReportApi::handles(path)) {
        return report_->get(path, *session);
    }
    if (path == "/") {
        return page("index.html");
    }
    if (path == "/api/session") {
        // Issues a token for a session that exists already: a page opened with just the cookie has
        // none yet and could not POST without it.
        return jsonAnswer(200, sessionJson(*session, sessions_.issueCsrf(id)));
    }
    if (path == "/api/board") {
        return jsonAnswer(200, state_.json(nowMoment()));
    }
    if (path == "/api/events") {
        HttpAnswer answer;
        answer.content_type = "text/event-stream";
        answer.headers.emplace_back("Cache-Control", "no-store");
        // The first event travels in the body, so a new stream shows the board at once instead of
        // waiting for the next change. The session id goes along because streamAllowed() needs it
        // to tell whether the stream may go on.
        answer.body = boardEvent(state_.json(nowMoment()));
        answer.event_stream = true;
        answer.stream_session = id;
        return answer;
    }
    if (path == "/api/rollcall.csv") {
        HttpAnswer answer;
        answer.content_type = "text/csv; charset=utf-8";
        std::string fingerprint;
        answer.body = state_.rollCallCsv(&fingerprint);
        // Remembered, so that the board says when a later change made this download out of date.
        if (const std::optional<Muster> muster = state_.muster()) {
            {
                std::lock_guard lock(musters_mutex_);
                musters_.noteRollCallSaved(muster->id, formatLocalDateTime(nowMoment()),
                                           Actor{session->account, query.address}, fingerprint);
            }
            // Called after the block above has released musters_mutex_, as after the other changes
            // in this class: a callback that takes the same mutex would otherwise deadlock.
            reload_();
        }
        answer.headers.emplace_back("Cache-Control", "no-store");
        answer.headers.emplace_back("Content-Disposition", "attachment; filename=\"rollcall.csv\"");
        return answer;
    }
    return errorAnswer(404, "Not found");
}

// Repeats the full check of a request, so a stream ends for a removed account too, not just for a
// session that has run out.
bool BoardApi::streamAllowed(const std::string& session_id) {
    return currentSession(session_id).has_value();
}

// Looks the session up and holds it against the stored account. The role is replaced in the copy
// that is returned, so callers must judge rights by this result and not by what the session held
// at login.
std::optional<SessionInfo> BoardApi::currentSession(const std::string& id) {
    std::optional<SessionInfo> session = sessions_.find(id);
    if (!session) {
        return std::nullopt;
    }
    // A lookup by name on each request: a removed account is logged out at once, and a role
    // changed since the login holds from the next request on.
    const std::optional<Warden> stored = wardens_.find(session->account);
    // The creation time tells apart two accounts of the same name: if one is removed and made
    // anew, sessions of the old one do not pass to the new one.
    if (!stored || stored->created != session->created) {
        sessions_.close(id);
        if (report_) {
            report_->forget(*session); // the gone account's list is nobody's
        }
        return std::nullopt;
    }
    session->role = stored->role;
    return session;
}

// Checks in the order form, length, limiter, password, so that a refused attempt does as little as
// possible. A session is opened only after the password held and the login was audited.
HttpAnswer BoardApi::login(const HttpQuery& query) {
    std::optional<JsonDocument> body = jsonObject(query.body);
    std::optional<std::string> account;
    std::optional<std::string> password;
    if (!body || !stringMember(*body, "account", account) ||
        !stringMember(*body, "password", password) || !account || !password) {
        return errorAnswer(400, "Bad request: {\"account\", \"password\"} expected");
    }
    if (account->size() > kMaxAccountBytes || password->size() > kMaxPasswordBytes) {
        // No such account can exist; kept out of the limiter's tables and the audit.
        return errorAnswer(400, "Bad request: the account or password is too long");
    }
    const std::string at = formatLocalDateTime(nowMoment());
    // Asked before verify(): while the limiter refuses, even the right password gets 429.
    if (!limiter_.allowed(*account, query.address)) {
        std::lock_guard lock(musters_mutex_);
        musters_.audit({0, at, *account, query.address, "login refused", 0, {}, "too many"});
        return errorAnswer(429, "Too many login attempts; try again later");
    }
    std::optional<Warden> warden;
    {
        // The wardens have a mutex of their own, so checking a password does not hold up those
        // waiting to change the roll call.
        std::lock_guard lock(wardens_mutex_);
        warden = wardens_.verify(*account, *password);
    }
    if (!warden) {
        limiter_.failed(*account, query.address);
        std::lock_guard lock(musters_mutex_);
        musters_.audit({0, at, *account, query.address, "login refused", 0, {}, {}});
        // The same words for an unknown account and a wrong password, so the answer does not tell
        // which accounts exist.
        return errorAnswer(401, "Wrong account or password");
    }
    limiter_.succeeded(*account);
    {
        std::lock_guard lock(musters_mutex_);
        musters_.audit({0, at, warden->account, query.address, "login", 0, {},
                        std::string(wardenRoleName(warden->role))});
    }
    // `created` has to go into the session, because currentSession() compares it on later
    // requests. The account name is the one verify() returned, not the text that was typed.
    const SessionInfo info{warden->account, warden->role, warden->created};
    const std::string id = sessions_.open(info);
    HttpAnswer answer = jsonAnswer(200, sessionJson(info, sessions_.issueCsrf(id)));
    // HttpOnly keeps the id from page scripts and SameSite=Strict from requests that other sites
    // cause. Max-Age is read as seconds, so lifetime() must count in seconds for the cookie to
    // last as long as the session.
    answer.headers.emplace_back("Set-Cookie",
                                std::string(kSessionCookie) + "=" + id +
                                    "; HttpOnly; Secure; SameSite=Strict; Path=/; Max-Age=" +
                                    std::to_string(sessions_.lifetime().count()));
    return answer;
}

// Handles the POSTs of a logged-in session. The token comes first, then logout and the report's
// paths, and only then the role, so a viewer can still log out. Answers other than logout's carry
// the next token.
HttpAnswer BoardApi::post(const HttpQuery& query, const std::string& path, const std::string& id,
                          const SessionInfo& session) {
    const bool token_good = sessions_.takeCsrf(id, query.csrf);
    // Issued even when the token sent was refused: the 403 brings a fresh one, and the page can
    // try again without loading anew.
    const std::string next = sessions_.issueCsrf(id);
    if (!token_good) {
        return errorAnswer(403, "CSRF token refused", next);
    }
    if (path == "/api/logout") {
        sessions_.close(id);
        HttpAnswer answer = jsonAnswer(200, "{}");
        // The empty value with Max-Age=0 makes the browser drop the cookie; Path has to be the one
        // used at login, or it would keep the old cookie.
        answer.headers.emplace_back("Set-Cookie",
                                    std::string(kSessionCookie) +
                                        "=; HttpOnly; Secure; SameSite=Strict; Path=/; Max-Age=0");
        return answer;
    }
    if (report_ && ReportApi::handles(path)) {
        return report_->post(query, path, session, next);
    }
    // With other paths turned away here, the code after the muster and walk-up branches can take
    // the path to be /api/marks.
    const bool known = path == "/api/muster/start" || path == "/api/muster/end" ||
                       path == "/api/marks" || path == "/api/walkups";
    if (!known) {
        return errorAnswer(404, "Not found", next);
    }
    if (!canMark(session.role)) {
        return errorAnswer(403, "A viewer cannot change the roll call", next);
    }
    // Asked of muster start and end as well, though they read no member of it; "{}" is enough for
    // them.
    std::optional<JsonDocument> body = jsonObject(query.body);
    if (!body) {
        return errorAnswer(400, "Bad request: a JSON object expected", next);
    }
    const Actor actor{session.account, query.address};
    const std::string at = formatLocalDateTime(nowMoment());
    // Wraps a result with the next token. `json` is inserted as it stands, so it must be finished
    // JSON, such as "null" for a person the board does not list.
    auto done = [&](const std::string& member, const std::string& json) {
        JsonWriter out;
        out.beginObject().key(member).raw(json).member("csrf", next).endObject();
        return jsonAnswer(200, out.take());
    };
    auto musterJson = [](const Muster& muster) {
        JsonWriter json;
        json.beginObject().member("id", static_cast<long long>(muster.id));
        json.member("started", isoOfLocal(muster.started)).key("ended");
        // An empty end time means the muster is still open, which the page gets as null.
        if (muster.ended.empty()) {
            json.null();
        } else {
            json.value(isoOfLocal(muster.ended));
        }
        return json.endObject().take();
    };

    if (path == "/api/muster/start" || path == "/api/muster/end") {
        const bool start = path == "/api/muster/start";
        Muster muster;
        {
            // The look and the change happen under one lock: of two starts sent at once, the
            // second finds the muster open and gets 409.
            std::lock_guard lock(musters_mutex_);
            const bool open = musters_.openMuster().has_value();
            // Both true is a start while one is open; both false is an end with none open. The two
            // valid cases are those where they differ.
            if (start == open) {
                return errorAnswer(409, start ? "A muster is open already" : "No muster is open",
                                   next);
            }
            try {
                muster = start ? musters_.start(at, actor) : musters_.end(at, actor);
            } catch (const Error& error) {
                // Errors about the input become a 409 with their own text; others go on to the
                // caller, since the request did not cause them.
                if (error.kind() != ErrorKind::input) {
                    throw;
                }
                return errorAnswer(409, error.what(), next);
            }
        }
        reload_();
        return done("muster", musterJson(muster));
    }

    std::optional<std::string> status_text;
    std::optional<std::string> userid;
    std::optional<std::string> name;
    std::optional<std::string> made_text;
    if (!stringMember(*body, "status", status_text) || !stringMember(*body, "userid", userid) ||
        !stringMember(*body, "name", name) || !stringMember(*body, "made_at", made_text)) {
        return errorAnswer(400, "Bad request: text values expected", next);
    }
    std::optional<std::int64_t> muster_id;
    if (!integerMember(*body, "muster_id", muster_id)) {
        return errorAnswer(400, "Bad request: muster_id is a whole number", next);
    }
    // A mark a phone kept while it could not reach the board comes with the moment it was made:
    // at most a small skew ahead of this computer's clock, never before the muster opened.
    std::optional<std::string> made_at;
    // A walk-up's made_at must be text like the rest but is not used otherwise: walk-ups are
    // marked with the time of arrival.
    if (made_text && path == "/api/marks") {
        std::optional<Moment> made = tryParseIso8601(*made_text);
        const Moment now = nowMoment();
        if (!made) {
            return errorAnswer(400, "Bad request: made_at is an ISO 8601 date and time", next);
        }
        if (*made > now + kMarkClockSkew) {
            return errorAnswer(400, "Bad request: made_at lies in the future", next);
        }
        // At 10:00:00 here, a mark made at 10:01:30 passes and is kept as 10:00:00, while one made
        // at 10:02:30 is refused above. No mark is stored with a time still to come.
        made_at = formatLocalDateTime(std::min(*made, now));
    }
    const std::optional<MarkStatus> status =
        markStatusNamed(status_text.value_or(path == "/api/walkups" ? "safe" : ""));
    if (!status) {
        return errorAnswer(400, "Bad request: status is one of unknown, safe, unsafe, left",
                           next);
    }
    RollCallMark mark;
    mark.marked_at = at;
    mark.marked_by = session.account;
    mark.status = *status;
    if (path == "/api/walkups") {
        const bool control = name && std::any_of(name->begin(), name->end(), [](char c) {
                                 // The cast matters where char is signed: the bytes of non-ASCII
                                 // letters in UTF-8 would be negative there and be taken for
                                 // control characters.
                                 return static_cast<unsigned char>(c) < 0x20;
                             });
        if (!name || name->empty() || name->size() > kMaxWalkUpName || control) {
            return errorAnswer(400, "Bad request: a walk-up needs a name of 1 to 200 characters",
                               next);
        }
        mark.name = *name;
        RollCallMark stored;
        {
            // Held over the check and the addition, so that nobody using this mutex can end the
            // muster in between.
            std::lock_guard lock(musters_mutex_);
            if (!musters_.openMuster()) {
                return errorAnswer(409, "No muster is open", next);
            }
            stored = musters_.addWalkUp(mark, actor);
        }
        {
            std::lock_guard lock(counts_mutex_);
            ++marks_made_;
        }
        reload_();
        // Looked up by the userid the store gave the walk-up, since the request had none to offer.
        std::optional<RollCallLine> line = state_.person(stored.userid);
        return done("person", line ? personJson(*line) : "null");
    }
    if (!userid || userid->empty()) {
        return errorAnswer(400, "Bad request: userid expected", next);
    }
    std::optional<RollCallLine> person = state_.person(*userid);
    if (!person && !state_.hasList()) {
        // Started a moment ago: whom the list holds is not known yet.
        HttpAnswer answer = errorAnswer(503, "The board has not read the list yet", next);
        answer.headers.emplace_back("Retry-After", "1");
        return answer;
    }
    if (!person) {
        return errorAnswer(404, "Unknown person", next);
    }
    // Name, zone and walk-up flag come from the board's own list; a name sent with a mark is not
    // used, so a phone with an old list cannot rename anyone.
    mark.userid = person->userid;
    mark.name = person->name;
    mark.zone = person->zone;
    mark.walk_up = person->walk_up;
    if (made_at) {
        mark.marked_at = *made_at;
    }
    bool applied = true;
    {
        // One lock from finding the muster to writing the mark: a mark stored between the
        // comparison and the write could otherwise be overwritten by an older one.
        std::lock_guard lock(musters_mutex_);
        std::optional<Muster> open = musters_.openMuster();
        if (!open) {
            return errorAnswer(409, "No muster is open", next);
        }
        // Keeps a mark that a phone held back in muster 7 from landing in muster 8. Without a
        // muster_id this check is skipped.
        if (muster_id && *muster_id != open->id) {
            return errorAnswer(409,
                               "The mark was made in another muster than the one open now",
                               next);
        }
        // Parsed again because made_at is already capped and turned into local text, while the
        // checks below need the phone's own moment.
        const std::optional<Moment> made = made_text ? tryParseIso8601(*made_text) : std::nullopt;
        // Comparing text works here because both are local times written from year down to second
        // in fixed widths, so they sort by time.
        if (made_at && *made_at < open->started) {
            // A phone's clock a little behind this one's: made as the muster opened, when the
            // phone says it was made in this muster.
            const std::optional<Moment> started = momentOfLocal(open->started);
            // With a muster opened at 10:00:00, a mark made at 09:58:30 falls within the 120
            // seconds and is stored as 10:00:00; one made at 09:57:30 is refused. Without a
            // muster_id nothing says that the mark belongs to this muster, so no allowance is
            // made.
            if (!muster_id || !started || *made + kMarkClockSkew < *started) {
                return errorAnswer(409, "The mark was made before the muster opened", next);
            }
            made_at = open->started;
            mark.marked_at = *made_at;
        }
        // The person's mark as the store holds it now (the desktop, the watch or another
        // phone may have marked them since the board last read it).
        std::optional<RollCallMark> standing;
        // Needed for marks that bring their own time; one made just now goes straight to the
        // store.
        if (made_at) {
            for (RollCallMark& each : musters_.marks(open->id)) {
                if (each.userid == mark.userid) {
                    standing = std::move(each);
                }
            }
        }
        const std::optional<Moment> standing_at =
            standing ? momentOfLocal(standing->marked_at) : std::nullopt;
        // Taken from the phone's moment and not from made_at, which may have been moved up to the
        // opening. Cut to whole seconds, so marks of the same second are equal.
        const std::optional<Moment> made_moment =
            made ? std::optional<Moment>(std::chrono::floor<std::chrono::seconds>(
                       std::min(*made, nowMoment())))
                 : std::nullopt;
        // A kept mark made at 10:05:00 gives way to a standing one of 10:07:00 but replaces one of
        // 10:05:00, as a tie goes to the newcomer. The times alone decide.
        if (made_moment && standing_at && *standing_at > *made_moment) {
            // A later mark of someone else stands: this one is only audited.
            applied = false;
            musters_.audit({0, at, actor.account, actor.address, "mark", open->id, mark.userid,
                            std::string(markStatusName(mark.status)) + ", made at " + *made_at +
                                ", older than the mark of " + standing->marked_by + " at " +
                                standing->marked_at + ": not applied"});
        } else {
            // Passes two times: mark.marked_at says when the mark was made, `at` when it reached
            // the board.
            musters_.mark(mark, actor, at);
        }
    }
    {
        std::lock_guard lock(counts_mutex_);
        // Counts marks that were not applied too, as the metric is about marks sent.
        ++marks_made_;
    }
    reload_();
    std::optional<RollCallLine> line = state_.person(mark.userid);
    // Written out here instead of through done() because of "applied", which tells the phone
    // whether its mark or a later one stands.
    JsonWriter out;
    out.beginObject()
        .key("person")
        .raw(line ? personJson(*line) : "null")
        .member("applied", applied)
        .member("csrf", next)
        .endObject();
    return jsonAnswer(200, out.take());
}

// Writes the figures as Prometheus text. It is reached without a session, so the bearer token is
// its one check.
HttpAnswer BoardApi::metrics(const HttpQuery& query) {
    const std::string expected = "Bearer " + metrics_token_;
    // The sizes are compared first because sodium_memcmp() reads expected.size() bytes from both
    // sides. It takes the same time wherever the bytes differ, so the timing does not give the
    // token away piece by piece.
    if (query.authorization.size() != expected.size() ||
        sodium_memcmp(query.authorization.data(), expected.data(), expected.size()) != 0) {
        HttpAnswer answer = errorAnswer(401, "A bearer token is needed");
        answer.headers.emplace_back("WWW-Authenticate", "Bearer");
        return answer;
    }
    const BoardFigures figures = state_.figures(nowMoment());
    std::string text;
    // Writes the HELP and TYPE lines, which must come before the samples of the same name.
    auto family = [&text](const char* name, const char* kind, const char* help) {
        text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + kind +
                "\n";
    };
    auto sample = [&text](const std::string& name, const std::string& value) {
        text += name + " " + value + "\n";
    };
    family("quillmere_board_inside", "gauge", "People inside, per zone.");
    for (const auto& [zone, count] : figures.inside_per_zone) {
        sample("quillmere_board_inside{zone=\"" + metricLabel(zone) + "\"}",
               std::to_string(count));
    }
    family("quillmere_board_inside_total", "gauge", "People inside the site.");
    sample("quillmere_board_inside_total", std::to_string(figures.inside));
    family("quillmere_board_unaccounted", "gauge", "People not accounted for.");
    sample("quillmere_board_unaccounted", std::to_string(figures.unaccounted));
    family("quillmere_board_refresh_age_seconds", "gauge", "Age of the last good refresh.");
    // Without an age no sample is written, as a zero would read as a refresh made just now.
    // 12.3456 seconds are written as 12.346.
    if (figures.age_seconds) {
        char age[32];
        std::snprintf(age, sizeof age, "%.3f", *figures.age_seconds);
        sample("quillmere_board_refresh_age_seconds", age);
    }
    family("quillmere_board_stream", "gauge", "The event stream's state (1 for the current one).");
    // One sample per state, with 1 for the current one, because a gauge holds numbers and not
    // words. A new stream state must be added here, or all three read 0 while it lasts.
    for (const char* state : {"live", "polling", "lost"}) {
        sample(std::string("quillmere_board_stream{state=\"") + state + "\"}",
               figures.stream == state ? "1" : "0");
    }
    family("quillmere_board_stale", "gauge", "1 while the board is stale.");
    sample("quillmere_board_stale", figures.stale ? "1" : "0");
    family("quillmere_board_muster_open", "gauge", "1 while a muster is open.");
    sample("quillmere_board_muster_open", figures.muster_open ? "1" : "0");
    family("quillmere_board_muster_marks", "gauge", "People marked in the muster shown.");
    sample("quillmere_board_muster_marks", std::to_string(figures.marks));
    family("quillmere_board_marks_total", "counter",
           "Marks sent through this board since it started.");
    sample("quillmere_board_marks_total", std::to_string(marksMade()));
    HttpAnswer answer;
    answer.content_type = "text/plain; version=0.0.4; charset=utf-8";
    answer.body = std::move(text);
    return answer;
}

} // namespace quillmere::board
