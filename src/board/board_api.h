#pragma once

// What the board answers to each request, apart from the network: the pages and their assets,
// the login and its session cookie, the one-use CSRF tokens, the roles, the board's JSON, the
// marks, walk-ups and musters, the roll call's CSV, /healthz and /metrics. The HTTPS server
// hands every request it has read whole to answer(); a fuzz target can do the same.

#include "board/board_sessions.h"
#include "board/board_state.h"
#include "board/warden_store.h"
#include "core/attendance/muster_store.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::board {

// The most a request's body may hold.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{16} * 1024;

struct HttpQuery {
    std::string method; // "GET", "POST", ...
    std::string target; // path and query, as sent
    std::string cookie; // the Cookie header
    std::string csrf;   // the X-CSRF-Token header
    std::string authorization;
    std::string body;
    std::string address; // the peer's address, for the audit and the login limit
};

struct HttpAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // The answer opens an event stream: `body` is its first event; the server keeps the
    // connection and sends every later change of the board.
    bool event_stream = false;
    // The session an event stream was opened with: the stream ends with it (streamAllowed).
    std::string stream_session;
};

// A JSON answer that no cache keeps.
HttpAnswer jsonAnswer(int status, std::string body);
// {"error": message} and, for an answer to a POST of a session, the next CSRF token.
HttpAnswer errorAnswer(int status, const std::string& message, const std::string& csrf = {});

class ReportApi;

// A file the program carries for the page (src/board/web/, embedded at build time).
struct BoardAsset {
    std::string_view name;
    std::string_view content_type;
    std::string_view body;
};
const std::vector<BoardAsset>& boardAssets();
// The asset `name` as an answer that no cache keeps; 404 when there is none.
HttpAnswer assetAnswer(std::string_view name);

// The value of cookie `name` in a Cookie header; "" when absent.
std::string cookieValue(std::string_view header, std::string_view name);

// An "event: board" server-sent event of the board's JSON.
std::string boardEvent(const std::string& board_json);

class BoardApi {
public:
    // `reload` is called after each change the board made to the muster store, so the state
    // shows it (and pushes it) before the answer goes.
    BoardApi(BoardState& state, MusterStore& musters, std::mutex& musters_mutex,
             WardenStore& wardens, SessionTable& sessions, LoginLimiter& limiter,
             std::string metrics_token, std::function<void()> reload);

    HttpAnswer answer(const HttpQuery& query);
    // Serves the report page's routes (report_api.h) through `report`; none: they are not found.
    void setReportApi(ReportApi* report) { report_ = report; }
    // False once the session an event stream was opened with has ended (logout, expiry).
    bool streamAllowed(const std::string& session_id);
    // Marks sent through the board since it started.
    std::size_t marksMade() const;

private:
    HttpAnswer post(const HttpQuery& query, const std::string& path, const std::string& id,
                    const SessionInfo& session);
    HttpAnswer login(const HttpQuery& query);
    // The session of `id` with the account's stored role; nullopt (and the session ended) once
    // the account is gone or was made again.
    std::optional<SessionInfo> currentSession(const std::string& id);
    HttpAnswer metrics(const HttpQuery& query);
    HttpAnswer page(std::string_view name);

    BoardState& state_;
    MusterStore& musters_;
    std::mutex& musters_mutex_;
    WardenStore& wardens_;
    std::mutex wardens_mutex_; // one password check at a time: each takes 64 MiB
    SessionTable& sessions_;
    LoginLimiter& limiter_;
    std::string metrics_token_;
    std::function<void()> reload_;
    ReportApi* report_ = nullptr;
    mutable std::mutex counts_mutex_;
    std::size_t marks_made_ = 0;
};

} // namespace quillmere::board
