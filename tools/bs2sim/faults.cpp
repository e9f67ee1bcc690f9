/*
 * Turns the text form of a fault into a Fault and decides, call by call, whether one applies. An
 * assignment is split at its "=", its endpoint is reduced to the form the table uses, and the rest
 * goes through parseFault(), which throws on the first action it cannot read. FaultTable keeps one
 * entry per endpoint with two counters, all under one mutex. take() both looks up and counts, so
 * it should be called once per request. replaceTotal() stands apart and edits the text of a
 * finished reply.
 */
#include "faults.h"

#include "core/base/error.h"

#include <charconv>

namespace quillmere::bs2sim {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// The whole value must be digits that fit an int: "", "12x", "+5" and "-1" are all refused. The
// action is passed along just for the message.
int number(std::string_view action, std::string_view value) {
    int n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n < 0) {
        throw Error(ErrorKind::input,
                    "bs2sim: fault \"" + std::string(action) + "\" needs a whole number");
    }
    return n;
}

} // namespace

Fault parseFault(std::string_view text) {
    Fault fault;
    bool any = false;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const std::string_view action = trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        // Empty pieces are skipped, so "drop,,hold" and a trailing comma are accepted; text with
        // nothing but commas and blanks is refused after the loop.
        if (action.empty()) {
            continue;
        }
        any = true;
        // Splits at the first colon, so "message:a:b" gives the message "a:b".
        const size_t colon = action.find(':');
        const std::string_view name = action.substr(0, colon);
        const std::string_view value =
            colon == std::string_view::npos ? std::string_view() : action.substr(colon + 1);
        if (name == "status") {
            fault.status = number(action, value);
            if (fault.status < 100 || fault.status > 599) {
                throw Error(ErrorKind::input,
                            "bs2sim: fault \"" + std::string(action) + "\" is not an HTTP status");
            }
        } else if (name == "code") {
            fault.code = std::string(value);
        } else if (name == "message") {
            // Flags such as this one take no value: "notjson:1" fails the test and ends as an
            // unknown fault.
            fault.message = std::string(value);
        } else if (name == "notjson" && value.empty()) {
            fault.not_json = true;
        } else if (name == "truncated" && value.empty()) {
            fault.truncated = true;
        } else if (name == "delay") {
            fault.delay_ms = number(action, value);
        } else if (name == "hold" && value.empty()) {
            fault.hold = true;
        } else if (name == "drop" && value.empty()) {
            fault.drop = true;
        } else if (name == "expire" && value.empty()) {
            fault.expire = true;
        } else if (name == "total") {
            // Checked as a number but stored as text, since it is pasted into the reply. The sign
            // is set aside for the check because number() refuses negatives: "-5" is checked as
            // "5" and stored as "-5".
            const bool negative = value.starts_with('-');
            number(action, negative ? value.substr(1) : value);
            fault.total = std::string(value);
        } else if (name == "after") {
            fault.after = number(action, value);
        } else if (name == "times") {
            fault.times = number(action, value);
        } else {
            throw Error(ErrorKind::input, "bs2sim: unknown fault \"" + std::string(action) + "\"");
        }
    }
    if (!any) {
        throw Error(ErrorKind::input, "bs2sim: empty fault");
    }
    return fault;
}

void replaceTotal(std::string& reply, std::string_view total) {
    constexpr std::string_view key = "\"total\":";
    const size_t at = reply.find(key);
    if (at == std::string::npos) {
        return;
    }
    size_t start = at + key.size();
    size_t end = start;
    if (start < reply.size() && reply[start] == '"') {
        // Steps inside the quotes so that they survive: "total":"12" with 99 becomes "total":"99",
        // and "total":12 becomes "total":99.
        ++start;
        end = reply.find('"', start);
        if (end == std::string::npos) {
            return;
        }
    } else {
        end = reply.find_first_not_of("-+.0123456789eE", start);
        end = end == std::string::npos ? reply.size() : end;
    }
    reply.replace(start, end - start, total);
}

std::pair<std::string, std::optional<Fault>> parseFaultAssignment(std::string_view text) {
    // The first "=" separates the two, so a message may contain another.
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        throw Error(ErrorKind::input,
                    "bs2sim: a fault is written ENDPOINT=FAULT, e.g. events/search=status:503");
    }
    std::string endpoint(trim(text.substr(0, eq)));
    // Leading slashes go first, then "api/": "/api/events/search" and "events/search" name the
    // same entry.
    while (!endpoint.empty() && endpoint.front() == '/') {
        endpoint.erase(0, 1);
    }
    if (endpoint.rfind("api/", 0) == 0) {
        endpoint.erase(0, 4);
    }
    if (endpoint.empty()) {
        throw Error(ErrorKind::input, "bs2sim: a fault needs an endpoint");
    }
    const std::string_view spec = trim(text.substr(eq + 1));
    if (spec.empty()) {
        return {endpoint, std::nullopt};
    }
    return {endpoint, parseFault(spec)};
}

void FaultTable::set(const std::string& endpoint, const Fault& fault) {
    std::lock_guard lock(mutex_);
    for (auto& entry : entries_) {
        if (entry.endpoint == endpoint) {
            // Setting a fault again restarts both counters, so its "after" and "times" count from
            // zero.
            entry = {endpoint, fault, 0, 0};
            return;
        }
    }
    entries_.push_back({endpoint, fault, 0, 0});
}

void FaultTable::clear(const std::string& endpoint) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.endpoint == endpoint; });
}

void FaultTable::clearAll() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

std::optional<Fault> FaultTable::take(const std::string& path, const std::string& pattern) {
    static const std::string every = "*";
    std::lock_guard lock(mutex_);
    // The most specific entry wins: the concrete path, then the pattern, then "*".
    for (const std::string* name : {&path, &pattern, &every}) {
        for (auto& entry : entries_) {
            if (entry.endpoint != *name) {
                continue;
            }
            // Calls let through count as seen. With "after:2,times:1" calls 1 and 2 pass, call 3
            // gets the fault, and from call 4 on applied has reached 1 and the calls pass again.
            ++entry.seen;
            if (entry.seen <= entry.fault.after ||
                (entry.fault.times >= 0 && entry.applied >= entry.fault.times)) {
                // Returns instead of trying the next name: an entry that is waiting or used up
                // still hides a "*" entry for its endpoint.
                return std::nullopt;
            }
            ++entry.applied;
            return entry.fault;
        }
    }
    return std::nullopt;
}

} // namespace quillmere::bs2sim
