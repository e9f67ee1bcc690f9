/*
 * Talks to the board's server from a test in two ways: single requests with a reply, and one long
 * stream of pushed events. A Phone sends its requests through one curl handle, so the cookies of a
 * login go with what follows, and a token found in a POST's JSON reply is kept for the next POST.
 * An EventReader is given its cookie as text and runs a second handle on its own thread. There
 * curl's callback cuts the bytes into events under a mutex, while the test's thread sleeps on a
 * condition variable until one of them fits or the stream ends.
 */
#pragma once

// A warden's phone as the board's tests see it: libcurl over real HTTPS on loopback, trusting
// only the board's own certificate, with its own cookie jar (the session) and the last CSRF
// token the board gave it; and an event-stream reader that keeps every board pushed to it.

#include "core/base/json.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <curl/curl.h>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillmere::testing {

struct Reply {
    // Stays 0 when the transfer itself failed (no connection, a refused certificate, the timeout),
    // since perform() throws nothing.
    long status = 0;
    std::string body;
    // The reply's header lines in their order, names in lower case.
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name, or empty.
    std::string header(const std::string& name) const {
        // The comparison is exact and the stored names are in lower case, so ask for
        // "content-type"; "Content-Type" finds nothing.
        auto found = std::find_if(headers.begin(), headers.end(),
                                  [&name](const auto& line) { return line.first == name; });
        return found == headers.end() ? std::string() : found->second;
    }
    // Parses the body again at each call, and text() goes through here too; keep the document when
    // several members are wanted.
    JsonDocument json() const { return JsonDocument::parse(std::string_view(body)); }
    // The text of the member at a key path of the JSON body.
    std::string text(std::string_view path) const { return json().root().textAt(path); }
};

class Phone {
public:
    Phone(std::string base_url, std::string ca_file)
        : base_(std::move(base_url)), ca_file_(std::move(ca_file)), curl_(curl_easy_init()) {
        curl_easy_setopt(curl_, CURLOPT_COOKIEFILE, ""); // the cookie engine, in memory
    }
    ~Phone() { curl_easy_cleanup(curl_); }
    // A copy would hold the same curl handle and clean it up a second time.
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    Reply get(const std::string& path, const std::vector<std::string>& extra = {}) {
        return perform("GET", path, "", extra);
    }
    // A POST with the phone's CSRF token (unless `token` is given), keeping the next one.
    Reply post(const std::string& path, const std::string& body,
               const std::optional<std::string>& token = std::nullopt) {
        std::vector<std::string> extra{"Content-Type: application/json"};
        // A given token takes the place of the kept one even when it is empty; an empty one sends
        // no header at all, which is how a test posts without a token.
        const std::string used = token.value_or(csrf);
        if (!used.empty()) {
            extra.push_back("X-CSRF-Token: " + used);
        }
        Reply reply = perform("POST", path, body, extra);
        // Done whatever the status, so a refusal that carries a token renews it as well.
        keepCsrf(reply);
        return reply;
    }
    Reply login(const std::string& account, const std::string& password) {
        JsonWriter json;
        json.beginObject().member("account", account).member("password", password).endObject();
        Reply reply = perform("POST", "/api/login", json.str(), {"Content-Type: application/json"});
        keepCsrf(reply);
        return reply;
    }

    // Empty until a reply to login() or post() brings one; get() leaves it as it is.
    std::string csrf;

private:
    void keepCsrf(const Reply& reply) {
        // A body that is not JSON makes the parse throw. That is no error here: the token kept
        // before stays, as it does when the reply has no "csrf".
        try {
            const JsonDocument document = reply.json();
            if (auto token = document.findText("csrf")) {
                csrf = std::string(*token);
            }
        } catch (...) {
        }
    }

    static size_t onBody(char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        // curl takes a return value other than the number of bytes it handed over as a failed
        // write and aborts the transfer.
        return size * count;
    }
    static size_t onHeader(char* data, size_t size, size_t count, void* out) {
        std::string line(data, size * count);
        const auto colon = line.find(':');
        // The status line and the blank line that ends the header come through this callback too;
        // without a colon they are passed over.
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char& c : name) {
                // The cast to unsigned char comes first because tolower is undefined for a
                // negative char.
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            std::string value = line.substr(colon + 1);
            // "Content-Type: text/html\r\n" leaves " text/html\r\n" after the colon; the leading
            // spaces go here and the line end next, giving "text/html".
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of("\r\n") + 1);
            static_cast<std::vector<std::pair<std::string, std::string>>*>(out)->emplace_back(
                name, value);
        }
        return size * count;
    }

    Reply perform(const std::string& method, const std::string& path, const std::string& body,
                  const std::vector<std::string>& extra) {
        Reply reply;
        // curl does not copy this list, so it is freed only after the transfer.
        curl_slist* headers = nullptr;
        for (const std::string& header : extra) {
            headers = curl_slist_append(headers, header.c_str());
        }
        const std::string url = base_ + path;
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_file_.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, onBody);
        // Points into the local reply; the handle keeps the pointer after this call, so each
        // request has to set it anew.
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &reply.body);
        curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &reply.headers);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 60L);
        if (method == "POST") {
            curl_easy_setopt(curl_, CURLOPT_POST, 1L);
            // curl keeps only the pointer, so the body must outlive the transfer; the size set
            // next spares it from looking for a terminating null.
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        } else {
            // The handle remembers its last method: without this a GET after a POST would be sent
            // as a POST.
            curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        }
        const CURLcode code = curl_easy_perform(curl_);
        if (code == CURLE_OK) {
            curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &reply.status);
        }
        curl_slist_free_all(headers);
        return reply;
    }

    std::string base_;
    std::string ca_file_;
    CURL* curl_;
};

// GET /api/events on a thread of its own with the session of a phone's cookie, every "board"
// event kept.
class EventReader {
public:
    EventReader(const std::string& url, const std::string& ca_file, const std::string& cookie)
        : thread_([this, url, ca_file, cookie] { read(url, ca_file, cookie); }) {}
    ~EventReader() {
        // The reading thread sees this in onProgress, which curl calls about once a second even on
        // a silent stream, so the join returns soon after.
        stop_ = true;
        thread_.join();
    }
    EventReader(const EventReader&) = delete;
    EventReader& operator=(const EventReader&) = delete;

    // Waits (up to a minute, so a broken board fails instead of hanging) for a board that
    // `wanted` accepts; the boards pushed until then.
    bool waitFor(const std::function<bool(const JsonDocument&)>& wanted) {
        std::unique_lock lock(mutex_);
        bool found = false;
        changed_.wait_for(lock, std::chrono::minutes(1), [&] {
            // checked_ outlives the call, so a board is offered to one wait at most. With 5 boards
            // and checked_ at 2, accepting index 3 leaves it at 4, and the next wait begins there.
            for (; checked_ < boards_.size(); ++checked_) {
                if (wanted(JsonDocument::parse(std::string_view(boards_[checked_])))) {
                    ++checked_;
                    found = true;
                    return true;
                }
            }
            // An ended stream brings no more boards, so the wait stops early and found stays
            // false.
            return ended_;
        });
        return found;
    }
    // Waits (up to a minute) until the board ends the stream.
    bool waitForEnd() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return ended_; });
    }
    std::size_t boards() {
        std::lock_guard lock(mutex_);
        return boards_.size();
    }
    std::string contentType() {
        std::lock_guard lock(mutex_);
        return content_type_;
    }

private:
    static size_t onData(char* data, size_t size, size_t count, void* self_pointer) {
        auto* self = static_cast<EventReader*>(self_pointer);
        std::lock_guard lock(self->mutex_);
        self->buffer_.append(data, size * count);
        std::size_t end;
        // The network may cut an event anywhere. "event: board\ndata: {}\n\nevent: bo" yields one
        // board, "{}", and "event: bo" stays in the buffer for the next call.
        while ((end = self->buffer_.find("\n\n")) != std::string::npos) {
            const std::string event = self->buffer_.substr(0, end);
            self->buffer_.erase(0, end + 2);
            const std::string prefix = "event: board\ndata: ";
            if (event.rfind(prefix, 0) == 0) {
                self->boards_.push_back(event.substr(prefix.size()));
            }
        }
        self->changed_.notify_all();
        return size * count;
    }
    static int onProgress(void* self_pointer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        // A value other than 0 makes curl abort the transfer.
        return static_cast<EventReader*>(self_pointer)->stop_.load() ? 1 : 0;
    }

    void read(const std::string& url, const std::string& ca_file, const std::string& cookie) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
        curl_easy_setopt(curl, CURLOPT_COOKIE, cookie.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        // Without this curl never calls the progress function, and the destructor would wait for
        // as long as the board keeps the stream open.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        curl_easy_perform(curl);
        char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        {
            std::lock_guard lock(mutex_);
            // Copied before the cleanup, as curl owns the text. It is set together with ended_, so
            // contentType() is empty until the stream is over; call waitForEnd() first.
            content_type_ = type ? type : "";
            ended_ = true;
        }
        changed_.notify_all();
        curl_easy_cleanup(curl);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string buffer_;
    std::vector<std::string> boards_;
    std::size_t checked_ = 0;
    bool ended_ = false;
    std::string content_type_;
    std::atomic<bool> stop_{false};
    // Declared last, so that the members its function uses are built before the thread starts.
    std::thread thread_;
};

} // namespace quillmere::testing
