// The live session: a report run's table kept current by reading on from each device's mark.

#include "core/attendance/live_session.h"

#include "core/attendance/people_count.h"
#include "core/attendance/people_view.h"
#include "core/base/error.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <numeric>
#include <span>
#include <thread>
#include <unordered_set>
#include <utility>

namespace quillmere {

namespace {

constexpr std::string_view kDateTimeFormat = "yyyy-mm-dd hh:nn:ss";

// Threads reading a first window over `connections` connections: half as many again as the
// connections and at least four, as far as the processor has cores for them, so that one reply is
// read while the next search goes out.
std::size_t readerThreads(std::size_t connections) {
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    return std::max(connections,
                    std::min(std::max<std::size_t>(connections + (connections + 1) / 2, 4), cores));
}

// compareListText for texts whose keys are both their ASCII lower case, decided before a byte
// 0xC3 (the lead byte of a Latin-1 letter) is met: the first lower-case byte that differs, else
// the shorter first. nullopt when a 0xC3 comes first: only the keys can tell.
std::optional<int> compareLowerAscii(std::string_view a, std::string_view b) {
    constexpr unsigned char kLatin1Lead = 0xC3;
    auto lower = [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
    };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x == kLatin1Lead || y == kLatin1Lead) {
            return std::nullopt;
        }
        if (lower(x) != lower(y)) {
            return lower(x) < lower(y) ? -1 : 1;
        }
    }
    const std::string_view rest = a.size() > common ? a.substr(common) : b.substr(common);
    if (rest.find(static_cast<char>(kLatin1Lead)) != std::string_view::npos) {
        return std::nullopt;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The punch as a late upload when the server stored it at least `late_after` after its own
// date-time (a punch without a user or a stored time is none).
std::optional<LateUpload> lateUpload(const PunchRecord& event, Moment when,
                                     const std::optional<std::chrono::minutes>& late_after) {
    if (!late_after || !event.stored || event.user_id.empty() || !event.local_wall ||
        *event.stored - when < *late_after) {
        return std::nullopt;
    }
    char date_time[40];
    const std::size_t length = writeLocalDateTime(utcParts(*event.local_wall), date_time);
    return LateUpload{std::string(event.user_id), std::string(event.device_id),
                      std::string(date_time, length), when, *event.stored};
}

// A date-time "yyyy-mm-dd hh:nn:ss" as the seconds since 1970 of that wall time read as UTC;
// nullopt for a text of any other shape.
std::optional<std::int64_t> wallSeconds(std::string_view text) {
    static constexpr std::string_view kShape = "0000-00-00 00:00:00";
    if (text.size() != kShape.size()) {
        return std::nullopt;
    }
    std::array<int, 6> fields{}; // year, month, day, hour, minute, second
    std::size_t field = 0;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] != '0') {
            if (text[i] != kShape[i]) {
                return std::nullopt;
            }
            ++field;
        } else if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        } else {
            fields[field] = fields[field] * 10 + (text[i] - '0');
        }
    }
    const DateTimeParts parts{.year = fields[0],
                              .month = fields[1],
                              .day = fields[2],
                              .hour = fields[3],
                              .minute = fields[4],
                              .second = fields[5]};
    return std::chrono::floor<std::chrono::seconds>(fromUtcParts(parts)).time_since_epoch().count();
}

std::int64_t secondsOf(Moment moment) {
    return std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count();
}

// The fields the list order compares, in order.
std::span<const std::string AttendanceRow::* const> sortFields(bool by_group) {
    using R = AttendanceRow;
    static constexpr std::array<const std::string R::*, 4> kByGroup{&R::group, &R::zone, &R::event,
                                                                    &R::name};
    static constexpr std::array<const std::string R::*, 3> kByZone{&R::zone, &R::event, &R::name};
    if (by_group) {
        return kByGroup;
    }
    return kByZone;
}

std::string rowKey(std::string_view userid, std::string_view zone) {
    std::string key(userid);
    key.push_back('\n');
    key.append(zone);
    return key;
}

} // namespace

// The moments a local wall time stands for: one, or two in the hour that the change back from
// daylight saving time repeats. The zone's offsets are asked of the operating system once per
// hour of wall time (each time within the hours that hold a change).
class LiveSession::WallTimes {
public:
    // The earliest and the latest moment (seconds since 1970) at which the local clock shows
    // `wall` (its seconds since 1970 read as UTC); the same one unless the wall time is repeated.
    std::pair<std::int64_t, std::int64_t> moments(std::int64_t wall) {
        const std::int64_t hour = (wall >= 0 ? wall : wall - 3599) / 3600;
        if (hour != hour_) {
            hour_ = hour;
            offsets_ = offsetsAt(hour * 3600);
            even_ = offsets_ == offsetsAt(hour * 3600 + 3599);
        }
        const std::pair<std::int64_t, std::int64_t> offsets = even_ ? offsets_ : offsetsAt(wall);
        return {wall - offsets.first, wall - offsets.second};
    }
    // True when the local clock shows the moment's wall time twice.
    bool repeated(Moment moment) {
        if (moment != checked_) {
            checked_ = moment;
            const std::int64_t seconds = secondsOf(moment);
            const auto [earliest, latest] = moments(seconds + offsetAt(seconds));
            repeated_ = earliest != latest;
        }
        return repeated_;
    }

private:
    static std::int64_t offsetAt(std::int64_t moment) {
        return std::int64_t{localOffsetMinutes(Moment(std::chrono::seconds(moment)))} * 60;
    }
    // The offsets of the earliest and the latest moment that show `wall`. A moment is less than
    // a day from the wall time it shows, so its offset is the zone's a day before or a day after
    // (a zone changes its clock at most once a day). A wall time the clock skips is taken with
    // the offset before the change, so it names the moment as late as the change moved it.
    static std::pair<std::int64_t, std::int64_t> offsetsAt(std::int64_t wall) {
        constexpr std::int64_t kDay = 86400;
        const std::int64_t before = offsetAt(wall - kDay);
        const std::int64_t after = offsetAt(wall + kDay);
        const bool before_shows = offsetAt(wall - before) == before;
        const bool after_shows = offsetAt(wall - after) == after;
        if (before_shows && after_shows) {
            return {std::max(before, after), std::min(before, after)};
        }
        const std::int64_t only = after_shows ? after : before;
        return {only, only};
    }

    std::int64_t hour_ = std::numeric_limits<std::int64_t>::min();
    std::pair<std::int64_t, std::int64_t> offsets_{};
    bool even_ = false; // the hour's wall times all have offsets_
    Moment checked_ = Moment::min(); // the moment `repeated_` is of
    bool repeated_ = false;
};

void LiveRows::describe() {
    firsts_.clear();
    lasts_.clear();
    sizes_.clear();
    for (const std::shared_ptr<Run>& run : runs_) {
        firsts_.push_back(run->front().key);
        lasts_.push_back(run->back().key);
        sizes_.push_back(run->size());
    }
    count();
}

void LiveRows::count() {
    if (runs_.size() == 1 && sizes_.front() == 0) {
        // The run made for the rows of an empty list, which got none.
        runs_.clear();
        firsts_.clear();
        lasts_.clear();
        sizes_.clear();
    }
    starts_.resize(runs_.size());
    size_ = 0;
    for (std::size_t r = 0; r < runs_.size(); ++r) {
        starts_[r] = size_;
        size_ += sizes_[r];
    }
}

void LiveRows::replaceRun(std::size_t r, Run& made, bool own) {
    const auto at = [r](auto& v) { return v.begin() + static_cast<std::ptrdiff_t>(r); };
    if (made.empty()) {
        runs_.erase(at(runs_));
        firsts_.erase(at(firsts_));
        lasts_.erase(at(lasts_));
        sizes_.erase(at(sizes_));
        return;
    }
    std::vector<std::shared_ptr<Run>> split;
    if (made.size() <= 2 * kRun) {
        if (own) {
            runs_[r]->swap(made); // `made` keeps the old room for the next run
            split.push_back(std::move(runs_[r]));
        } else {
            split.push_back(std::make_shared<Run>(std::move(made)));
            made = Run{};
        }
    } else {
        for (std::size_t i = 0; i < made.size(); i += kRun) {
            const std::size_t end = std::min(made.size(), i + kRun);
            split.push_back(std::make_shared<Run>(
                std::make_move_iterator(made.begin() + static_cast<std::ptrdiff_t>(i)),
                std::make_move_iterator(made.begin() + static_cast<std::ptrdiff_t>(end))));
        }
    }
    std::vector<SortKey> firsts;
    std::vector<SortKey> lasts;
    std::vector<std::size_t> sizes;
    for (const std::shared_ptr<Run>& run : split) {
        firsts.push_back(run->front().key);
        lasts.push_back(run->back().key);
        sizes.push_back(run->size());
    }
    runs_[r] = std::move(split.front());
    firsts_[r] = firsts.front();
    lasts_[r] = lasts.front();
    sizes_[r] = sizes.front();
    runs_.insert(at(runs_) + 1, std::make_move_iterator(split.begin() + 1),
                 std::make_move_iterator(split.end()));
    firsts_.insert(at(firsts_) + 1, firsts.begin() + 1, firsts.end());
    lasts_.insert(at(lasts_) + 1, lasts.begin() + 1, lasts.end());
    sizes_.insert(at(sizes_) + 1, sizes.begin() + 1, sizes.end());
}

void LiveRows::changedRun(std::size_t r) {
    const Run& run = *runs_[r];
    if (run.empty()) {
        Run none;
        replaceRun(r, none, false);
        return;
    }
    firsts_[r] = run.front().key;
    lasts_[r] = run.back().key;
    sizes_[r] = run.size();
}

const AttendanceRow& LiveRows::operator[](std::size_t i) const {
    const auto after = std::upper_bound(starts_.begin(), starts_.end(), i);
    const auto r = static_cast<std::size_t>(after - starts_.begin()) - 1;
    return *(*runs_[r])[i - starts_[r]].row;
}

bool LiveRows::visit(const std::function<bool(const AttendanceRow&)>& each) const {
    for (const std::shared_ptr<Run>& run : runs_) {
        for (const Entry& entry : *run) {
            if (!each(*entry.row)) {
                return false;
            }
        }
    }
    return true;
}

const std::vector<AttendanceRow>& LiveRows::rows() const {
    std::call_once(made_, [this] { made_rows_ = copy(); });
    return made_rows_;
}

std::vector<AttendanceRow> LiveRows::copy() const {
    std::vector<AttendanceRow> rows;
    rows.reserve(size_);
    for (const std::shared_ptr<Run>& run : runs_) {
        for (const Entry& entry : *run) {
            rows.push_back(*entry.row);
        }
    }
    return rows;
}

LiveSession::LiveSession(LiveRequest request)
    : request_(std::move(request)), client_(request_.source),
      table_(std::make_unique<AttendanceTable>()),
      wall_times_(std::make_unique<WallTimes>()), list_(std::make_shared<LiveRows>()) {
    if (!request_.now) {
        request_.now = [] { return std::chrono::floor<std::chrono::milliseconds>(
                                std::chrono::system_clock::now()); };
    }
    request_.window_hours = std::max(request_.window_hours, 1);
}

LiveSession::~LiveSession() = default;

AttendanceFilter LiveSession::filter() const {
    AttendanceFilter filter;
    filter.clock_types = request_.clock_types;
    filter.zone = request_.zone;
    return filter;
}

std::vector<AttendanceRow> LiveSession::listAlive(Moment start, const std::string& cutoff) const {
    std::vector<AttendanceRow> rows = selectRows(
        *table_, filter(), request_.by_group ? AttendanceOrder::ByGroup : AttendanceOrder::ByZone);
    std::erase_if(rows, [&](const AttendanceRow& row) { return !inWindow(row, start, cutoff); });
    return rows;
}

std::optional<std::int64_t> LiveSession::instantOf(const AttendanceRow& row) const {
    const std::optional<std::int64_t> wall = wallSeconds(row.date_time);
    if (!wall) {
        return std::nullopt;
    }
    const auto [earliest, latest] = wall_times_->moments(*wall);
    if (earliest == latest) {
        return earliest;
    }
    const auto it = repeated_.find(rowKey(row.userid, row.zone));
    if (it != repeated_.end() && it->second.first == row.date_time) {
        return secondsOf(it->second.second);
    }
    return earliest;
}

bool LiveSession::inWindow(const AttendanceRow& row, Moment start,
                           const std::string& cutoff) const {
    if (!wall_times_->repeated(start)) {
        // Outside a repeated hour the window's start and each date-time after or before it are
        // in the same order as their moments.
        return row.date_time > cutoff;
    }
    const std::optional<std::int64_t> instant = instantOf(row);
    return instant ? *instant > secondsOf(start) : row.date_time > cutoff;
}

void LiveSession::noteRepeated(std::string_view userid, std::string_view zone,
                               std::string_view date_time, Moment local_wall, Moment when) {
    const auto [earliest, latest] = wall_times_->moments(secondsOf(local_wall));
    if (earliest == latest) {
        return;
    }
    const AttendanceRow* row = table_->find(userid, zone);
    if (row == nullptr || row->date_time != date_time) {
        return; // the row kept a later date-time
    }
    const auto [it, first] = repeated_.try_emplace(rowKey(userid, zone), row->date_time, when);
    if (!first) {
        if (it->second.first == row->date_time) {
            it->second.second = std::max(it->second.second, when);
        } else {
            it->second = {row->date_time, when};
        }
    }
}

bool ListedRowLess::operator()(const AttendanceRow& a, const AttendanceRow& b) const {
    using R = AttendanceRow;
    static constexpr std::array<const std::string R::*, 4> kByGroup{&R::group, &R::zone, &R::event,
                                                                    &R::name};
    static constexpr std::array<const std::string R::*, 3> kByZone{&R::zone, &R::event, &R::name};
    auto less = [&](const auto& fields) {
        for (const auto field : fields) {
            if (a.*field == b.*field) {
                continue; // the same text compares equal
            }
            const std::optional<int> quick = compareLowerAscii(a.*field, b.*field);
            if (const int c = quick ? *quick : compareListText(a.*field, b.*field)) {
                return c < 0;
            }
        }
        return false;
    };
    return by_group_ ? less(kByGroup) : less(kByZone);
}

std::optional<LiveSession::SortKey> LiveSession::sortKey(const AttendanceRow& row) const {
    SortKey key{};
    const auto fields = sortFields(request_.by_group);
    for (std::size_t f = 0; f < fields.size(); ++f) {
        const auto it = ranks_[f].find(std::string_view(row.*fields[f]));
        if (it == ranks_[f].end()) {
            return std::nullopt;
        }
        key.ranks[f] = it->second;
    }
    return key;
}

void LiveSession::rankTexts() {
    const auto fields = sortFields(request_.by_group);
    for (std::size_t f = 0; f < fields.size(); ++f) {
        std::unordered_set<std::string_view> seen;
        std::vector<std::string_view> texts;
        for (const AttendanceRow& row : table_->rows()) {
            if (seen.insert(row.*fields[f]).second) {
                texts.emplace_back(row.*fields[f]);
            }
        }
        std::sort(texts.begin(), texts.end(),
                  [](std::string_view a, std::string_view b) { return compareListText(a, b) < 0; });
        ranks_[f].clear();
        std::uint32_t rank = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i > 0 && compareListText(texts[i - 1], texts[i]) != 0) {
                ++rank;
            }
            ranks_[f].emplace(std::string(texts[i]), rank);
        }
    }
}

void LiveSession::listWhole(Moment start, const std::string& cutoff) {
    std::vector<AttendanceRow> rows = listAlive(start, cutoff);
    std::vector<SortKey> keys;
    for (int attempt = 0; attempt < 2 && keys.size() < rows.size(); ++attempt) {
        if (attempt > 0) {
            rankTexts(); // a text met for the first time: every text is ranked anew
        }
        keys.clear();
        keys.reserve(rows.size());
        for (const AttendanceRow& row : rows) {
            const std::optional<SortKey> key = sortKey(row);
            if (!key) {
                break;
            }
            keys.push_back(*key);
        }
    }
    auto list = std::make_shared<LiveRows>();
    for (std::size_t i = 0; i < rows.size(); i += LiveRows::kRun) {
        auto run = std::make_shared<LiveRows::Run>();
        const std::size_t end = std::min(rows.size(), i + LiveRows::kRun);
        run->reserve(end - i);
        for (std::size_t j = i; j < end; ++j) {
            run->push_back({keys[j], std::make_shared<const AttendanceRow>(std::move(rows[j]))});
        }
        list->runs_.push_back(std::move(run));
    }
    list->describe();
    list_ = std::move(list);
}

bool LiveSession::mergeList(const std::vector<const AttendanceRow*>& unlisted,
                            std::vector<std::pair<std::size_t, AttendanceRow>>& listed) {
    using Run = LiveRows::Run;
    using Entry = LiveRows::Entry;
    // The place of every row in the list order, by the ranks of its texts.
    std::vector<SortKey> unlisted_keys;
    unlisted_keys.reserve(unlisted.size());
    for (const AttendanceRow* row : unlisted) {
        const std::optional<SortKey> key = sortKey(*row);
        if (!key) {
            return false;
        }
        unlisted_keys.push_back(*key);
    }
    struct Coming {
        SortKey key;
        std::size_t position; // in the table
        AttendanceRow row;
    };
    std::vector<Coming> coming;
    coming.reserve(listed.size());
    for (auto& [position, row] : listed) {
        const std::optional<SortKey> key = sortKey(row);
        if (!key) {
            return false;
        }
        coming.push_back(Coming{*key, position, std::move(row)});
    }

    // The new list shares the runs of the old one (takes them when no answer shares it).
    auto next = std::make_shared<LiveRows>();
    if (list_.use_count() == 1) {
        next->runs_ = std::move(list_->runs_);
        next->firsts_ = std::move(list_->firsts_);
        next->lasts_ = std::move(list_->lasts_);
        next->sizes_ = std::move(list_->sizes_);
    } else {
        next->runs_ = list_->runs_;
        next->firsts_ = list_->firsts_;
        next->lasts_ = list_->lasts_;
        next->sizes_ = list_->sizes_;
    }
    std::vector<std::shared_ptr<Run>>& runs = next->runs_;
    if (runs.empty()) {
        runs.push_back(std::make_shared<Run>());
        next->firsts_.emplace_back();
        next->lasts_.emplace_back();
        next->sizes_.push_back(0);
    }
    // What changes in each run, found in the list as it was (the first and last key of each run
    // kept beside the runs). A row that goes is the one of its user and zone among the rows
    // equal to it in the list order, which may span runs.
    // (Read before any run changes.)
    const std::vector<SortKey>& firsts = next->firsts_;
    const auto lessKey = [](const Entry& entry, const SortKey& key) { return entry.key < key; };
    const std::vector<SortKey>& lasts = next->lasts_;
    std::vector<std::pair<std::size_t, std::size_t>> going; // (run, place in it)
    for (std::size_t u = 0; u < unlisted.size() && !firsts.empty(); ++u) {
        const SortKey& key = unlisted_keys[u];
        const AttendanceRow& row = *unlisted[u];
        auto r = static_cast<std::size_t>(std::lower_bound(lasts.begin(), lasts.end(), key) -
                                          lasts.begin());
        bool found = false;
        for (; !found && r < runs.size() && !(key < firsts[r]); ++r) {
            const Run& run = *runs[r];
            for (auto it = std::lower_bound(run.begin(), run.end(), key, lessKey);
                 it != run.end() && it->key == key; ++it) {
                if (it->row->userid == row.userid && it->row->zone == row.zone) {
                    going.emplace_back(r, static_cast<std::size_t>(it - run.begin()));
                    found = true;
                    break;
                }
            }
        }
    }
    std::sort(going.begin(), going.end());
    going.erase(std::unique(going.begin(), going.end()), going.end());
    // A row that comes goes after the rows not greater than it: into the last run whose first
    // row is not greater (the first run when none is); equal ones that come in the order they
    // were first recorded, as selectRows orders them.
    std::vector<std::pair<std::size_t, std::size_t>> arriving; // (run, in `coming`)
    for (std::size_t c = 0; c < coming.size(); ++c) {
        const auto after = std::upper_bound(firsts.begin(), firsts.end(), coming[c].key);
        arriving.emplace_back(
            after == firsts.begin() ? 0 : static_cast<std::size_t>(after - firsts.begin()) - 1, c);
    }
    std::sort(arriving.begin(), arriving.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        const Coming& x = coming[a.second];
        const Coming& y = coming[b.second];
        return x.key != y.key ? x.key < y.key : x.position < y.position;
    });

    // Each run that changes made anew, from the last so that the places of those before hold;
    // in its own room when no other list shares it.
    auto gone_end = going.rbegin();
    auto come_end = arriving.rbegin();
    Run made;
    while (gone_end != going.rend() || come_end != arriving.rend()) {
        const std::size_t r =
            std::max(gone_end != going.rend() ? gone_end->first : 0,
                     come_end != arriving.rend() ? come_end->first : 0);
        auto gone_begin = gone_end;
        while (gone_begin != going.rend() && gone_begin->first == r) {
            ++gone_begin;
        }
        auto come_begin = come_end;
        while (come_begin != arriving.rend() && come_begin->first == r) {
            ++come_begin;
        }
        // The changes of run r, in the order of their places.
        auto g = gone_begin.base();
        const auto g_end = gone_end.base();
        auto c = come_begin.base();
        const auto c_end = come_end.base();
        gone_end = gone_begin;
        come_end = come_begin;

        Run& run = *runs[r];
        if (runs[r].use_count() == 1 &&
            run.size() + static_cast<std::size_t>(c_end - c) <= 2 * LiveRows::kRun) {
            // No other list shares the run: changed where it stands. A row that comes goes
            // after the rows not greater than it, those that came before it included.
            for (auto gone = g_end; gone != g;) {
                --gone;
                run.erase(run.begin() + static_cast<std::ptrdiff_t>(gone->second));
            }
            for (; c != c_end; ++c) {
                Coming& row = coming[c->second];
                const auto place = std::upper_bound(
                    run.begin(), run.end(), row.key,
                    [](const SortKey& key, const Entry& entry) { return key < entry.key; });
                run.insert(place,
                           {row.key, std::make_shared<const AttendanceRow>(std::move(row.row))});
            }
            next->changedRun(r);
            continue;
        }
        const bool own = runs[r].use_count() == 1; // no other list shares it: its rows move
        made.clear();
        made.reserve(run.size() + static_cast<std::size_t>(c_end - c));
        auto come = [&] {
            Coming& row = coming[c->second];
            made.push_back({row.key, std::make_shared<const AttendanceRow>(std::move(row.row))});
            ++c;
        };
        for (std::size_t i = 0; i < run.size(); ++i) {
            while (c != c_end && coming[c->second].key < run[i].key) {
                come();
            }
            if (g != g_end && g->second == i) {
                ++g;
                continue;
            }
            made.push_back(own ? std::move(run[i]) : run[i]);
        }
        while (c != c_end) {
            come();
        }
        next->replaceRun(r, made, own);
    }
    next->count();
    list_ = std::move(next);
    return true;
}

bool LiveSession::indexWindow(Moment start) {
    const std::int64_t limit = secondsOf(start);
    const std::vector<AttendanceRow>& rows = table_->rows();
    std::vector<Due> due;
    due.reserve(rows.size());
    stamps_.assign(rows.size(), 0);
    out_of_window_ = 0;
    bool whole = true;
    for (std::size_t i = 0; whole && i < rows.size(); ++i) {
        const std::optional<std::int64_t> stamp = instantOf(rows[i]);
        if (!stamp) {
            whole = false;
            continue;
        }
        stamps_[i] = *stamp;
        if (*stamp <= limit) {
            ++out_of_window_;
        } else {
            due.push_back(Due{*stamp, static_cast<std::uint32_t>(i)});
        }
    }
    if (!whole) {
        due.clear();
    }
    due_ = decltype(due_)(std::greater<>{}, std::move(due));
    return whole;
}

std::size_t LiveSession::devicePosition(const std::string& device_id) const {
    const auto it = device_position_.find(device_id);
    return it == device_position_.end() ? device_ids_.size() : it->second;
}

std::unique_ptr<PunchSource> LiveSession::sessionClient() const {
    if (!client_ || !source_ || !client_->hasSession()) {
        return nullptr;
    }
    return client_->withSameSession();
}

std::vector<AttendanceRow> LiveSession::people(const AttendanceFilter& filter,
                                               AttendanceOrder order) const {
    if (!read_once_) {
        return selectPeople(*table_, filter, order);
    }
    return selectPeople(*table_, filter, order, [this](const AttendanceRow& row) {
        return inWindow(row, start_, cutoff_);
    });
}

std::vector<DeviceActivity> LiveSession::devices() const {
    std::vector<DeviceActivity> all;
    if (!source_) {
        return all;
    }
    for (const PunchDevice* device : source_->taking_part) {
        DeviceActivity activity{device->id, device->name, std::nullopt, stale_, {}};
        if (const std::size_t position = devicePosition(device->id);
            position < last_punch_.size()) {
            activity.last_punch = last_punch_[position];
        }
        if (stale_) {
            activity.failure = stale_reason_;
        }
        all.push_back(std::move(activity));
    }
    return all;
}

std::vector<AttendanceRow> LiveSession::peopleInside(AttendanceOrder order) const {
    if (!read_once_) {
        return quillmere::peopleInside(*table_, request_.zone, order);
    }
    return quillmere::peopleInside(*table_, request_.zone, order, [this](const AttendanceRow& row) {
        return inWindow(row, start_, cutoff_);
    });
}

bool LiveSession::markEvent(Mark& mark, std::int32_t id, Moment when) {
    if (mark.held) {
        if (when < mark.newest) {
            return false;
        }
        if (when == mark.newest) {
            if (std::find(mark.ids.begin(), mark.ids.end(), id) != mark.ids.end()) {
                return false;
            }
            mark.ids.push_back(id);
            return true;
        }
    }
    mark.held = true;
    mark.newest = when;
    mark.ids.assign(1, id);
    return true;
}

LiveSession::Mark* LiveSession::Marks::find(const Positions& positions, std::string_view device_id,
                                            bool add) {
    if (const auto it = positions.find(device_id); it != positions.end()) {
        return &listed[it->second];
    }
    if (const auto it = others.find(device_id); it != others.end()) {
        return &it->second;
    }
    return add ? &others.try_emplace(std::string(device_id)).first->second : nullptr;
}

bool LiveSession::Marks::empty() const {
    return others.empty() &&
           std::none_of(listed.begin(), listed.end(), [](const Mark& mark) { return mark.held; });
}

bool LiveSession::watched(std::string_view device_id) const {
    return std::find(request_.watched_devices.begin(), request_.watched_devices.end(),
                     device_id) != request_.watched_devices.end();
}

DeviceWindowRead LiveSession::readFirstWindow(const std::string& from, Moment start, Moment at,
                                              const std::stop_token& stop,
                                              const EventWindowOptions& options, Marks& marks,
                                              std::size_t& punches, std::vector<LateUpload>& late,
                                              std::vector<ReadPunch>& watched_punches) {
    // What one device's window gave, handed from its reader to the feed.
    struct Job {
        DeviceWindowRead read;
        Mark mark;
        std::vector<LateUpload> late;
        std::vector<ReadPunch> watched;
        std::exception_ptr error;
        bool done = false;
    };
    const std::size_t devices = device_ids_.size();
    const auto connections = std::min<std::size_t>(
        devices,
        static_cast<std::size_t>(std::clamp(request_.settings.connections, 1, kMaxReportConnections)));
    std::vector<std::unique_ptr<PunchSource>> clients;
    for (std::size_t n = 0; n < connections; ++n) {
        clients.push_back(client_->withSameSession());
    }
    SearchConnections searches(std::move(clients));
    const std::size_t workers = std::min(readerThreads(connections), devices);
    // Devices read beyond the last one fed, so that a slow device holds up no reader and only the
    // punches of the devices in between are held.
    const std::size_t ahead = workers + connections;
    std::vector<Job> jobs(devices);
    std::mutex mutex;
    std::condition_variable_any changed;
    std::size_t next = 0;
    std::size_t fed = 0;
    std::stop_source stopping;
    const std::stop_callback forward(stop, [&] { stopping.request_stop(); });

    auto work = [&] {
        const std::stop_token own_stop = stopping.get_token();
        PunchPage page; // this reader's, its room reused from device to device
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                const bool go = changed.wait(
                    lock, own_stop, [&] { return next >= devices || next < fed + ahead; });
                if (!go || next >= devices) {
                    return;
                }
                i = next++;
            }
            Job job;
            try {
                EventWindowOptions own = options;
                own.batch = true;
                own.page = &page;
                own.accept = [&](const PunchRecord& event, Moment when) {
                    if (when <= start) {
                        return false;
                    }
                    if (when > at) {
                        return true; // ahead of this computer's clock: never a mark
                    }
                    if (!markEvent(job.mark, event.id, when)) {
                        return false;
                    }
                    if (auto found = lateUpload(event, when, request_.late_after)) {
                        job.late.push_back(std::move(*found));
                    }
                    if (watched(event.device_id)) {
                        appendPunch(event, job.watched);
                    }
                    return true;
                };
                job.read = readEventWindow(searches, {device_ids_[i]},
                                           request_.settings.event_types, from, "", own_stop, own);
            } catch (...) {
                job.error = std::current_exception();
            }
            job.done = true;
            {
                const std::lock_guard lock(mutex);
                jobs[i] = std::move(job);
            }
            changed.notify_all();
        }
    };
    std::vector<std::jthread> threads;
    // The readers stop and are joined before what they share goes, however the read ends.
    struct Finish {
        std::stop_source& stopping;
        std::condition_variable_any& changed;
        std::vector<std::jthread>& threads;
        ~Finish() {
            stopping.request_stop();
            changed.notify_all();
            threads.clear();
        }
    } finish{stopping, changed, threads};
    threads.reserve(workers);
    for (std::size_t n = 0; n < workers; ++n) {
        threads.emplace_back(work);
    }

    DeviceWindowRead read;
    for (std::size_t i = 0; i < devices; ++i) {
        Job job;
        {
            std::unique_lock lock(mutex);
            if (!changed.wait(lock, stop, [&] { return jobs[i].done; })) {
                read.cancelled = true;
                return read;
            }
            job = std::move(jobs[i]);
        }
        if (job.error) {
            std::rethrow_exception(job.error);
        }
        read.searches += job.read.searches;
        read.events += job.read.events;
        read.skipped += job.read.skipped;
        if (job.read.cancelled) {
            read.cancelled = true;
            return read;
        }
        punches += job.read.batch.size();
        feedPunches(*table_, *keys_, job.read.batch);
        std::move(job.late.begin(), job.late.end(), std::back_inserter(late));
        std::move(job.watched.begin(), job.watched.end(), std::back_inserter(watched_punches));
        for (std::size_t p = 0; p < job.read.batch.size(); ++p) {
            const PunchBatch::Punch punch = job.read.batch[p];
            const auto [earliest, latest] = wall_times_->moments(secondsOf(punch.local_wall));
            if (earliest == latest) {
                continue; // the common case: a wall time that is not repeated
            }
            if (const KeyMapping* mapping = keys_->lookup(punch.device_id, punch.tna_key)) {
                char date_time[40];
                const std::size_t length =
                    writeLocalDateTime(utcParts(punch.local_wall), date_time);
                noteRepeated(punch.userid, mapping->zone, std::string_view(date_time, length),
                             punch.local_wall, punch.when);
            }
        }
        if (job.mark.held) {
            marks.listed[i] = std::move(job.mark);
        }
        {
            const std::lock_guard lock(mutex);
            fed = i + 1;
        }
        changed.notify_all();
    }
    return read;
}

void LiveSession::Notes::add(const std::string& device_id, Moment when) {
    const auto it = devices.find(device_id);
    if (it != devices.end()) {
        it->second = std::min(it->second, when);
    } else if (devices.size() < kMaxNotes) {
        devices.emplace(device_id, when);
    } else {
        all = all ? std::min(*all, when) : when;
    }
}

void LiveSession::noteEvent(std::string_view device_id, Moment when) {
    const std::lock_guard lock(notes_mutex_);
    notes_.add(std::string(device_id), when);
}

LiveSession::Notes LiveSession::takeNotes() {
    const std::lock_guard lock(notes_mutex_);
    return std::exchange(notes_, Notes{});
}

void LiveSession::giveBackNotes(const Notes& notes) {
    const std::lock_guard lock(notes_mutex_);
    for (const auto& [device, when] : notes.devices) {
        notes_.add(device, when);
    }
    if (notes.all) {
        notes_.all = notes_.all ? std::min(*notes_.all, *notes.all) : *notes.all;
    }
}

void LiveSession::lowerMarks(Marks& marks, const Notes& notes, Moment from, Moment at) const {
    // From the event's moment on, with no event read there yet: the late event and any other
    // at that moment are read, and those after it again.
    const auto lower = [&](Mark& mark, Moment when) {
        if (mark.held && when > from && when <= at && when < mark.newest) {
            mark.newest = when;
            mark.ids.clear();
        }
    };
    for (const auto& [device, when] : notes.devices) {
        if (Mark* mark = marks.find(device_position_, device, false)) {
            lower(*mark, when);
        }
    }
    if (notes.all) {
        for (Mark& mark : marks.listed) {
            lower(mark, *notes.all);
        }
        for (auto& [device, mark] : marks.others) {
            lower(mark, *notes.all);
        }
    }
}

void LiveSession::open(const std::stop_token& stop) {
    auto source = std::make_unique<ReportSource>();
    if (!openReportSource(*client_, request_.settings, *source, stop)) {
        throw Error(ErrorKind::cancelled, "Cancelled");
    }
    device_ids_.clear();
    device_position_.clear();
    for (const PunchDevice* device : source->taking_part) {
        device_position_.emplace(device->id, device_ids_.size());
        device_ids_.push_back(device->id);
    }
    last_punch_.assign(device_ids_.size(), std::nullopt);
    keys_ = std::make_unique<TnaKeyMap>(request_.settings);
    source_ = std::move(source);
}

LiveRefresh LiveSession::refresh(const std::stop_token& stop) {
    using std::chrono::milliseconds;
    LiveRefresh answer;
    answer.at = request_.now();
    const Moment from = answer.at - std::chrono::hours(request_.window_hours);
    answer.from = formatUtc(from);
    // What the stream noted since the last refresh; given back when this one fails.
    Notes notes = takeNotes();
    try {
        if (!client_) {
            throw Error(ErrorKind::internal, "The live session has no source of punches");
        }
        const std::chrono::milliseconds allowed =
            request_.deadline.value_or(request_.settings.deadline);
        const DeadlineScope deadline_scope(*client_, PunchSource::DeadlineClock::now() + allowed,
                                           reportDeadlineMessage(allowed));
        if (!source_) {
            open(stop);
            answer.requests += 2; // login and device list
        }

        // Read on from the oldest mark, never from before the window: the events at a mark are
        // asked for again (more may have come at that moment) and those already read dropped.
        // A device that uploaded an event late is read again from that event.
        Marks& marks = next_marks_;
        marks.listed = marks_.listed;
        marks.listed.resize(device_ids_.size());
        marks.others = marks_.others;
        lowerMarks(marks, notes, from, answer.at);
        std::string search_from = answer.from;
        if (read_once_ && !marks.empty()) {
            Moment oldest = Moment::max();
            marks.forEach([&](const Mark& mark) { oldest = std::min(oldest, mark.newest); });
            if (oldest > from) {
                search_from = formatUtc(oldest - milliseconds(1));
            }
        }
        EventWindowOptions options;
        options.max_pages = request_.settings.max_pages;
        const std::size_t devices = device_ids_.size();
        options.error = [devices](std::string_view detail) {
            return "Error getEvents: the live search of " + std::to_string(devices) +
                   (devices == 1 ? " device: " : " devices: ") + std::string(detail);
        };
        const Moment at = answer.at;
        std::vector<LateUpload> late;
        auto accept = [from, at, &late, this](Marks& into, const PunchRecord& event, Moment when) {
            if (when <= from) {
                return false; // before the window, as a report run over it reads
            }
            if (when > at) {
                // Ahead of this computer's clock (a device or server clock that is wrong): never
                // a mark, or it would hide what comes later. Read again by every refresh, which
                // records it again without changing the table.
                return true;
            }
            if (!markEvent(*into.find(device_position_, event.device_id, true), event.id, when)) {
                return false;
            }
            if (auto found = lateUpload(event, when, request_.late_after)) {
                late.push_back(std::move(*found));
            }
            return true;
        };
        DeviceWindowRead read;
        // With one connection the first read is one search for all devices, as the later ones.
        const bool first_read = !read_once_ && devices > 1 && request_.settings.connections > 1;
        std::size_t fed_punches = 0; // fed by the first read
        if (first_read) {
            read = readFirstWindow(search_from, from, at, stop, options, marks, fed_punches, late,
                                   answer.punches);
        } else if (devices > 0) {
            options.accept = [&](const PunchRecord& event, Moment when) {
                return accept(marks, event, when);
            };
            read = readEventWindow(*client_, device_ids_, request_.settings.event_types,
                                   search_from, "", stop, options);
        }
        if (read.cancelled || stop.stop_requested()) {
            throw Error(ErrorKind::cancelled, "Cancelled");
        }
        answer.event_searches = read.searches;
        answer.requests += read.searches;
        answer.events_read = read.punches.size() + fed_punches;
        answer.skipped = read.skipped;

        // The read succeeded: from here on nothing fails but a lack of memory.
        // The newest punch of each device: a mark that holds the ids read at its moment. Kept
        // once the refresh has succeeded.
        std::vector<std::pair<std::size_t, Moment>> punched; // (device place, newest punch)
        for (std::size_t d = 0; d < device_ids_.size(); ++d) {
            const Mark& mark = marks.listed[d];
            if (mark.held && !mark.ids.empty()) {
                punched.emplace_back(d, mark.newest);
            }
        }
        for (const ReadPunch& punch : read.punches) {
            if (watched(punch.device_id)) {
                answer.punches.push_back(punch);
            }
        }
        // Everything up to the newest moment read is known of every device: a device that sent
        // nothing newer is marked there too, so that it does not hold the next search back.
        Moment newest = from;
        marks.forEach([&](const Mark& mark) { newest = std::max(newest, mark.newest); });
        for (Mark& mark : marks.listed) {
            if (!mark.held || mark.newest < newest) {
                mark.held = true;
                mark.newest = newest;
                mark.ids.clear();
            }
        }
        // Recorded in device-list order, as a report run records them, so that of two punches
        // at the same second the same one wins.
        {
            std::vector<std::pair<std::size_t, std::size_t>> order; // (device position, index)
            order.reserve(read.punches.size());
            for (std::size_t i = 0; i < read.punches.size(); ++i) {
                order.emplace_back(devicePosition(read.punches[i].device_id), i);
            }
            if (!std::is_sorted(order.begin(), order.end())) {
                std::sort(order.begin(), order.end());
                std::vector<ReadPunch> sorted;
                sorted.reserve(read.punches.size());
                for (const auto& [position, i] : order) {
                    sorted.push_back(std::move(read.punches[i]));
                }
                read.punches = std::move(sorted);
            }
        }

        // A punch at the window's start or before it is not in the window (a report run asks
        // for the events strictly after it); the table's date-times are local and whole seconds.
        // Rows at or before the cutoff stay in the table until they are many, but are not listed.
        // A row is out of the window when the moment of its punch is not after the window's
        // start (in the hour the autumn change repeats, a later moment may have an earlier
        // local date-time).
        const Moment start = std::chrono::floor<std::chrono::seconds>(from);
        const std::string cutoff = formatDateTime(kDateTimeFormat, localParts(start));
        // With the rows indexed by when they leave the window, only the rows fed and those whose
        // time came are looked at; else (the first read, a window that went back as the
        // computer's clock did) every row is.
        bool follow = indexed_ && read_once_ && !first_read && start >= start_;
        indexed_ = false; // until the index is whole again
        const std::size_t rows_before = table_->size();
        // The rows there before that punches were fed to, by their place in the table, each with
        // the row as it was when it was in the window; the rows from `fresh` on are new.
        std::vector<std::pair<std::uint32_t, std::optional<AttendanceRow>>> before;
        std::vector<bool> met(rows_before);
        const std::size_t fresh = first_read ? 0 : rows_before;
        // Each punch's mapping, looked up once (nullptr: not recorded).
        std::vector<const KeyMapping*> mappings(read.punches.size());
        for (std::size_t i = 0; i < read.punches.size(); ++i) {
            const ReadPunch& punch = read.punches[i];
            try {
                const KeyMapping* mapping = keys_->lookup(punch.device_id, punch.tna_key);
                if (mapping == nullptr) {
                    continue; // a key without a clock type: not recorded
                }
                mappings[i] = mapping;
                if (const AttendanceRow* row = table_->find(punch.userid, mapping->zone)) {
                    const auto position = static_cast<std::uint32_t>(row - table_->rows().data());
                    if (position < rows_before && !met[position]) {
                        met[position] = true;
                        before.emplace_back(position, std::nullopt);
                        if (read_once_ && inWindow(*row, start_, cutoff_)) {
                            before.back().second = *row;
                        }
                    }
                }
                table_->insertOrUpdate(punch.userid, punch.name, punch.group, punch.date_time,
                                       mapping->zone, mapping->clock_type);
            } catch (const std::exception&) {
                // An error while handling one punch drops that punch only.
            }
        }
        // In the table's order, as a scan of the table meets them.
        std::sort(before.begin(), before.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < read.punches.size(); ++i) {
            const ReadPunch& punch = read.punches[i];
            if (mappings[i] != nullptr) {
                if (const std::optional<std::int64_t> wall = wallSeconds(punch.date_time)) {
                    noteRepeated(punch.userid, mappings[i]->zone, punch.date_time,
                                 Moment(std::chrono::seconds(*wall)), punch.when);
                }
            }
        }
        const std::int64_t start_stamp = secondsOf(start);
        if (follow) {
            // A row that got a later punch leaves the window at its new time; the entry of its
            // old time is passed over.
            const std::vector<AttendanceRow>& rows = table_->rows();
            const std::int64_t last_start = secondsOf(start_);
            for (const auto& [position, was] : before) {
                const std::optional<std::int64_t> stamp = instantOf(rows[position]);
                if (stamp != stamps_[position]) {
                    follow = stamp.has_value() && follow;
                    out_of_window_ -= stamps_[position] <= last_start ? 1U : 0U;
                    stamps_[position] = stamp.value_or(0);
                    if (stamp) {
                        due_.push(Due{*stamp, position});
                    }
                }
            }
            stamps_.resize(rows.size());
            for (std::size_t position = rows_before; position < rows.size(); ++position) {
                const std::optional<std::int64_t> stamp = instantOf(rows[position]);
                follow = stamp.has_value() && follow;
                stamps_[position] = stamp.value_or(0);
                if (stamp) {
                    due_.push(Due{*stamp, static_cast<std::uint32_t>(position)});
                }
            }
        }

        const AttendanceFilter selected = filter();
        const ListedRowLess less(request_.by_group ? AttendanceOrder::ByGroup : AttendanceOrder::ByZone);
        std::vector<AttendanceRow> dropped; // listed before, out of the window now
        std::size_t out_of_window = 0;
        if (follow) {
            const std::vector<AttendanceRow>& rows = table_->rows();
            std::vector<std::uint32_t> leaving;
            const std::int64_t last_start = secondsOf(start_);
            while (!due_.empty() && due_.top().stamp <= start_stamp) {
                const Due due = due_.top();
                due_.pop();
                if (stamps_[due.row] != due.stamp) {
                    continue; // a later punch since: due at its own time
                }
                ++out_of_window_;
                if (due.stamp > last_start) {
                    leaving.push_back(due.row);
                }
            }
            // In the table's order, as a scan of the table meets them.
            std::sort(leaving.begin(), leaving.end());
            for (const std::uint32_t position : leaving) {
                dropped.push_back(rows[position]);
            }
            out_of_window = out_of_window_;
        } else {
            for (const AttendanceRow& row : table_->rows()) {
                if (!inWindow(row, start, cutoff)) {
                    ++out_of_window;
                    if (read_once_ && inWindow(row, start_, cutoff_)) {
                        dropped.push_back(row);
                    }
                }
            }
        }
        answer.dropped = dropped.size();
        // Rows that changed: their old listing goes, their new one comes.
        std::vector<const AttendanceRow*> unlisted; // rows of `before` and `dropped`
        std::vector<std::pair<std::size_t, AttendanceRow>> listed_now; // (table position, row)
        const std::optional<AttendanceRow> none;
        const std::size_t table_size = table_->size();
        for (std::size_t b = 0; b < before.size() + (table_size - fresh); ++b) {
            const std::size_t position =
                b < before.size() ? before[b].first : fresh + (b - before.size());
            const std::optional<AttendanceRow>& was = b < before.size() ? before[b].second : none;
            const AttendanceRow* row = &table_->rows()[position];
            const bool alive = inWindow(*row, start, cutoff);
            if (alive && was && *was == *row) {
                continue; // an older punch: nothing changed
            }
            if (was && selected.accepts(*was)) {
                unlisted.push_back(&*was);
            }
            if (!alive) {
                continue; // its punch was older than the window
            }
            if (selected.accepts(*row)) {
                listed_now.emplace_back(position, *row);
            }
            if (!was || was->event != row->event) {
                if (row->event == "out") {
                    if (was && zoneWithin(row->zone, selected.zone)) {
                        answer.left.push_back(*row);
                    }
                } else if (selected.accepts(*row)) {
                    answer.arrived.push_back(*row);
                }
            }
        }
        for (const AttendanceRow& row : dropped) {
            if (zoneWithin(row.zone, selected.zone)) {
                answer.left.push_back(row);
            }
            if (selected.accepts(row)) {
                unlisted.push_back(&row);
            }
        }
        std::stable_sort(answer.arrived.begin(), answer.arrived.end(), less);
        std::stable_sort(answer.left.begin(), answer.left.end(), less);

        if (!unlisted.empty() || !listed_now.empty()) {
            if (unlisted.size() + listed_now.size() > list_->size() / 4 ||
                !mergeList(unlisted, listed_now)) {
                listWhole(start, cutoff);
            }
        }
        // Rows out of the window are let go once they are half the table.
        const bool compact = out_of_window * 2 > table_->size();
        if (compact) {
            auto kept = std::make_unique<AttendanceTable>();
            for (const AttendanceRow& row : table_->rows()) {
                if (inWindow(row, start, cutoff)) {
                    kept->insertOrUpdate(row.userid, row.name, row.group, row.date_time, row.zone,
                                         row.event);
                }
            }
            table_ = std::move(kept);
        }
        if (compact) {
            std::erase_if(repeated_, [&](const auto& entry) {
                const std::size_t cut = entry.first.find('\n');
                const AttendanceRow* row =
                    table_->find(std::string_view(entry.first).substr(0, cut),
                                 std::string_view(entry.first).substr(cut + 1));
                return row == nullptr || row->date_time != entry.second.first;
            });
        }
        cutoff_ = cutoff;
        start_ = start;
        indexed_ = follow && !compact ? true : indexWindow(start);

        std::swap(marks_, next_marks_); // the old ones' room is the next refresh's
        for (const auto& [d, newest_punch] : punched) {
            last_punch_[d] = std::max(last_punch_[d].value_or(newest_punch), newest_punch);
        }
        answer.late = std::move(late);
        read_once_ = true;
        stale_ = false;
        stale_reason_.clear();
        ++refreshes_;
        answer.ok = true;
    } catch (const std::exception& e) {
        if (!read_once_) {
            table_ = std::make_unique<AttendanceTable>(); // what a failed first read fed goes
            repeated_.clear();
            indexed_ = false;
        }
        giveBackNotes(notes);
        stale_ = true;
        stale_reason_ = e.what();
        LiveRefresh failed;
        failed.error = stale_reason_;
        failed.at = answer.at;
        failed.from = std::move(answer.from);
        answer = std::move(failed);
    }
    answer.list = list_;
    return answer;
}

} // namespace quillmere
