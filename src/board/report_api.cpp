/*
 * Answers the requests for the report page, its form, the state of a run, the finished files, and
 * the starting or cancelling of a run. Both get() and post() check the role before they look at
 * the path. Runs and lists live in runs_ under the key from holderOf(), so sessions of one account
 * share them. A new run passes through choiceOf(), which checks the shape of the body, then the
 * engine's check(), then runs_.start(); its progress and list are read afterwards through get().
 * Each answer of post() carries the token `next` for the page's following request.
 */
#include "board/report_api.h"

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/time.h"

#include <algorithm>

namespace quillmere::board {

namespace {

// Counted in bytes, so a name with characters outside ASCII reaches the limit with fewer than 1024
// of them.
constexpr std::size_t kMaxZoneBytes = 1024;

// Whose run and list a session's are: the account as it was made (a name made again is another
// account). Names hold no control character, so the two parts never run into each other.
std::string holderOf(const SessionInfo& session) {
    return session.account + '\n' + session.created;
}

// get() leaves `csrf` empty; post() passes the next token, so a refusal does not cost the page its
// token.
HttpAnswer refused(const std::string& csrf = {}) {
    return errorAnswer(
        403, "This account cannot see the report: it needs the operator or admin role", csrf);
}

HttpAnswer download(const std::string& body, const std::string& type, const std::string& name) {
    HttpAnswer answer;
    answer.content_type = type;
    answer.body = body;
    // A finished report belongs to one account and changes with its next run, so no cache may keep
    // a copy.
    answer.headers.emplace_back("Cache-Control", "no-store");
    answer.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + name + "\"");
    return answer;
}

// Writes the same member names and kinds of value that choiceOf() reads, including null for an
// unset `at`. Keep the two in step when a field is added.
void writeChoice(JsonWriter& json, const ReportChoice& choice) {
    json.beginObject().member("zone", choice.zone).key("clock_types").beginArray();
    for (const std::string& type : choice.clock_types) {
        json.value(type);
    }
    json.endArray().member("read_back", choice.read_back).key("at");
    if (choice.at) {
        json.value(*choice.at);
    } else {
        json.null();
    }
    json.member("per_person", choice.per_person).member("by_group", choice.by_group).endObject();
}

// `now` is the server's local "YYYY-MM-DD hh:nn", the time zone "at" is read in, for the page
// to fill its moment fields with (the phone's clock may be in another zone).
std::string formJson(const ReportForm& form, const std::string& now) {
    JsonWriter json;
    json.beginObject().member("now", now).key("zones").beginArray();
    for (const std::string& zone : form.zones) {
        json.value(zone);
    }
    json.endArray().member("zone", form.zone).key("read_backs").beginArray();
    for (const ReadBackEntry& entry : form.read_backs) {
        json.beginObject().member("tag", entry.tag).member("text", entry.text).endObject();
    }
    json.endArray().member("read_back", form.read_back).key("clock_types").beginArray();
    for (const std::string& type : form.clock_types) {
        json.value(type);
    }
    json.endArray().endObject();
    return json.take();
}

// Progress and list are written independently, each null when absent, so the page must not take
// one as a sign of the other.
std::string statusJson(const ReportStatus& status) {
    JsonWriter json;
    json.beginObject().member("state", runStateName(status.state)).key("progress");
    if (status.progress) {
        json.beginObject()
            .member("device", status.progress->device)
            .member("devices", status.progress->devices)
            .member("device_id", status.progress->device_id)
            .member("device_name", status.progress->device_name)
            .member("events_read", status.progress->events_read)
            .endObject();
    } else {
        json.null();
    }
    json.member("message", status.message).key("list");
    if (status.list) {
        const ReportList& list = *status.list;
        // Only the number of rows goes out here, which keeps a status that is asked for often
        // small. The bodies leave through the download paths in get().
        json.beginObject()
            .member("number", status.list_number)
            .member("as_of", list.as_of)
            .member("window", list.window)
            .member("count_text", list.count_text)
            .member("rows", list.rows.size())
            .member("inside", list.inside)
            .member("skipped", list.skipped)
            .member("stale", status.stale)
            .member("stale_reason", status.stale_reason)
            .member("stale_message", status.stale_message)
            .key("choice");
        // list_choice must be set whenever `list` is; it is read here without a check of its own.
        writeChoice(json, *status.list_choice);
        json.endObject();
    } else {
        json.null();
    }
    json.endObject();
    return json.take();
}

// The choice a run's body holds; a reason in `problem` when it is not one.
std::optional<ReportChoice> choiceOf(const std::string& body, std::string& problem) {
    // Stays empty when parsing fails, so broken JSON and a body that is no object share one
    // answer. Checks run in order and the first problem ends them. Only clock_types is required;
    // other fields left out keep the defaults of ReportChoice.
    std::optional<JsonDocument> document;
    try {
        document = JsonDocument::parse(std::string_view(body));
    } catch (const Error&) {
    }
    if (!document || !document->isObject()) {
        problem = "Bad request: a JSON object expected";
        return std::nullopt;
    }
    ReportChoice choice;
    if (auto zone = document->find("zone"); zone && !zone->isNull()) {
        // A value that is no string becomes "" only for the checks below. The isString() test
        // still refuses it, so a number never passes for the "" that means every zone.
        const std::string name = zone->isString() ? zone->str() : std::string();
        const bool control = std::any_of(name.begin(), name.end(), [](char c) {
            // The cast matters where char is signed: bytes of UTF-8 letters from 0x80 up would be
            // negative and so count as control characters.
            return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
        });
        if (!zone->isString() || name.size() > kMaxZoneBytes || control) {
            problem = "Bad request: zone is a zone's full name, or \"\" for every zone";
            return std::nullopt;
        }
        choice.zone = name;
    }
    std::optional<JsonValue> types = document->find("clock_types");
    // The limit applies before duplicates are dropped: "in", "in", "out" passes and becomes "in",
    // "out", but four entries are refused even if they repeat. An empty list passes here and is
    // left to the engine's check().
    if (!types || !types->isArray() || types->size() > 3) {
        problem = "Bad request: clock_types is a list among \"in\", \"out\" and \"count\"";
        return std::nullopt;
    }
    for (JsonValue type : types->elements()) {
        const std::string name = type.isString() ? type.str() : std::string();
        if (name != "in" && name != "out" && name != "count") {
            problem = "Bad request: clock_types is a list among \"in\", \"out\" and \"count\"";
            return std::nullopt;
        }
        // Keeps the first of equal names and the order they were sent in.
        if (std::find(choice.clock_types.begin(), choice.clock_types.end(), name) ==
            choice.clock_types.end()) {
            choice.clock_types.push_back(name);
        }
    }
    // Unlike zone and `at`, a null is refused here, because it is not a number. Leaving the field
    // out keeps the default.
    if (auto read_back = document->find("read_back")) {
        const std::optional<std::int32_t> tag =
            read_back->isNumber() ? tryToInt32(read_back->text()) : std::nullopt;
        if (!tag) {
            problem = "Bad request: read_back is a whole number, the tag of a read-back entry";
            return std::nullopt;
        }
        choice.read_back = *tag;
    }
    // Tests only that `at` is a string; its date format is not looked at in this function. Null
    // and a missing field both leave it unset.
    if (auto at = document->find("at"); at && !at->isNull()) {
        if (!at->isString()) {
            problem = "Bad request: at is a local date and time \"YYYY-MM-DD hh:nn\", or null";
            return std::nullopt;
        }
        choice.at = at->str();
    }
    // Pairs each name with the flag it sets, so both get the same check and message. Only a JSON
    // true or false is taken, not "true" in quotes or 1.
    for (auto [name, flag] : {std::pair{"per_person", &choice.per_person},
                              std::pair{"by_group", &choice.by_group}}) {
        if (auto value = document->find(name)) {
            if (!value->isBool()) {
                problem = std::string("Bad request: ") + name + " is true or false";
                return std::nullopt;
            }
            *flag = value->text() == "true";
        }
    }
    return choice;
}

} // namespace

// Names the roles that are let in, so a role added later is refused until it is listed here.
bool canReport(WardenRole role) {
    return role == WardenRole::Operator || role == WardenRole::Admin;
}

// The "/" or "." after the prefix keeps a path such as "/api/reports" out. An unknown ending such
// as "/api/report.xml" is still claimed, and get() answers it with 404.
bool ReportApi::handles(const std::string& path) {
    return path == "/report" || path == "/api/report" || path.starts_with("/api/report/") ||
           path.starts_with("/api/report.");
}

HttpAnswer ReportApi::get(const std::string& path, const SessionInfo& session) {
    if (!canReport(session.role)) {
        return refused();
    }
    if (path == "/report") {
        return assetAnswer("report.html");
    }
    if (path == "/api/report/form") {
        try {
            // The first 16 characters drop the seconds: "2024-05-01 14:05:33" becomes "2024-05-01
            // 14:05", the form in which `at` is sent.
            return jsonAnswer(200, formJson(runs_.engine().form(),
                                            formatLocalDateTime(nowMoment()).substr(0, 16)));
        } catch (const Error& e) {
            return errorAnswer(500, e.message());
        }
    }
    // Taken once for the request, so the body and the file name of a download come from the same
    // list even if a run ends meanwhile.
    const ReportStatus status = runs_.status(holderOf(session));
    if (path == "/api/report") {
        return jsonAnswer(200, statusJson(status));
    }
    struct Kind {
        std::string_view path;
        // A pointer to the member of ReportList that holds the finished text, so one loop serves
        // all three formats.
        std::string ReportList::*body;
        std::string_view type;
        std::string_view extension;
    };
    static const Kind kinds[] = {
        {"/api/report.pdf", &ReportList::pdf, "application/pdf", ".pdf"},
        {"/api/report.csv", &ReportList::csv, "text/csv; charset=utf-8", ".csv"},
        {"/api/report.json", &ReportList::json, "application/json; charset=utf-8", ".json"},
    };
    for (const Kind& kind : kinds) {
        if (path == kind.path) {
            if (!status.list) {
                return errorAnswer(404, "No report has been run yet");
            }
            return download((*status.list).*kind.body, std::string(kind.type),
                            status.list->file_name + std::string(kind.extension));
        }
    }
    return errorAnswer(404, "Not found");
}

void ReportApi::forget(const SessionInfo& session) {
    // The same key as in get() and post(), so this concerns what the account holds and not just
    // this one session.
    runs_.forget(holderOf(session));
}

HttpAnswer ReportApi::post(const HttpQuery& query, const std::string& path,
                           const SessionInfo& session, const std::string& next) {
    if (!canReport(session.role)) {
        return refused(next);
    }
    // Builds the answer for a request that was accepted, with the state word for the page and the
    // next token.
    auto done = [&](int code, const std::string& state) {
        JsonWriter json;
        json.beginObject().member("state", state).member("csrf", next).endObject();
        return jsonAnswer(code, json.take());
    };
    if (path == "/api/report/cancel") {
        // A false result means there was nothing to cancel, for instance because the run ended
        // just before; that is a conflict with the present state, hence 409.
        if (!runs_.cancel(holderOf(session))) {
            return errorAnswer(409, "No report run is under way", next);
        }
        return done(200, "cancelling");
    }
    if (path != "/api/report/run") {
        return errorAnswer(404, "Not found", next);
    }
    std::string problem;
    const std::optional<ReportChoice> choice = choiceOf(query.body, problem);
    if (!choice) {
        return errorAnswer(400, problem, next);
    }
    try {
        // Checked before the start, so a choice the engine refuses is answered at once and takes
        // up no run.
        runs_.engine().check(*choice);
    } catch (const Error& e) {
        // Errors of kind input or usage come from what was asked for and give 400. Other kinds are
        // the server's own trouble and give 500.
        if (e.kind() != ErrorKind::input && e.kind() != ErrorKind::usage) {
            return errorAnswer(500, e.message(), next);
        }
        return errorAnswer(400, e.message(), next);
    }
    // 202 because the run is only started here; the page follows it through /api/report. A busy
    // account gets 409, which its user can settle by waiting or cancelling, while a full server
    // gets 503 with a Retry-After of 5 seconds.
    switch (runs_.start(holderOf(session), *choice)) {
    case RunStart::Started:
        return done(202, "running");
    case RunStart::AccountBusy:
        return errorAnswer(409, "A report run of this account is under way: wait for it or cancel it",
                           next);
    case RunStart::ServerBusy: {
        HttpAnswer answer = errorAnswer(
            503,
            "The server is running its most report runs at once (" +
                std::to_string(runs_.maxRunning()) + "); try again in a moment",
            next);
        answer.headers.emplace_back("Retry-After", "5");
        return answer;
    }
    }
    // Reached only if start() returns a value that none of the cases names.
    return errorAnswer(500, "Unknown run state", next);
}

} // namespace quillmere::board
