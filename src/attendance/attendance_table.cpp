// The attendance table: rows plus a hash index on (userid, zone); filter and list orders.

#include "attendance/attendance_table.h"

#include "base/error.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <numeric>

namespace quillmere {

namespace {

// A fast hash of a short text (ids and zone names): eight bytes at a time, multiplied and mixed.
std::uint32_t textHash(std::string_view text) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    // The length goes into the seed because the last bytes are padded with zeros: without it "a"
    // and "a" followed by a zero byte would hash the same.
    std::uint64_t h = kMul ^ text.size();
    const char* p = text.data();
    std::size_t n = text.size();
    while (n >= 8) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, since the text may start at any address.
        std::memcpy(&word, p, 8);
        h = (h ^ word) * kMul;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, n);
        h = (h ^ word) * kMul;
    }
    // The table picks a slot by the lowest bits, while a multiplication carries only upwards, so
    // the high half is folded down before and after the last one.
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

// Must be a power of two: slotOf and grow use size - 1 as a bit mask, and doubling keeps it so.
constexpr std::size_t kInitialSlots = 64;

// A datahora in the fixed format "yyyy-mm-dd hh:nn:ss" as the number yyyymmddhhnnss, which
// orders as the text does; any other text gives kTextStamp and is compared as text.
constexpr std::uint64_t kTextStamp = ~std::uint64_t{0};

// Checks the shape only, not the ranges, so month 13 still gives a number. "2024-03-05 08:07:09"
// becomes 20240305080709; fourteen digits stay far below kTextStamp, so a real stamp is never
// mistaken for it.
std::uint64_t stampOf(std::string_view datahora) {
    static constexpr std::string_view kShape = "0000-00-00 00:00:00";
    if (datahora.size() != kShape.size()) {
        return kTextStamp;
    }
    std::uint64_t stamp = 0;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char c = datahora[i];
        if (kShape[i] != '0') {
            if (c != kShape[i]) {
                return kTextStamp;
            }
            continue;
        }
        if (c < '0' || c > '9') {
            return kTextStamp;
        }
        stamp = stamp * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return stamp;
}

// --- List text keys --------------------------------------------------------------------------

// What each Latin-1 letter U+00C0..U+00FF sorts as (its base letters, lower case); nullptr for
// the two signs among them (U+00D7 multiplication, U+00F7 division), which keep their code.
constexpr std::array<const char*, 64> kLatin1Base = {
    "a", "a", "a", "a", "a", "a", "ae", "c",     "e", "e", "e", "e", "i", "i", "i",  "i",  // C0
    "d", "n", "o", "o", "o", "o", "o",  nullptr, "o", "u", "u", "u", "u", "y", "th", "ss", // D0
    "a", "a", "a", "a", "a", "a", "ae", "c",     "e", "e", "e", "e", "i", "i", "i",  "i",  // E0
    "d", "n", "o", "o", "o", "o", "o",  nullptr, "o", "u", "u", "u", "u", "y", "th", "y",  // F0
};

// The two keys a text is compared by: its base letters (primary), then its case-folded
// characters (secondary).
struct ListTextKey {
    std::string primary;
    std::string secondary;
};

ListTextKey listTextKey(std::string_view text) {
    ListTextKey key;
    key.secondary = toLowerAscii(text);
    key.primary.reserve(key.secondary.size());
    std::string& folded = key.secondary;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const auto lead = static_cast<unsigned char>(folded[i]);
        // U+00C0..U+00FF are written in UTF-8 as 0xC3 and one continuation byte. A lone 0xC3, at
        // the end or before another kind of byte, is copied as it stands.
        const bool latin1 = (lead == 0xC3) && i + 1 < folded.size() &&
                            (static_cast<unsigned char>(folded[i + 1]) & 0xC0) == 0x80;
        if (!latin1) {
            key.primary += folded[i];
            continue;
        }
        auto& trail = reinterpret_cast<unsigned char&>(folded[i + 1]);
        // Taken before the trail byte is folded; the table holds both cases, so either gives the
        // same base. For "É" (C3 89) the code is 0xC9, the primary key gets "e" and the secondary
        // key becomes C3 A9, "é".
        const unsigned code = 0xC0 + (trail & 0x3F); // U+00C0 .. U+00FF
        // Upper-case Latin-1 letters (U+00C0..U+00DE but U+00D7) fold to lower case (+0x20).
        if (code <= 0xDE && code != 0xD7) {
            trail = static_cast<unsigned char>(trail + 0x20);
        }
        if (const char* base = kLatin1Base[code - 0xC0]) {
            key.primary += base;
        } else {
            // The two signs have no base letter, so both their bytes go into the primary key.
            key.primary.append(folded, i, 2);
        }
        // Steps over the trail byte; the loop's own ++i steps over the lead.
        ++i;
    }
    return key;
}

int compareBytes(std::string_view a, std::string_view b) {
    // Bytes compare as unsigned, so accented UTF-8 characters sort after ASCII ones.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compareKeys(const ListTextKey& a, const ListTextKey& b) {
    // Accents count only between texts with the same base letters: "Èric" and "Eric" both have the
    // primary key "eric", and the secondary key then puts "Eric" first. "ERIC" and "eric" compare
    // equal.
    if (const int c = compareBytes(a.primary, b.primary)) {
        return c;
    }
    return compareBytes(a.secondary, b.secondary);
}

// The fields an order compares, in order.
std::vector<const std::string AttendanceRow::*> orderFields(AttendanceOrder order) {
    using R = AttendanceRow;
    if (order == AttendanceOrder::ByGroup) {
        return {&R::group, &R::zone, &R::event, &R::name};
    }
    return {&R::zone, &R::event, &R::name};
}

} // namespace

// --- TAttendanceTable ------------------------------------------------------------------------

TAttendanceTable::TextIds::TextIds() : slots_(kInitialSlots) {}

std::size_t TAttendanceTable::TextIds::slotOf(std::string_view text, std::uint32_t hash) const {
    // Linear probing: gives the slot holding the text, or the empty slot where it belongs. The
    // loop ends because intern always leaves some slots empty.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.id == 0 || holds(slot, text)) {
            return i;
        }
    }
}

bool TAttendanceTable::TextIds::holds(const Slot& slot, std::string_view text) const {
    // A short text is compared inside the slot itself; a long one is looked up in texts_. The
    // caller has already ruled out an empty slot, whose id - 1 would be no valid index.
    if (slot.size == Slot::kLong) {
        return texts_[slot.id - 1] == text;
    }
    return slot.size == text.size() && std::memcmp(slot.text, text.data(), text.size()) == 0;
}

void TAttendanceTable::TextIds::grow() {
    std::vector<Slot> bigger(slots_.size() * 2);
    const std::size_t mask = bigger.size() - 1;
    for (const Slot& slot : slots_) {
        if (slot.id == 0) {
            continue;
        }
        // The slots do not keep the hash, so it is worked out again from the text. The texts all
        // differ, so the first empty slot will do, and copying the slot keeps its id.
        std::size_t i = textHash(texts_[slot.id - 1]) & mask;
        while (bigger[i].id != 0) {
            i = (i + 1) & mask;
        }
        bigger[i] = slot;
    }
    slots_ = std::move(bigger);
}

std::uint32_t TAttendanceTable::TextIds::find(std::string_view text) const {
    // Looks up without adding, so asking for an unknown text does not grow the table.
    const Slot& slot = slots_[slotOf(text, textHash(text))];
    return slot.id == 0 ? kNone : slot.id - 1;
}

std::uint32_t TAttendanceTable::TextIds::intern(std::string_view text) {
    const std::uint32_t hash = textHash(text);
    std::size_t at = slotOf(text, hash);
    if (slots_[at].id != 0) {
        return slots_[at].id - 1;
    }
    // Keeps every id below kNone, which means "not found", and leaves room for the id + 1 stored
    // in the slot.
    if (texts_.size() >= kNone - 1) {
        throw Error("Too many different texts in the attendance table");
    }
    // Keep at most three quarters of the slots taken, so probes stay short (and mostly within
    // one cache line).
    if ((texts_.size() + 1) * 4 > slots_.size() * 3) {
        grow();
        at = slotOf(text, hash);
    }
    // Stored before the slot is filled: if this throws, the slot is still empty and refers to no
    // missing text.
    texts_.emplace_back(text);
    Slot& slot = slots_[at];
    // The slot holds the id plus one, as 0 marks an empty slot; ids themselves run 0, 1, 2... in
    // order of arrival.
    slot.id = static_cast<std::uint32_t>(texts_.size());
    if (text.size() <= sizeof slot.text) {
        slot.size = static_cast<std::uint8_t>(text.size());
        std::memcpy(slot.text, text.data(), text.size());
    } else {
        slot.size = Slot::kLong;
    }
    return static_cast<std::uint32_t>(texts_.size() - 1);
}

TAttendanceTable::TAttendanceTable() = default;
TAttendanceTable::~TAttendanceTable() = default;

TAttendanceTable::UserId TAttendanceTable::userId(std::string_view userid) {
    const std::uint32_t id = users_.intern(userid);
    // Ids are handed out in sequence, so an id equal to the size is a new user, who starts with 0,
    // "no row yet".
    if (id == first_of_user_.size()) {
        first_of_user_.push_back(0);
    }
    return id;
}

TAttendanceTable::ZoneId TAttendanceTable::zoneId(std::string_view zone) {
    return zones_.intern(zone);
}

std::uint32_t TAttendanceTable::rowOf(UserId user, ZoneId zone) const {
    // Walks the user's rows, newest first, through next_of_user. Links hold the row number plus
    // one, so 0 ends the chain; the result is the plain row number. The user must be a known id.
    for (std::uint32_t r = first_of_user_[user]; r != 0; r = keys_[r - 1].next_of_user) {
        if (keys_[r - 1].zone == zone) {
            return r - 1;
        }
    }
    return kNone;
}

const AttendanceRow* TAttendanceTable::find(std::string_view userid, std::string_view zone) const {
    const std::uint32_t user = users_.find(userid);
    const std::uint32_t zone_id = zones_.find(zone);
    if (user == kNone || zone_id == kNone) {
        return nullptr;
    }
    const std::uint32_t row = rowOf(user, zone_id);
    return row == kNone ? nullptr : &rows_[row];
}

void TAttendanceTable::InsertOrUpdate(std::string_view userid, std::string_view name,
                                      std::string_view group, std::string_view datahora,
                                      std::string_view zone, std::string_view event) {
    // Tested before userId and zoneId run, so an ignored call adds neither a user nor a zone.
    if (event.empty()) {
        return;
    }
    InsertOrUpdate(userId(userid), name, group, datahora, zoneId(zone), event);
}

void TAttendanceTable::InsertOrUpdate(UserId user, std::string_view name, std::string_view group,
                                      std::string_view datahora, ZoneId zone,
                                      std::string_view event) {
    if (event.empty()) {
        return;
    }
    if (user >= first_of_user_.size() || zone >= zones_.size()) {
        throw Error("Unknown user or zone in the attendance table");
    }
    const std::uint32_t at = rowOf(user, zone);
    if (at != kNone) {
        RowKey& key = keys_[at];
        const std::uint64_t stamp = stampOf(datahora);
        // Numbers are compared only when both times have the fixed format; otherwise the texts
        // are. An equal time is not later, so the row stored first stays.
        const bool later = stamp != kTextStamp && key.stamp != kTextStamp
                               ? key.stamp < stamp
                               : std::string_view(rows_[at].datahora) < datahora;
        if (later) {
            // The name stays as first stored; only the group, the time and the event follow the
            // later record. The stamp must change along with datahora, as it stands for it in the
            // next comparison.
            AttendanceRow& row = rows_[at];
            row.group = group;
            row.datahora = datahora;
            row.event = event;
            key.stamp = stamp;
        }
        return;
    }
    if (rows_.size() >= kNone - 1) {
        throw Error("Too many rows in the attendance table");
    }
    RowKey key;
    key.zone = zone;
    // The new row goes to the head of the user's chain, with the former head as its next.
    key.next_of_user = first_of_user_[user];
    key.stamp = stampOf(datahora);
    // keys_[i] describes rows_[i], so the two must keep the same length; if adding the row throws,
    // the key is taken back.
    keys_.push_back(key);
    try {
        rows_.push_back({std::string(users_.text(user)), std::string(name), std::string(group),
                         std::string(datahora), std::string(zones_.text(zone)),
                         std::string(event)});
    } catch (...) {
        keys_.pop_back();
        throw;
    }
    // Linked last, once key and row are both in place, so a failed insertion leaves the chain
    // untouched. The size is now the new row's number plus one.
    first_of_user_[user] = static_cast<std::uint32_t>(rows_.size());
}

// --- TDMAttendanceList -----------------------------------------------------------------------

TDMAttendanceList::TDMAttendanceList() = default;
TDMAttendanceList::~TDMAttendanceList() = default;

void TDMAttendanceList::TaulaIni() {
    // Any earlier table and its rows are dropped first, so a second call starts empty.
    TaulaFi();
    try {
        vt = std::make_unique<TAttendanceTable>();
    } catch (const std::exception& e) {
        throw Error(e.what());
    }
}

void TDMAttendanceList::TaulaFi() noexcept {
    vt.reset();
}

void TDMAttendanceList::InsertOrUpdate(std::string_view userid, std::string_view name,
                                       std::string_view group, std::string_view datahora,
                                       std::string_view zone, std::string_view event) {
    // Rows can be added only between TaulaIni and TaulaFi.
    if (!vt) {
        throw Error("The attendance table is not started");
    }
    try {
        vt->InsertOrUpdate(userid, name, group, datahora, zone, event);
    } catch (const std::exception& e) {
        throw Error(e.what());
    }
}

// --- Filter and orders -----------------------------------------------------------------------

bool zoneWithin(std::string_view zone, std::string_view selected) {
    // An empty selection takes every zone. Otherwise the zone itself or one below it, parted by
    // "#", is accepted: with "A" selected, "A#B" is in and "AB" is not.
    if (selected.empty() || zone == selected) {
        return true;
    }
    return zone.size() > selected.size() && zone.starts_with(selected) &&
           zone[selected.size()] == '#';
}

bool AttendanceFilter::accepts(const AttendanceRow& row) const {
    // The event must equal one of the clock types exactly, so an empty list accepts no row.
    return std::find(clock_types.begin(), clock_types.end(), row.event) != clock_types.end() &&
           zoneWithin(row.zone, zone);
}

int compareListText(std::string_view a, std::string_view b) {
    return compareKeys(listTextKey(a), listTextKey(b));
}

bool AttendanceRowLess::operator()(const AttendanceRow& a, const AttendanceRow& b) const {
    // Builds the keys anew at each comparison; selectRows gives the same order from keys built
    // once, so the two must change together.
    for (const auto field : orderFields(order_)) {
        if (const int c = compareListText(a.*field, b.*field)) {
            return c < 0;
        }
    }
    return false;
}

std::vector<AttendanceRow> selectRows(const TAttendanceTable& table, const AttendanceFilter& filter,
                                      AttendanceOrder order) {
    const std::vector<AttendanceRow>& rows = table.rows();
    const auto fields = orderFields(order);
    // The keys of every listed row, computed once: keys[n * fields + f].
    std::vector<std::size_t> listed;
    std::vector<ListTextKey> keys;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!filter.accepts(rows[i])) {
            continue;
        }
        // listed and keys grow together: with three fields, the third listed row (n = 2) has its
        // keys at 6, 7 and 8.
        listed.push_back(i);
        for (const auto field : fields) {
            keys.push_back(listTextKey(rows[i].*field));
        }
    }
    // The sort moves these numbers, not the rows or their keys, so keys[n * width + f] stays valid
    // throughout.
    std::vector<std::size_t> positions(listed.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    const std::size_t width = fields.size();
    // Stable, so rows equal in every compared field keep their order in the table.
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t x, std::size_t y) {
        for (std::size_t f = 0; f < width; ++f) {
            if (const int c = compareKeys(keys[x * width + f], keys[y * width + f])) {
                return c < 0;
            }
        }
        return false;
    });
    std::vector<AttendanceRow> result;
    result.reserve(positions.size());
    for (const std::size_t p : positions) {
        // A position leads through listed to the row in the table. The rows are copied, so the
        // result does not depend on the table afterwards.
        result.push_back(rows[listed[p]]);
    }
    return result;
}

} // namespace quillmere
