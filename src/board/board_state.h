#pragma once

// What every open board shows: the Live list's last view (each person once at their latest
// punch), the event stream's state, and the open muster with its marks, written as the board's
// JSON. Each change of any of them makes a new version and is told to the listener (which
// pushes it to every open event stream). Safe to use from several threads.

#include "core/attendance/live_list.h"
#include "core/attendance/live_runner.h"
#include "core/attendance/muster_store.h"
#include "core/attendance/reader_marks.h"
#include "core/base/time.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::board {

// The counts a monitor reads (/metrics).
struct BoardFigures {
    std::uint64_t version = 0;
    std::size_t inside = 0;
    std::size_t accounted = 0;
    std::size_t unaccounted = 0;
    std::map<std::string, std::size_t> inside_per_zone;
    std::optional<double> age_seconds; // none before the first good refresh
    std::string stream;                // "live", "polling", "lost"
    bool stale = false;
    bool muster_open = false;
    std::size_t marks = 0; // marks of the open muster
};

class BoardState {
public:
    using Listener = std::function<void(const std::string& board_json)>;

    // Called after every change with the board's JSON, outside the state's lock.
    void onChange(Listener listener);

    // How long a device may be silent before the board names it, and the list's window.
    void setSilentAfter(std::chrono::minutes silent_after, int window_hours);

    // A refresh's view (of each person once): its list, its devices and its late uploads. A
    // stale view of a session that has had no good refresh yet (BioStar 2 down since the board
    // started) keeps the list shown before, the one kept from before the start (lastListJson),
    // stale for the view's reason.
    void takeView(const LiveListView& view, std::size_t skipped);
    void takeStream(StreamState state, const std::string& reason);
    // The shown muster, its marks, and when its roll call was last saved.
    void takeRollCall(const std::optional<Muster>& muster, std::vector<RollCallMark> marks,
                      std::optional<RollCallSave> saved = std::nullopt);

    // What the board warns of besides the list ("warnings"): a snapshot folder that cannot be
    // written, a roll call the alarm could not print or mail. Each source (a folder, "print",
    // "mail") has at most one warning; an empty text takes it away.
    void takeWarning(const std::string& source, const std::string& warning);
    // The muster shown and its roll call's lines, ordered as the board lists them.
    std::pair<std::optional<Muster>, std::vector<RollCallLine>> rollCall() const;

    // The board's JSON as of `now`.
    std::string json(Moment now) const;
    // The person of the board with this user id: listed, marked or a walk-up.
    std::optional<RollCallLine> person(const std::string& userid) const;
    std::optional<Muster> muster() const;
    // Whether a refresh gave the board its list yet (a board just started has none).
    bool hasList() const;
    BoardFigures figures(Moment now) const;
    // The muster's roll call as CSV (musterCsv): the people listed, then the marked and walk-ups;
    // with `fingerprint`, the fingerprint of its lines (rollCallFingerprint) there too.
    std::string rollCallCsv(std::string* fingerprint = nullptr) const;

private:
    void takeShownView(const LiveListView& view, std::size_t skipped);
    std::string jsonLocked(Moment now) const;
    void changed(std::unique_lock<std::mutex>& lock);
    std::vector<RollCallLine> linesLocked() const;
    // The lines of the roll call's CSV.
    std::vector<RollCallLine> csvLinesLocked() const;
    // The late upload that gave the line its row, if it came late.
    const LateUpload* lateOf(const RollCallLine& line) const;

    // Taken before mutex_ by every change, and held while the listener is told: the boards reach
    // it in the order of their versions.
    std::mutex order_mutex_;
    mutable std::mutex mutex_;
    Listener listener_;
    std::uint64_t version_ = 0;
    bool have_view_ = false;
    LiveListView view_;
    std::size_t skipped_ = 0;
    std::optional<Moment> stale_since_;
    StreamState stream_ = StreamState::Polling;
    std::string stream_reason_;
    std::optional<Moment> stream_lost_since_;
    std::optional<Muster> muster_;
    std::vector<RollCallMark> marks_;
    std::map<std::string, std::string> warnings_; // by source
    std::optional<RollCallSave> saved_;
    std::chrono::minutes silent_after_{30};
    int window_hours_ = 12;
    std::vector<DeviceWarning> device_warnings_;
    // The latest late upload of each person, by user id.
    std::map<std::string, LateUpload> late_;
    // The lines of the view and marks above, ordered as the board lists them.
    std::vector<RollCallLine> lines_;
};

// Now, to the millisecond.
Moment nowMoment();

// The list of a good view as JSON (its moment, its rows and the people inside), kept beside the
// settings so that a board started while BioStar 2 is down still shows it; and that list read
// back as a stale view ("The list from before the board started"), nullopt for a text that is
// not one.
std::string lastListJson(const LiveListView& view);
std::optional<LiveListView> lastListView(std::string_view text);

// The JSON of one person as the board lists them; `late` the upload that gave their row, when
// it came late.
std::string personJson(const RollCallLine& line, const LateUpload* late = nullptr);
// "yyyy-mm-dd hh:nn:ss" of local time written as ISO 8601 with its offset; "" stays "".
std::string isoOfLocal(const std::string& wall_time);

} // namespace quillmere::board
