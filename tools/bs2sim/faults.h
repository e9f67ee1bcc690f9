#pragma once

// Faults the simulator injects into its replies, one set per endpoint, for client tests.
//
// A fault is written as comma-separated actions, e.g. "status:503", "delay:200,notjson",
// "code:6", "drop", "expire,times:1":
//   status:N   answer with HTTP status N (the body is an envelope with code N unless code: says)
//   code:C     put code C (and message "Injected fault") in the envelope; with no status, HTTP 200
//   message:M  the envelope's message (no commas)
//   notjson    answer with an HTML page instead of JSON
//   truncated  answer with the first half of the JSON the endpoint would have sent
//   delay:MS   wait MS milliseconds before answering (alone: then answer normally)
//   hold       wait until Server::releaseHeld() (or the server stops) before answering: a test
//              knows the call is under way for as long as it wants, whatever the machine's load
//   drop       close the connection without answering
//   expire     end the caller's session first, so the call is answered as one without a session
//   total:N    replace the first "total" of the reply's collection by N (a count that
//              disagrees with the rows), keeping its form (text or number)
//   after:N    let the first N matching calls through untouched
//   times:N    inject the fault N times only (then it stays inert)
// An endpoint is the path after /api/ ("login", "events/search", "devices/541531001/config"),
// a pattern with "*" for the id ("devices/*/config", "devices/*" for the device update), or "*"
// for every endpoint. An assignment is "ENDPOINT=FAULT"; an empty FAULT clears the endpoint.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::bs2sim {

struct Fault {
    int status = 0; // 0: keep the endpoint's own status
    std::string code;
    std::string message;
    bool not_json = false;
    bool truncated = false;
    int delay_ms = 0;
    bool hold = false;
    bool drop = false;
    bool expire = false;
    std::string total; // empty: the reply's own total
    int after = 0;
    int times = -1; // -1: every time

    // Whether the fault replaces the endpoint's reply (rather than only delaying it).
    bool replacesReply() const { return status != 0 || !code.empty() || not_json || truncated; }
};

// Throws quillmere::Error with the offending action when the text is not a fault.
Fault parseFault(std::string_view text);
// "ENDPOINT=FAULT" -> endpoint and fault (nullopt when FAULT is empty: clear the endpoint).
std::pair<std::string, std::optional<Fault>> parseFaultAssignment(std::string_view text);

// Replaces the value of the first "total" member of a JSON reply by `total`, keeping the
// quotes of a text value; a reply without one is left as it is.
void replaceTotal(std::string& reply, std::string_view total);

// The faults in force, safe to use from the server's threads.
class FaultTable {
public:
    void set(const std::string& endpoint, const Fault& fault);
    void clear(const std::string& endpoint);
    void clearAll();
    // The fault to apply to this call of `path` (the concrete path after /api/) whose generic
    // form is `pattern`; counts the call for "after" and "times".
    std::optional<Fault> take(const std::string& path, const std::string& pattern);

private:
    struct Entry {
        std::string endpoint;
        Fault fault;
        int seen = 0;
        int applied = 0;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace quillmere::bs2sim
