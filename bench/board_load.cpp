// The warden's board under load: the large benchmark site (200 punch devices with 5,000 punches
// each in the last 24 hours, 2,000 users) with 600 live punches a minute, `quillmere-cli serve`
// in a process of its own, 200 open boards (server-sent event streams) and 20 wardens marking.
//
// Once a second the benchmark adds a probe punch (an "in" punch of a user, stamped with the
// moment it is added) beside the live ones and times, on every board, the arrival of the board
// that shows it. The wardens mark people at random for the whole run. At the end it checks that
// every mark the server accepted is in the audit and reached every board (the last board of each
// stream shows, for each person marked, a mark at least as recent as every one accepted), and
// that every board ends on the server's own final state; the server's VmRSS and VmHWM are
// sampled every 5 s.
//
// Usage: bench_board_load [seconds (300)] [boards (200)] [wardens (20)]

#include "bs2sim/server.h"
#include "core/attendance/muster_store.h"
#include "core/base/json.h"
#include "core/base/time.h"
#include "core/settings/registry.h"
#include "proc_status.h"
#include "site_store.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <vector>

extern char** environ;

namespace {

using namespace quillmere;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kWardenPassword = "bench-warden-password";
constexpr const char* kViewerPassword = "bench-viewer-password";

int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t momentMs(std::string_view iso) {
    const auto moment = tryParseIso8601(iso);
    return moment ? moment->time_since_epoch().count() : -1;
}

// --- The programs the benchmark runs ------------------------------------------------------------

// Starts `path` with `args`, its standard input from `in` and its standard output to `out`
// (/dev/null when -1); closes `close_in_child` in the child.
pid_t spawn(const std::string& path, const std::vector<std::string>& args, int in, int out,
            int close_in_child) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0) {
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclose(&actions, close_in_child);
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        throw std::runtime_error("cannot start " + path);
    }
    return pid;
}

// Runs `path` with `args`, `input` on its standard input; returns its exit status.
int runWithInput(const std::string& path, const std::vector<std::string>& args,
                 const std::string& input) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = -1;
    try {
        pid = spawn(path, args, pipe_fds[0], -1, pipe_fds[1]);
    } catch (...) {
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        throw;
    }
    ::close(pipe_fds[0]);
    if (!input.empty()) {
        [[maybe_unused]] const ssize_t written = ::write(pipe_fds[1], input.data(), input.size());
    }
    ::close(pipe_fds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

void mustRun(const std::string& path, const std::vector<std::string>& args,
             const std::string& input = {}) {
    const int status = runWithInput(path, args, input);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line = path;
        for (const std::string& arg : args) {
            line += " " + arg;
        }
        throw std::runtime_error("failed: " + line);
    }
}

// The board's server, with its standard output read for the address it listens on.
class ServeProcess {
public:
    ServeProcess(const std::string& cli, const std::vector<std::string>& args) {
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = spawn(cli, args, -1, out[1], out[0]);
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
    }
    ~ServeProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (output_) {
            std::fclose(output_);
        }
    }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The first https:// address the server prints.
    std::string address() {
        char line[4096];
        while (std::fgets(line, sizeof line, output_)) {
            const std::string text(line);
            const auto at = text.find("https://");
            if (at != std::string::npos) {
                std::string url = text.substr(at);
                url.erase(url.find_last_not_of(" \r\n/") + 1);
                return url;
            }
        }
        throw std::runtime_error("the board printed no address");
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

long procStatusKb(pid_t pid, const char* field) {
    return statusKbOf("/proc/" + std::to_string(pid) + "/status", field);
}

// --- HTTP to the board --------------------------------------------------------------------------

size_t appendText(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The board's certificate is the self-signed one it made at its first start, on loopback: the
// benchmark does not check it (the browser tests do the same with --ignore-certificate-errors).
void loopbackTls(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
}

struct Reply {
    long status = 0;
    std::string body;
    std::string headers;
};

// One logged-in account: its session cookie and the next CSRF token.
class BoardClient {
public:
    BoardClient(std::string base, const std::string& account, const std::string& password)
        : base_(std::move(base)), curl_(curl_easy_init()) {
        const Reply login = send("POST", "/api/login",
                                 R"({"account":")" + account + R"(","password":")" + password +
                                     R"("})");
        if (login.status != 200) {
            throw std::runtime_error("login of " + account + " answered " +
                                     std::to_string(login.status) + ": " + login.body);
        }
        const auto at = login.headers.find("qm_session=");
        if (at == std::string::npos) {
            throw std::runtime_error("login set no session cookie");
        }
        cookie_ = login.headers.substr(at, login.headers.find_first_of(";\r\n", at) - at);
        takeToken(login.body);
    }
    ~BoardClient() { curl_easy_cleanup(curl_); }
    BoardClient(const BoardClient&) = delete;
    BoardClient& operator=(const BoardClient&) = delete;

    const std::string& cookie() const { return cookie_; }

    Reply get(const std::string& path) { return send("GET", path, {}); }

    // A POST with the CSRF token; the answer's token is kept for the next.
    Reply post(const std::string& path, const std::string& body) {
        Reply reply = send("POST", path, body);
        takeToken(reply.body);
        return reply;
    }

private:
    Reply send(const std::string& method, const std::string& path, const std::string& body) {
        Reply reply;
        curl_easy_reset(curl_);
        loopbackTls(curl_);
        const std::string url = base_ + path;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, appendText);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply.body);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, appendText);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &reply.headers);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 30L);
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
        std::string token_header = "X-CSRF-Token: " + token_;
        if (method == "POST") {
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
            headers = curl_slist_append(headers, token_header.c_str());
        }
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        if (!cookie_.empty()) {
            curl_easy_setopt(curl_, CURLOPT_COOKIE, cookie_.c_str());
        }
        const CURLcode code = curl_easy_perform(curl_);
        curl_slist_free_all(headers);
        if (code != CURLE_OK) {
            throw std::runtime_error(method + " " + path + ": " + curl_easy_strerror(code));
        }
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
        return reply;
    }

    void takeToken(const std::string& body) {
        try {
            const JsonDocument answer = JsonDocument::parse(body);
            if (const auto token = answer.root().findText("csrf")) {
                token_ = std::string(*token);
            }
        } catch (const std::exception&) {
            // An answer without JSON keeps the token as it was.
        }
    }

    std::string base_;
    CURL* curl_;
    std::string cookie_;
    std::string token_;
};

// --- What the benchmark watches -----------------------------------------------------------------

struct Probe {
    std::string userid;
    int64_t datetime_ms = 0; // the punch's date-time (whole seconds as the board shows it)
    Clock::time_point added;
};

struct Mark {
    std::string userid;
    std::string status;
    std::string warden;
    int64_t marked_at_ms = 0;
};

struct Shared {
    std::mutex mutex;
    std::vector<Probe> probes;
    std::atomic<bool> stop_marking{false};
    std::atomic<bool> stop_watching{false};
};

// One open board: its stream, and what it saw.
struct Board {
    CURL* curl = nullptr;
    std::string pending;          // stream text not yet split into events
    size_t boards = 0;            // boards received
    size_t bytes = 0;             // their JSON, in all
    std::string last;             // the last one
    size_t probes_seen = 0;       // probes before this index have all arrived
    std::vector<bool> arrived;    // by probe index
    std::vector<double> latencies_ms;
    std::unordered_map<std::string, int64_t> newest_mark; // userid -> marked_at, last board
    std::unordered_map<std::string, std::string> final_status;
    std::string error;
};

// The date-time of the person's "since" in a board's JSON, found by its text (the board writes
// every person's members in one order, "since" after "userid"); -1 when the person is not there.
int64_t sinceIn(std::string_view data, const std::string& userid) {
    const std::string key = "\"userid\":\"" + userid + "\"";
    const size_t at = data.find(key);
    if (at == std::string_view::npos) {
        return -1;
    }
    const std::string_view since_key = "\"since\":\"";
    const size_t since = data.find(since_key, at);
    if (since == std::string_view::npos) {
        return -1;
    }
    const size_t from = since + since_key.size();
    const size_t to = data.find('"', from);
    return to == std::string_view::npos ? -1 : momentMs(data.substr(from, to - from));
}

// Each board as it comes: the probes it shows are timed (by the text, so that 200 boards are read
// as fast as they come), and the board is kept for the check at the end.
void takeBoardJson(Board& board, std::string_view data, Shared& shared) {
    const auto now = Clock::now();
    ++board.boards;
    board.bytes += data.size();
    board.last.assign(data);
    std::lock_guard lock(shared.mutex);
    board.arrived.resize(shared.probes.size(), false);
    for (size_t index = board.probes_seen; index < shared.probes.size(); ++index) {
        if (board.arrived[index]) {
            continue;
        }
        const Probe& probe = shared.probes[index];
        if (sinceIn(data, probe.userid) >= probe.datetime_ms) {
            board.arrived[index] = true;
            board.latencies_ms.push_back(
                std::chrono::duration<double, std::milli>(now - probe.added).count());
        }
    }
    while (board.probes_seen < board.arrived.size() && board.arrived[board.probes_seen]) {
        ++board.probes_seen;
    }
}

// The last board a stream brought: each person's status and the time of their mark.
void readLastBoard(Board& board) {
    if (board.last.empty()) {
        return;
    }
    const JsonDocument document = JsonDocument::parse(board.last);
    for (const JsonValue person : document.root().at("people").elements()) {
        const std::string userid = person.at("userid").str();
        const auto marked_at = person.findText("marked_at");
        if (marked_at && !marked_at->empty()) {
            board.newest_mark[userid] = momentMs(*marked_at);
        }
        board.final_status[userid] = person.at("status").str();
    }
}

struct StreamContext {
    Board* board;
    Shared* shared;
};

// Splits the stream into events and takes each "board" event's data.
size_t readStream(char* data, size_t size, size_t count, void* target) {
    auto* context = static_cast<StreamContext*>(target);
    Board& board = *context->board;
    board.pending.append(data, size * count);
    size_t start = 0;
    for (;;) {
        const size_t end = board.pending.find("\n\n", start);
        if (end == std::string::npos) {
            break;
        }
        std::string_view event(board.pending.data() + start, end - start);
        start = end + 2;
        std::string_view name;
        std::string payload;
        while (!event.empty()) {
            const size_t line_end = event.find('\n');
            const std::string_view line = event.substr(0, line_end);
            event = line_end == std::string_view::npos ? std::string_view() : event.substr(line_end + 1);
            if (line.starts_with("event:")) {
                name = line.substr(line.starts_with("event: ") ? 7 : 6);
            } else if (line.starts_with("data:")) {
                if (!payload.empty()) {
                    payload += '\n';
                }
                payload += line.substr(line.starts_with("data: ") ? 6 : 5);
            }
        }
        if (name == "board" && !payload.empty()) {
            try {
                takeBoardJson(board, payload, *context->shared);
            } catch (const std::exception& error) {
                board.error = error.what();
            }
        }
    }
    board.pending.erase(0, start);
    return size * count;
}

// A few threads each hold some of the open boards in one curl multi handle.
void watchBoards(std::vector<Board*> boards, const std::string& base,
                 const std::vector<std::string>& cookies, Shared& shared) {
    CURLM* multi = curl_multi_init();
    std::vector<StreamContext> contexts(boards.size());
    const std::string url = base + "/api/events";
    for (size_t i = 0; i < boards.size(); ++i) {
        contexts[i] = {boards[i], &shared};
        CURL* curl = curl_easy_init();
        boards[i]->curl = curl;
        loopbackTls(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_COOKIE, cookies[i % cookies.size()].c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, readStream);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &contexts[i]);
        curl_multi_add_handle(multi, curl);
    }
    int running = 1;
    while (!shared.stop_watching && running > 0) {
        curl_multi_perform(multi, &running);
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
            for (Board* board : boards) {
                if (board->curl == message->easy_handle && board->error.empty()) {
                    board->error = std::string("stream ended: ") +
                                   curl_easy_strerror(message->data.result);
                }
            }
        }
    }
    for (Board* board : boards) {
        curl_multi_remove_handle(multi, board->curl);
        curl_easy_cleanup(board->curl);
    }
    curl_multi_cleanup(multi);
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1,
                                  static_cast<size_t>(fraction * static_cast<double>(values.size())));
    return values[index];
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 300;
    const int board_count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const int warden_count = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
    const std::string cli = QUILLMERE_CLI_PATH;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const fs::path root = benchSettingsFolder();
    int failed = 0;
    try {
        bs2sim::Server simulator(bs2sim::generateSite({.seed = 1,
                                                       .devices = 200,
                                                       .users = 2000,
                                                       .events_per_device = 5000,
                                                       .window_hours = 24,
                                                       .now_ms = wallMs()}));
        const int port = simulator.start({.live_rate = 600, .stream = true});
        storeSiteSettings(simulator, port);
        mustRun(cli, {"settings", "set", "bs2-api-stream-url", simulator.streamUrl()});

        // Probe punches: an "in" key of a punch device, and the users who make them.
        int probe_device = -1;
        int probe_key = -1;
        std::vector<int> probe_users;
        simulator.readSite([&](const bs2sim::Site& site) {
            for (size_t d = 0; d < site.devices.size() && probe_device < 0; ++d) {
                for (const auto& [key, mapping] : site.devices[d].key_map) {
                    if (key > 0 && mapping.clock == "in" && site.devices[d].status == 1) {
                        probe_device = static_cast<int>(d);
                        probe_key = key;
                        break;
                    }
                }
            }
            for (size_t u = 1; u < site.users.size() && probe_users.size() < 50; u += 37) {
                probe_users.push_back(static_cast<int>(u));
            }
        });
        if (probe_device < 0) {
            throw std::runtime_error("the site has no device with an \"in\" key");
        }

        // The first account must be an admin: the first warden is one.
        for (int w = 0; w < warden_count; ++w) {
            mustRun(cli, {"wardens", "add", "warden" + std::to_string(w), "--role",
                          w == 0 ? "admin" : "warden"},
                    std::string(kWardenPassword) + "\n");
        }
        const int viewer_count = 10;
        for (int v = 0; v < viewer_count; ++v) {
            mustRun(cli, {"wardens", "add", "viewer" + std::to_string(v), "--role", "viewer"},
                    std::string(kViewerPassword) + "\n");
        }
        ServeProcess serve(cli, {"serve", "--listen", "127.0.0.1:0"});
        const std::string base = serve.address();
        std::printf("board %s (pid %d), simulator on port %d; %u cores\n", base.c_str(),
                    serve.pid(), port, std::thread::hardware_concurrency());

        std::vector<std::unique_ptr<BoardClient>> wardens;
        for (int w = 0; w < warden_count; ++w) {
            wardens.push_back(std::make_unique<BoardClient>(base, "warden" + std::to_string(w),
                                                            kWardenPassword));
        }
        std::vector<std::string> viewer_cookies;
        for (int v = 0; v < viewer_count; ++v) {
            viewer_cookies.push_back(
                BoardClient(base, "viewer" + std::to_string(v), kViewerPassword).cookie());
        }

        // The board is ready once its first refresh has read the site.
        std::vector<std::string> people;
        const auto ready_by = Clock::now() + std::chrono::minutes(5);
        for (;;) {
            const Reply reply = wardens[0]->get("/api/board");
            if (reply.status == 200) {
                const JsonDocument document = JsonDocument::parse(reply.body);
                if (!document.root().at("as_of").isNull()) {
                    for (const JsonValue person : document.root().at("people").elements()) {
                        people.push_back(person.at("userid").str());
                    }
                    break;
                }
            }
            if (Clock::now() > ready_by) {
                throw std::runtime_error("the board read no list within 5 minutes");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (people.empty()) {
            throw std::runtime_error("the board lists nobody");
        }
        const Reply started = wardens[0]->post("/api/muster/start", "{}");
        if (started.status != 200) {
            throw std::runtime_error("muster start answered " + std::to_string(started.status));
        }
        std::printf("ready: %zu people on the board; running %d s with %d boards and %d wardens\n",
                    people.size(), seconds, board_count, warden_count);
        std::fflush(stdout);

        const long hwm_at_ready = procStatusKb(serve.pid(), "VmHWM");
        std::printf("server before the boards open: VmRSS %ld kB, VmHWM %ld kB\n",
                    procStatusKb(serve.pid(), "VmRSS"), hwm_at_ready);
        Shared shared;
        std::vector<Board> boards(static_cast<size_t>(board_count));
        const unsigned watcher_count = 4;
        std::vector<std::thread> watchers;
        for (unsigned t = 0; t < watcher_count; ++t) {
            std::vector<Board*> mine;
            for (size_t i = t; i < boards.size(); i += watcher_count) {
                mine.push_back(&boards[i]);
            }
            watchers.emplace_back(watchBoards, mine, base, viewer_cookies, std::ref(shared));
        }

        // The wardens: each marks a person at random about once a second.
        std::mutex marks_mutex;
        std::vector<Mark> marks;
        std::atomic<size_t> refused{0};
        std::map<std::string, size_t> refusals; // "status error" -> count, under marks_mutex
        const char* statuses[] = {"safe", "unsafe", "left", "unknown"};
        std::vector<std::thread> marking;
        for (int w = 0; w < warden_count; ++w) {
            marking.emplace_back([&, w] {
                std::mt19937 random(static_cast<unsigned>(w) + 17U);
                while (!shared.stop_marking) {
                    const std::string& userid = people[random() % people.size()];
                    const std::string status = statuses[random() % 4];
                    try {
                        const Reply reply = wardens[static_cast<size_t>(w)]->post(
                            "/api/marks",
                            R"({"userid":")" + userid + R"(","status":")" + status + R"("})");
                        if (reply.status != 200) {
                            ++refused;
                            std::string error;
                            try {
                                error = JsonDocument::parse(reply.body).root().textAt("error");
                            } catch (const std::exception&) {
                                error = reply.body.substr(0, 80);
                            }
                            std::lock_guard lock(marks_mutex);
                            ++refusals[std::to_string(reply.status) + " " + error];
                        } else {
                            const JsonDocument answer = JsonDocument::parse(reply.body);
                            const JsonValue person = answer.root().at("person");
                            std::lock_guard lock(marks_mutex);
                            // The person as the server holds them after the mark: this mark, or
                            // another warden's made at the same time.
                            marks.push_back({userid, status, "warden" + std::to_string(w),
                                             momentMs(person.at("marked_at").text())});
                        }
                    } catch (const std::exception&) {
                        ++refused;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(500 + random() % 1000));
                }
            });
        }

        // Probes once a second, memory every 5 s.
        std::vector<std::pair<long, long>> memory; // VmRSS, VmHWM in kB
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        size_t next_user = 0;
        for (int tick = 0; Clock::now() < end; ++tick) {
            bs2sim::Event event;
            event.datetime_ms = wallMs() / 10 * 10;
            event.device = probe_device;
            event.user = probe_users[next_user++ % probe_users.size()];
            event.type_code = 4865;
            event.tna_key = static_cast<int16_t>(probe_key);
            std::string userid;
            simulator.readSite([&](const bs2sim::Site& site) {
                userid = site.users[static_cast<size_t>(event.user)].user_id;
            });
            {
                std::lock_guard lock(shared.mutex);
                shared.probes.push_back({userid, event.datetime_ms / 1000 * 1000, Clock::now()});
            }
            simulator.addEvents({event});
            if (tick % 5 == 0) {
                memory.emplace_back(procStatusKb(serve.pid(), "VmRSS"),
                                    procStatusKb(serve.pid(), "VmHWM"));
            }
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        shared.stop_marking = true;
        for (std::thread& thread : marking) {
            thread.join();
        }
        // The boards take the last marks and probes; then the streams close.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        shared.stop_watching = true;
        for (std::thread& thread : watchers) {
            thread.join();
        }
        memory.emplace_back(procStatusKb(serve.pid(), "VmRSS"), procStatusKb(serve.pid(), "VmHWM"));

        // The server's final word on each person: their status and the time of their mark.
        Board server_board;
        server_board.last = wardens[0]->get("/api/board").body;
        readLastBoard(server_board);
        const auto& final_status = server_board.final_status;
        // A person marked back to unknown who has left the site since is no longer listed, by
        // the server as by the boards: such marks are counted apart.
        size_t marks_unlisted = 0;
        for (const Mark& mark : marks) {
            if (!final_status.contains(mark.userid)) {
                ++marks_unlisted;
            }
        }

        std::vector<double> latencies;
        size_t missed_probes = 0;
        size_t broken = 0;
        size_t marks_missing = 0;
        size_t final_differs = 0;
        const size_t probe_count = shared.probes.size();
        size_t received = 0;
        size_t received_bytes = 0;
        for (Board& board : boards) {
            readLastBoard(board);
            received += board.boards;
            received_bytes += board.bytes;
            latencies.insert(latencies.end(), board.latencies_ms.begin(), board.latencies_ms.end());
            board.arrived.resize(probe_count, false);
            missed_probes += static_cast<size_t>(
                std::count(board.arrived.begin(), board.arrived.end(), false));
            if (!board.error.empty() && board.error.rfind("stream ended", 0) != 0) {
                ++broken;
                std::fprintf(stderr, "a board: %s\n", board.error.c_str());
            }
            for (const Mark& mark : marks) {
                if (!final_status.contains(mark.userid)) {
                    continue;
                }
                const auto seen = board.newest_mark.find(mark.userid);
                if (seen == board.newest_mark.end() || seen->second < mark.marked_at_ms) {
                    if (++marks_missing <= 5) {
                        const auto server = server_board.newest_mark.find(mark.userid);
                        std::fprintf(
                            stderr, "not on a board: %s %s by %s at %lld (board: %lld, server: %lld)\n",
                            mark.userid.c_str(), mark.status.c_str(), mark.warden.c_str(),
                            static_cast<long long>(mark.marked_at_ms),
                            static_cast<long long>(seen == board.newest_mark.end() ? -1 : seen->second),
                            static_cast<long long>(server == server_board.newest_mark.end() ? -1 : server->second));
                    }
                }
            }
            // The marked people end on the server's final state on every board.
            for (const auto& [userid, newest] : board.newest_mark) {
                const auto server = final_status.find(userid);
                const auto shown = board.final_status.find(userid);
                if (server == final_status.end() || shown == board.final_status.end() ||
                    shown->second != server->second) {
                    ++final_differs;
                }
            }
        }
        // Every mark accepted is in the audit: who, whom, which status.
        std::map<std::tuple<std::string, std::string, std::string>, long> unaudited;
        for (const Mark& mark : marks) {
            ++unaudited[{mark.warden, mark.userid, mark.status}];
        }
        size_t audited = 0;
        for (const AuditEntry& entry : MusterStore(musterFilePath()).auditTrail()) {
            if (entry.action == "mark") {
                ++audited;
                --unaudited[{entry.account, entry.subject, entry.detail}];
            }
        }
        size_t not_in_audit = 0;
        for (const auto& [key, left] : unaudited) {
            if (left > 0) {
                not_in_audit += static_cast<size_t>(left);
                std::fprintf(stderr, "not in the audit: %s marked %s %s\n",
                             std::get<0>(key).c_str(), std::get<1>(key).c_str(),
                             std::get<2>(key).c_str());
            }
        }
        std::printf("audit: %zu marks, %zu of the accepted ones not found\n", audited,
                    not_in_audit);
        std::printf("each board received %.1f boards a second, %.0f kB each on average\n",
                    static_cast<double>(received) / static_cast<double>(boards.size()) / seconds,
                    received ? static_cast<double>(received_bytes) / static_cast<double>(received) / 1024 : 0.0);
        std::printf("probe punches: %zu, each on %d boards: %zu arrivals, %zu missed\n",
                    probe_count, board_count, latencies.size(), missed_probes);
        std::printf("punch to board: p50 %.0f ms, p99 %.0f ms, max %.0f ms\n",
                    percentile(latencies, 0.50), percentile(latencies, 0.99),
                    percentile(latencies, 1.0));
        for (const auto& [reason, times] : refusals) {
            std::printf("refused %zu times: %s\n", times, reason.c_str());
        }
        std::printf("marks accepted: %zu, refused: %zu; of people no longer listed at the end "
                    "(by the server either): %zu\n",
                    marks.size(), refused.load(), marks_unlisted);
        std::printf("(mark, board) pairs missing: %zu; (person, board) final states differing: "
                    "%zu; boards broken: %zu\n",
                    marks_missing, final_differs, broken);
        long peak_rss = 0;
        for (const auto& [rss, hwm] : memory) {
            peak_rss = std::max(peak_rss, rss);
        }
        std::printf("server memory (VmRSS kB, every 5 s):");
        for (const auto& [rss, hwm] : memory) {
            std::printf(" %ld", rss);
        }
        std::printf("\nserver VmRSS first %ld kB, last %ld kB, peak %ld kB; VmHWM %ld kB\n",
                    memory.front().first, memory.back().first, peak_rss, memory.back().second);
        const bool latency_ok = percentile(latencies, 0.99) <= 1000 && missed_probes == 0;
        const bool marks_ok = not_in_audit == 0 && marks_missing == 0 && final_differs == 0 && broken == 0;
        if (memory.back().second == hwm_at_ready) {
            std::printf("VmHWM was reached before the boards opened (the first read of the "
                        "site's 24 hours), not during the run\n");
        }
        const bool memory_ok = peak_rss <= 150 * 1024;
        std::printf("punch to every board <= 1 s at p99: %s; every mark on every board: %s; "
                    "VmRSS <= 150 MB over the run: %s\n",
                    latency_ok ? "yes" : "NO", marks_ok ? "yes" : "NO", memory_ok ? "yes" : "NO");
        failed = latency_ok && marks_ok && memory_ok ? 0 : 1;
        simulator.stop();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_board_load: %s\n", error.what());
        failed = 1;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    curl_global_cleanup();
    return failed;
}
