/*
 * Holds what the boards show and turns it into JSON, CSV and counts. Each take function compares
 * its input with the stored state and returns early when nothing shown differs; otherwise it
 * stores the input and ends in changed(), which raises the version, rebuilds lines_, renders the
 * JSON and calls the listener. These changes lock order_mutex_ first and mutex_ second, while the
 * readers lock mutex_ alone. Functions ending in Locked, and lateOf(), expect mutex_ to be held
 * already. The JSON, person(), rollCall() and figures() read the prepared lines_, while the CSV
 * and its fingerprint are worked out afresh from the view's rows and the marks.
 */
#include "board/board_state.h"

#include "core/base/error.h"
#include "core/base/json.h"

#include <algorithm>
#include <chrono>

namespace quillmere::board {

namespace {

std::string_view streamName(StreamState state) {
    switch (state) {
    case StreamState::Streaming:
        return "live";
    case StreamState::Polling:
        return "polling";
    case StreamState::Reconnecting:
        return "lost";
    }
    // Reached only by a value outside the enumerators above. Leaving out a default label lets the
    // compiler warn when a new state has no case.
    return "lost";
}

// The caller passes `late` only when that upload gave the line its row, as lateOf() decides. It
// sets both late_upload and uploaded_at, so the two members agree.
void writePerson(JsonWriter& json, const RollCallLine& line, const LateUpload* late) {
    json.beginObject()
        .member("userid", line.userid)
        .member("name", line.name)
        .member("group", line.group)
        .member("zone", line.zone)
        .member("since", isoOfLocal(line.since))
        .member("status", markStatusName(line.status))
        .member("marked_by", line.marked_by)
        .member("marked_at", isoOfLocal(line.marked_at))
        .member("walk_up", line.walk_up)
        .member("point", line.point)
        .member("wrong_point", line.wrong_point)
        .member("own_point", line.own_point)
        .member("late_upload", late != nullptr);
    json.key("uploaded_at");
    if (late != nullptr) {
        json.value(formatLocalIso8601(late->stored));
    } else {
        json.null();
    }
    json.endObject();
}

// The caller must have written the key already, since this writes only a value. No muster gives
// null; a muster whose `ended` is empty is still open and gives an object with a null "ended".
void writeMuster(JsonWriter& json, const std::optional<Muster>& muster) {
    if (!muster) {
        json.null();
        return;
    }
    json.beginObject().member("id", static_cast<long long>(muster->id));
    json.member("started", isoOfLocal(muster->started));
    json.key("ended");
    if (muster->ended.empty()) {
        json.null();
    } else {
        json.value(isoOfLocal(muster->ended));
    }
    json.endObject();
}

// "hh:nn" of "yyyy-mm-dd hh:nn:ss".
std::string hoursAndMinutes(const std::string& wall_time) {
    // In "2024-05-01 08:30:00" the time starts at index 11, so five characters give "08:30". A
    // text under 16 characters comes back whole, which also keeps substr from throwing on a start
    // past the end.
    return wall_time.size() >= 16 ? wall_time.substr(11, 5) : wall_time;
}

// A `to` before `from`, as when the system clock is set back, gives 0 and not a negative age.
double secondsBetween(Moment from, Moment to) {
    return std::max(0.0,
                    std::chrono::duration<double>(to - from).count());
}

} // namespace

Moment nowMoment() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now());
}

namespace {

// The member names here and in readRows() must stay the same, because lastListView() reads back
// what lastListJson() wrote.
void writeRows(JsonWriter& json, std::string_view name, const std::vector<AttendanceRow>& rows) {
    json.key(name).beginArray();
    for (const AttendanceRow& row : rows) {
        json.beginObject()
            .member("userid", row.userid)
            .member("name", row.name)
            .member("group", row.group)
            .member("date_time", row.date_time)
            .member("zone", row.zone)
            .member("event", row.event)
            .endObject();
    }
    json.endArray();
}

// Strict on purpose of the format: a missing list, an element that is no object, or one absent or
// non-string field fails the whole read. Rows read before the failure stay in `rows`, so the
// caller has to drop them, as lastListView() does by returning nullopt.
bool readRows(const JsonValue& root, std::string_view name, std::vector<AttendanceRow>& rows) {
    const std::optional<JsonValue> list = root.find(name);
    if (!list || !list->isArray()) {
        return false;
    }
    for (JsonValue row : list->elements()) {
        if (!row.isObject()) {
            return false;
        }
        AttendanceRow read;
        // Each pair ties a field to its member name. A name added here becomes required, so a kept
        // text written without it would be refused as a whole.
        for (auto [field, member] :
             {std::pair{&read.userid, "userid"}, std::pair{&read.name, "name"},
              std::pair{&read.group, "group"}, std::pair{&read.date_time, "date_time"},
              std::pair{&read.zone, "zone"}, std::pair{&read.event, "event"}}) {
            const std::optional<JsonValue> value = row.find(member);
            if (!value || !value->isString()) {
                return false;
            }
            *field = value->str();
        }
        rows.push_back(std::move(read));
    }
    return true;
}

} // namespace

// Keeps only the moment, `from`, the rows and the people inside. Late uploads, device warnings and
// the skipped count are not written, so a list read back comes without them.
std::string lastListJson(const LiveListView& view) {
    JsonWriter json;
    json.beginObject().member("as_of", view.as_of ? formatUtc(*view.as_of) : std::string());
    json.member("from", view.from);
    writeRows(json, "rows", view.rows);
    writeRows(json, "inside", view.inside);
    json.endObject();
    return json.take();
}

std::optional<LiveListView> lastListView(std::string_view text) {
    try {
        const JsonDocument document = JsonDocument::parse(text);
        if (!document.isObject()) {
            return std::nullopt;
        }
        // The moment is required because the list's age is counted from it; `from` further down is
        // optional and keeps its default when absent.
        const std::optional<JsonValue> as_of = document.find("as_of");
        LiveListView view;
        view.form = LiveListForm::EachPersonOnce;
        view.as_of = as_of && as_of->isString() ? tryParseIso8601(as_of->text()) : std::nullopt;
        if (!view.as_of || !readRows(document.root(), "rows", view.rows) ||
            !readRows(document.root(), "inside", view.inside)) {
            return std::nullopt;
        }
        if (const std::optional<JsonValue> from = document.find("from"); from && from->isString()) {
            view.from = from->str();
        }
        // takeShownView() takes stale_since_ from `at`, so a list kept at 07:40 and loaded at
        // 09:00 is shown as stale since 07:40. Having as_of set also makes takeView() pass this
        // view straight on.
        view.at = *view.as_of;
        view.stale = true;
        view.stale_reason = "The list from before the board started";
        return view;
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The fingerprint and the CSV are made under one lock, so they describe the same rows and marks. A
// caller that saves both can later be told by jsonLocked() whether the roll call has moved on.
std::string BoardState::rollCallCsv(std::string* fingerprint) const {
    std::lock_guard lock(mutex_);
    if (fingerprint != nullptr) {
        *fingerprint = rollCallFingerprint(csvLinesLocked());
    }
    return musterCsv(have_view_ ? view_.rows : std::vector<AttendanceRow>{}, marks_);
}

// Uses view_.rows, where linesLocked() uses view_.inside. Before the first view the list is empty
// and the lines come from the marks alone.
std::vector<RollCallLine> BoardState::csvLinesLocked() const {
    return rollCallLines(have_view_ ? view_.rows : std::vector<AttendanceRow>{}, marks_);
}

// A late upload counts only while its date_time is exactly the line's `since`. Once a newer punch
// gives the person another `since`, the stored upload no longer matches and the result is null.
// The pointer leads into late_, so use it only while mutex_ is held.
const LateUpload* BoardState::lateOf(const RollCallLine& line) const {
    const auto it = late_.find(line.userid);
    return it != late_.end() && !line.since.empty() && it->second.date_time == line.since
               ? &it->second
               : nullptr;
}

// Makes no new version by itself: the values take effect when the next view reaches
// takeShownView(), which works out the device warnings.
void BoardState::setSilentAfter(std::chrono::minutes silent_after, int window_hours) {
    std::lock_guard lock(mutex_);
    silent_after_ = silent_after;
    window_hours_ = window_hours;
}

std::string isoOfLocal(const std::string& wall_time) {
    if (wall_time.empty()) {
        return {};
    }
    // A text that cannot be converted is passed on unchanged, so the reader still sees the stored
    // time.
    return localWallTimeIso8601(wall_time).value_or(wall_time);
}

std::string personJson(const RollCallLine& line, const LateUpload* late) {
    JsonWriter json;
    writePerson(json, line, late);
    return json.take();
}

// Replaces the listener before it and sends nothing now; the new one first hears of the next
// change.
void BoardState::onChange(Listener listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

// Needs mutex_ held through `lock` and order_mutex_ held by the caller. With a listener set,
// mutex_ is released on return, so callers must touch no state afterwards. The listener may call
// readers such as json(), but not a take function: that would lock order_mutex_ a second time on
// the same thread.
void BoardState::changed(std::unique_lock<std::mutex>& lock) {
    ++version_;
    // Must come before jsonLocked(), which counts and lists the people from lines_.
    lines_ = linesLocked();
    if (!listener_) {
        return;
    }
    // The copy lets onChange() replace listener_ while this call is still running outside mutex_.
    Listener listener = listener_;
    std::string text = jsonLocked(nowMoment());
    lock.unlock();
    listener(text);
}

void BoardState::takeView(const LiveListView& view, std::size_t skipped) {
    // A stale view without a moment brings no list of its own. If the shown view has one, a copy
    // of that goes on in its place with the new reason and `at`, but its old as_of, so the age
    // keeps growing from the last real list.
    if (view.stale && !view.as_of) {
        std::optional<LiveListView> kept;
        {
            std::lock_guard lock(mutex_);
            if (have_view_ && view_.as_of) {
                kept = view_;
            }
        }
        if (kept) {
            kept->stale = true;
            kept->stale_reason = view.stale_reason;
            kept->at = view.at;
            // Arrivals, departures and the first flag belong to the refresh the kept list came
            // from, not to this failed one.
            kept->arrived.clear();
            kept->left.clear();
            kept->first = false;
            takeShownView(*kept, skipped);
            return;
        }
    }
    takeShownView(view, skipped);
}

void BoardState::takeShownView(const LiveListView& view, std::size_t skipped) {
    const std::lock_guard order(order_mutex_);
    std::unique_lock lock(mutex_);
    // Read before view_ is overwritten; both early returns below depend on what was shown until
    // now.
    const bool was_stale = have_view_ && view_.stale;
    bool news = false; // a late upload or a device's warning changed
    // Keeps the newest upload of each person by `when`. A refresh that repeats the same upload is
    // neither added nor newer, so it is no news and makes no version.
    for (const LateUpload& late : view.late) {
        auto [it, added] = late_.try_emplace(late.userid, late);
        if (added || it->second.when < late.when) {
            it->second = late;
            news = true;
        }
    }
    std::vector<DeviceWarning> warnings =
        deviceWarnings(view.devices, view.at, silent_after_, window_hours_);
    if (warnings != device_warnings_) {
        device_warnings_ = std::move(warnings);
        news = true;
    }
    if (view.stale) {
        // Set only by the first of a run of stale views and cleared by the next good one. With
        // failures at 10:00, 10:01 and 10:02 the board says stale since 10:00.
        if (!stale_since_) {
            stale_since_ = view.at;
        }
        if (was_stale && view_.stale_reason == view.stale_reason && !news) {
            view_.at = view.at;
            return; // still stale for the same reason: nothing the board shows changed
        }
    } else {
        stale_since_.reset();
        // All these conditions are needed to stay quiet. A good list that follows a stale one goes
        // on to changed() even with the same people, because the boards must drop the stale
        // notice.
        if (have_view_ && !was_stale && !view.changed() && !view.first && !news) {
            view_.at = view.at;
            view_.as_of = view.as_of;
            skipped_ = skipped;
            return; // the same list, newer: the age is worked out when the board is read
        }
    }
    view_ = view;
    have_view_ = true;
    // A stale view says nothing new about skipped events, so the count of the last good list
    // stays.
    skipped_ = view.stale ? skipped_ : skipped;
    changed(lock);
}

void BoardState::takeStream(StreamState state, const std::string& reason) {
    const std::lock_guard order(order_mutex_);
    std::unique_lock lock(mutex_);
    if (state == stream_ && reason == stream_reason_) {
        return;
    }
    // The moment of the loss is set once per outage. If the reason changes while reconnecting, a
    // new version goes out but the first moment stays.
    if (state == StreamState::Reconnecting) {
        if (!stream_lost_since_) {
            stream_lost_since_ = nowMoment();
        }
    } else {
        stream_lost_since_.reset();
    }
    stream_ = state;
    stream_reason_ = reason;
    changed(lock);
}

// Replaces all three values together, so a call without `saved` also clears the last save. An
// identical call makes no new version.
void BoardState::takeRollCall(const std::optional<Muster>& muster,
                              std::vector<RollCallMark> marks,
                              std::optional<RollCallSave> saved) {
    const std::lock_guard order(order_mutex_);
    std::unique_lock lock(mutex_);
    if (muster == muster_ && marks == marks_ && saved == saved_) {
        return;
    }
    muster_ = muster;
    marks_ = std::move(marks);
    saved_ = std::move(saved);
    changed(lock);
}

void BoardState::takeWarning(const std::string& source, const std::string& warning) {
    const std::lock_guard order(order_mutex_);
    std::unique_lock lock(mutex_);
    const auto found = warnings_.find(source);
    // Two cases change nothing: clearing a source that has no warning, and repeating the text a
    // source already has. So in the erase below, `found` always points at an entry.
    if (warning.empty() ? found == warnings_.end()
                        : found != warnings_.end() && found->second == warning) {
        return;
    }
    if (warning.empty()) {
        warnings_.erase(found);
    } else {
        warnings_[source] = warning;
    }
    changed(lock);
}

// Copies both under one lock, so the lines belong to the muster returned with them.
std::pair<std::optional<Muster>, std::vector<RollCallLine>> BoardState::rollCall() const {
    std::lock_guard lock(mutex_);
    return {muster_, lines_};
}

std::vector<RollCallLine> BoardState::linesLocked() const {
    // Starts from the people inside and adds the marks. The stable sort keeps the order of
    // rollCallLines() for people of the same name.
    std::vector<RollCallLine> lines =
        rollCallLines(have_view_ ? view_.inside : std::vector<AttendanceRow>{}, marks_);
    // The unaccounted first, then the accounted, each part by name.
    std::stable_sort(lines.begin(), lines.end(), [](const RollCallLine& a, const RollCallLine& b) {
        if (a.accounted != b.accounted) {
            return !a.accounted;
        }
        return a.name < b.name;
    });
    return lines;
}

std::string BoardState::json(Moment now) const {
    std::lock_guard lock(mutex_);
    return jsonLocked(now);
}

std::string BoardState::jsonLocked(Moment now) const {
    JsonWriter json;
    json.beginObject().member("version", static_cast<unsigned long long>(version_));
    json.key("as_of");
    // Stays 0 when there is no moment, with as_of null to tell that apart from a fresh list.
    // Fractions are cut off: 61.9 seconds gives 61.
    long long age = 0;
    if (have_view_ && view_.as_of) {
        json.value(formatLocalIso8601(*view_.as_of));
        age = static_cast<long long>(secondsBetween(*view_.as_of, now));
    } else {
        json.null();
    }
    json.member("age_seconds", age);
    // The board's clock, to the millisecond: a phone dates the marks it keeps offline by it.
    json.member("now", formatUtc(now));
    const bool list_stale = have_view_ && view_.stale;
    const bool stream_lost = stream_ == StreamState::Reconnecting;
    json.member("stale", list_stale || stream_lost);
    std::optional<Moment> since = list_stale ? stale_since_ : stream_lost_since_;
    // With both troubles at once the earlier start counts: a list stale since 09:10 and a stream
    // lost since 09:05 give 09:05. The reason further down is then the list's.
    if (list_stale && stream_lost && stream_lost_since_ && stale_since_) {
        since = std::min(*stale_since_, *stream_lost_since_);
    }
    json.key("stale_since");
    if ((list_stale || stream_lost) && since) {
        json.value(formatLocalIso8601(*since));
    } else {
        json.null();
    }
    std::string reason;
    if (list_stale) {
        reason = view_.stale_reason;
    } else if (stream_lost) {
        reason = "The event stream dropped: " + stream_reason_;
    }
    json.member("stale_reason", reason);
    json.member("stream", streamName(stream_));

    std::size_t inside = 0;
    std::size_t accounted = 0;
    std::map<std::string, std::pair<std::size_t, std::size_t>> zones; // inside, unaccounted
    for (const RollCallLine& line : lines_) {
        // An empty `since` marks a person who is on the board through a mark only, not through the
        // list. With 12 lines, 10 of them listed and 9 accounted, this gives inside 10, accounted
        // 9 and unaccounted 3.
        const bool listed = !line.since.empty();
        if (listed) {
            ++inside;
            ++zones[line.zone].first;
        }
        if (line.accounted) {
            ++accounted;
        } else {
            // Counts unlisted people too, so a zone can appear with 0 inside and still have
            // someone unaccounted.
            ++zones[line.zone].second;
        }
    }
    json.member("inside", inside)
        .member("accounted", accounted)
        .member("unaccounted", lines_.size() - accounted)
        .member("skipped", skipped_);
    json.key("zones").beginArray();
    for (const auto& [zone, counts] : zones) {
        json.beginObject()
            .member("name", zone)
            .member("inside", counts.first)
            .member("unaccounted", counts.second)
            .endObject();
    }
    json.endArray();
    json.key("warnings").beginArray();
    for (const auto& [source, warning] : warnings_) {
        json.value(warning);
    }
    json.endArray();
    json.key("muster");
    writeMuster(json, muster_);
    // The devices the list may be wrong about.
    json.key("devices").beginArray();
    for (const DeviceWarning& warning : device_warnings_) {
        json.beginObject().member("id", warning.id).member("name", warning.name);
        json.key("last_punch");
        if (warning.last_punch) {
            json.value(formatLocalIso8601(*warning.last_punch));
        } else {
            json.null();
        }
        json.key("silent_minutes");
        if (warning.silent_minutes) {
            json.value(*warning.silent_minutes);
        } else {
            json.null();
        }
        json.member("search_failed", warning.search_failed)
            .member("text", warning.text)
            .endObject();
    }
    json.endArray();
    // The last saved roll call of the muster, and whether a later change made it out of date.
    json.key("roll_call_saved");
    // Compares the fingerprint of csvLinesLocked(), the same lines rollCallCsv() takes it from.
    // The sorted lines_ would not do, as they are built from other rows.
    if (saved_) {
        // Before the first list (a board just started) nothing says it changed.
        const bool out_of_date =
            have_view_ && rollCallFingerprint(csvLinesLocked()) != saved_->fingerprint;
        // A save at "2024-05-01 14:05:33" reads "Roll call saved at 14:05", with " is out of date"
        // added once the fingerprints differ.
        json.beginObject()
            .member("at", isoOfLocal(saved_->at))
            .member("by", saved_->account)
            .member("out_of_date", out_of_date)
            .member("text", "Roll call saved at " + hoursAndMinutes(saved_->at) +
                                (out_of_date ? " is out of date" : ""))
            .endObject();
    } else {
        json.null();
    }
    json.key("people").beginArray();
    for (const RollCallLine& line : lines_) {
        writePerson(json, line, lateOf(line));
    }
    json.endArray().endObject();
    return json.take();
}

// Searches the lines shown, so somebody in the view's rows who is neither inside nor marked is not
// found.
std::optional<RollCallLine> BoardState::person(const std::string& userid) const {
    std::lock_guard lock(mutex_);
    for (const RollCallLine& line : lines_) {
        if (line.userid == userid) {
            return line;
        }
    }
    return std::nullopt;
}

bool BoardState::hasList() const {
    std::lock_guard lock(mutex_);
    return have_view_;
}

std::optional<Muster> BoardState::muster() const {
    std::lock_guard lock(mutex_);
    return muster_;
}

// Counts by the same rules as jsonLocked(), so a change to one belongs in the other. Here the age
// keeps its fractions and stays unset without a moment, where the JSON writes 0.
BoardFigures BoardState::figures(Moment now) const {
    std::lock_guard lock(mutex_);
    BoardFigures figures;
    figures.version = version_;
    for (const RollCallLine& line : lines_) {
        if (!line.since.empty()) {
            ++figures.inside;
            ++figures.inside_per_zone[line.zone];
        }
        figures.accounted += line.accounted ? 1 : 0;
    }
    figures.unaccounted = lines_.size() - figures.accounted;
    if (have_view_ && view_.as_of) {
        figures.age_seconds = secondsBetween(*view_.as_of, now);
    }
    figures.stream = std::string(streamName(stream_));
    figures.stale = (have_view_ && view_.stale) || stream_ == StreamState::Reconnecting;
    figures.muster_open = muster_.has_value() && muster_->ended.empty();
    figures.marks = marks_.size();
    return figures;
}

} // namespace quillmere::board
