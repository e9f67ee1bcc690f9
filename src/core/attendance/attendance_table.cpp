// The attendance table: rows plus a hash index on (userid, zone); filter and list orders.

#include "core/attendance/attendance_table.h"

#include "core/base/error.h"
#include "core/base/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <functional>
#include <numeric>

namespace quillmere {

namespace {

// A fast hash of a short text (ids and zone names): eight bytes at a time, multiplied and mixed.
std::uint32_t textHash(std::string_view text) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h = kMul ^ text.size();
    const char* p = text.data();
    std::size_t n = text.size();
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * kMul;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    if (n > 0) {
        // The last bytes, read as whole words (a byte-wise copy to a word would stall the load).
        std::uint64_t word = 0;
        if (text.size() >= 8) {
            std::memcpy(&word, text.data() + text.size() - 8, 8);
        } else if (n >= 4) {
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + n - 4, 4);
            word = (std::uint64_t{first} << 32) | last;
        } else {
            word = static_cast<unsigned char>(p[0]) |
                   (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
                   (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
        }
        h = (h ^ word) * kMul;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

constexpr std::size_t kInitialSlots = 64;

// A date_time in the fixed format "yyyy-mm-dd hh:nn:ss" as the number yyyymmddhhnnss, which
// orders as the text does; any other text gives kTextStamp and is compared as text.
constexpr std::uint64_t kTextStamp = ~std::uint64_t{0};

// Whether the eight bytes hold digits where `digits` has 0xFF bytes and equal `separators` where
// `separator_mask` has them.
constexpr bool digitsAndSeparators(std::uint64_t word, std::uint64_t digits,
                                   std::uint64_t separator_mask, std::uint64_t separators) {
    constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL;
    constexpr std::uint64_t kZero = 0x3030303030303030ULL; // '0' in every byte
    constexpr std::uint64_t kSix = 0x0606060606060606ULL;  // '9' + 6 still starts with 0x3.
    const std::uint64_t d = word & digits;
    return (d & kHigh) == (kZero & digits) && ((d + (kSix & digits)) & kHigh) == (kZero & digits) &&
           (word & separator_mask) == separators;
}

std::uint64_t stampOf(std::string_view date_time) {
    if (date_time.size() != 19) {
        return kTextStamp;
    }
    const char* t = date_time.data();
    const auto word = [t](int at) {
        std::uint64_t w;
        std::memcpy(&w, t + at, 8);
        return w;
    };
    // Bytes 0-7 "yyyy-mm-", 8-15 "dd hh:nn", 11-18 "hh:nn:ss" (first byte lowest).
    const bool fixed =
        digitsAndSeparators(word(0), 0x00FFFF00FFFFFFFFULL, 0xFF0000FF00000000ULL,
                            0x2D00002D00000000ULL) &&
        digitsAndSeparators(word(8), 0xFFFF00FFFF00FFFFULL, 0x0000FF0000FF0000ULL,
                            0x00003A0000200000ULL) &&
        digitsAndSeparators(word(11), 0xFFFF00FFFF00FFFFULL, 0x0000FF0000FF0000ULL,
                            0x00003A00003A0000ULL);
    if (!fixed) {
        return kTextStamp;
    }
    // Each two-digit field on its own (no chain through the whole text), then combined.
    const auto digit = [t](int at) { return static_cast<unsigned char>(t[at]) - unsigned{'0'}; };
    const auto pair = [&](int at) -> std::uint64_t { return digit(at) * 10 + digit(at + 1); };
    const std::uint64_t date = (pair(0) * 100 + pair(2)) * 10000 + pair(5) * 100 + pair(8);
    const std::uint64_t time = (pair(11) * 100 + pair(14)) * 100 + pair(17);
    return date * 1000000 + time;
}

// Whether the n bytes at a and b are equal, read a word at a time (n is small).
bool equalBytes(const char* a, const char* b, std::size_t n) {
    const auto word8 = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    };
    const auto word4 = [](const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, 4);
        return w;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8) {
            if (word8(a + i) != word8(b + i)) {
                return false;
            }
        }
        return word8(a + n - 8) == word8(b + n - 8);
    }
    if (n >= 4) {
        return word4(a) == word4(b) && word4(a + n - 4) == word4(b + n - 4);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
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
        const bool latin1 = (lead == 0xC3) && i + 1 < folded.size() &&
                            (static_cast<unsigned char>(folded[i + 1]) & 0xC0) == 0x80;
        if (!latin1) {
            key.primary += folded[i];
            continue;
        }
        auto& trail = reinterpret_cast<unsigned char&>(folded[i + 1]);
        const unsigned code = 0xC0 + (trail & 0x3F); // U+00C0 .. U+00FF
        // Upper-case Latin-1 letters (U+00C0..U+00DE but U+00D7) fold to lower case (+0x20).
        if (code <= 0xDE && code != 0xD7) {
            trail = static_cast<unsigned char>(trail + 0x20);
        }
        if (const char* base = kLatin1Base[code - 0xC0]) {
            key.primary += base;
        } else {
            key.primary.append(folded, i, 2);
        }
        ++i;
    }
    return key;
}

int compareBytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compareKeys(const ListTextKey& a, const ListTextKey& b) {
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

// --- AttendanceTable ------------------------------------------------------------------------

template <std::size_t kInline>
AttendanceTable::TextIds<kInline>::TextIds() : slots_(kInitialSlots) {}

template <std::size_t kInline>
std::size_t AttendanceTable::TextIds<kInline>::slotOf(std::string_view text,
                                                      std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.id == 0 || holds(slot, text)) {
            return i;
        }
    }
}

template <std::size_t kInline>
bool AttendanceTable::TextIds<kInline>::holds(const Slot& slot, std::string_view text) const {
    if (slot.size == Slot::kLong) {
        return texts_[slot.id - 1] == text;
    }
    return slot.size == text.size() && equalBytes(slot.text, text.data(), text.size());
}

template <std::size_t kInline> void AttendanceTable::TextIds<kInline>::grow() {
    std::vector<Slot> bigger(slots_.size() * 2);
    const std::size_t mask = bigger.size() - 1;
    for (const Slot& slot : slots_) {
        if (slot.id == 0) {
            continue;
        }
        std::size_t i = textHash(texts_[slot.id - 1]) & mask;
        while (bigger[i].id != 0) {
            i = (i + 1) & mask;
        }
        bigger[i] = slot;
    }
    slots_ = std::move(bigger);
}

template <std::size_t kInline>
std::uint32_t AttendanceTable::TextIds<kInline>::find(std::string_view text) const {
    const Slot& slot = slots_[slotOf(text, textHash(text))];
    return slot.id == 0 ? kNone : slot.id - 1;
}

template <std::size_t kInline>
std::uint32_t AttendanceTable::TextIds<kInline>::intern(std::string_view text) {
    const std::uint32_t hash = textHash(text);
    std::size_t at = slotOf(text, hash);
    if (slots_[at].id != 0) {
        return slots_[at].id - 1;
    }
    if (texts_.size() >= kNone - 1) {
        throw Error(ErrorKind::limit, "Too many different texts in the attendance table");
    }
    // Keep at most three quarters of the slots taken, so probes stay short (and mostly within
    // one cache line).
    if ((texts_.size() + 1) * 4 > slots_.size() * 3) {
        grow();
        at = slotOf(text, hash);
    }
    texts_.emplace_back(text);
    Slot& slot = slots_[at];
    slot.id = static_cast<std::uint32_t>(texts_.size());
    if (text.size() <= sizeof slot.text) {
        slot.size = static_cast<std::uint8_t>(text.size());
        std::memcpy(slot.text, text.data(), text.size());
    } else {
        slot.size = Slot::kLong;
    }
    return static_cast<std::uint32_t>(texts_.size() - 1);
}

AttendanceTable::AttendanceTable()
    : pairs_(kInitialSlots), pair_rows_(kInitialSlots),
      pair_shift_(64 - std::countr_zero(kInitialSlots)) {}
AttendanceTable::~AttendanceTable() = default;

AttendanceTable::UserId AttendanceTable::numericUserId(std::string_view userid) {
    if (userid.empty() || userid.size() > 9 || (userid[0] == '0' && userid.size() > 1)) {
        return kNone;
    }
    UserId number = 0;
    for (const char c : userid) {
        if (c < '0' || c > '9') {
            return kNone;
        }
        number = number * 10 + static_cast<UserId>(c - '0');
    }
    return number;
}

AttendanceTable::UserId AttendanceTable::findUser(std::string_view userid) const {
    const UserId number = numericUserId(userid);
    if (number != kNone) {
        return number;
    }
    const std::uint32_t index = users_.find(userid);
    return index == kNone ? kNone : (kInternedUser | index);
}

std::string AttendanceTable::userText(UserId user) const {
    return (user & kInternedUser) != 0 ? users_.text(user & ~kInternedUser) : std::to_string(user);
}

AttendanceTable::UserId AttendanceTable::userId(std::string_view userid) {
    const UserId number = numericUserId(userid);
    if (number != kNone) {
        return number;
    }
    if (users_.size() >= (kNone & ~kInternedUser)) {
        throw Error(ErrorKind::limit, "Too many different user ids in the attendance table");
    }
    return kInternedUser | users_.intern(userid);
}

AttendanceTable::ZoneId AttendanceTable::zoneId(std::string_view zone) {
    return zones_.intern(zone);
}

std::size_t AttendanceTable::pairSlotOf(std::uint64_t key) const {
    const std::size_t mask = pairs_.size() - 1;
    for (std::size_t i = pairHome(key);; i = (i + 1) & mask) {
        if (pairs_[i].key == key || pairs_[i].key == kFreeKey) {
            return i;
        }
    }
}

void AttendanceTable::growPairs() {
    std::vector<PairSlot> old_pairs(pairs_.size() * 2);
    std::vector<std::uint32_t> old_rows(pair_rows_.size() * 2);
    old_pairs.swap(pairs_);
    old_rows.swap(pair_rows_);
    --pair_shift_;
    for (std::size_t i = 0; i < old_pairs.size(); ++i) {
        if (old_pairs[i].key != kFreeKey) {
            const std::size_t at = pairSlotOf(old_pairs[i].key);
            pairs_[at] = old_pairs[i];
            pair_rows_[at] = old_rows[i];
        }
    }
}

const AttendanceRow* AttendanceTable::find(std::string_view userid, std::string_view zone) const {
    const UserId user = findUser(userid);
    const ZoneId zone_id = zones_.find(zone);
    if (user == kNone || zone_id == kNone) {
        return nullptr;
    }
    const std::uint64_t key = (std::uint64_t{user} << 32) | zone_id;
    const std::size_t at = pairSlotOf(key);
    return pairs_[at].key == key ? &rows_[pair_rows_[at]] : nullptr;
}

void AttendanceTable::insertOrUpdate(std::string_view userid, std::string_view name,
                                     std::string_view group, std::string_view date_time,
                                     std::string_view zone, std::string_view event) {
    if (event.empty()) {
        return;
    }
    insertOrUpdate(userId(userid), name, group, date_time, zoneId(zone), event);
}

void AttendanceTable::insertOrUpdate(UserId user, std::string_view name, std::string_view group,
                                     std::string_view date_time, ZoneId zone,
                                     std::string_view event) {
    record(user, name, group, stampOf(date_time), [date_time] { return date_time; }, zone,
           event);
}

void AttendanceTable::insertOrUpdate(UserId user, std::string_view name, std::string_view group,
                                     const DateTimeParts& local, ZoneId zone,
                                     std::string_view event) {
    const auto twoDigits = [](int value) { return value >= 0 && value <= 99; };
    char text[40];
    std::size_t length = 0;
    const auto dateText = [&] {
        if (length == 0) {
            length = writeLocalDateTime(local, text);
        }
        return std::string_view(text, length);
    };
    if (local.year < 0 || local.year > 9999 || !twoDigits(local.month) ||
        !twoDigits(local.day) || !twoDigits(local.hour) || !twoDigits(local.minute) ||
        !twoDigits(local.second)) {
        // Not written in the fixed format: compared as its text.
        record(user, name, group, stampOf(dateText()), dateText, zone, event);
        return;
    }
    // The number stampOf reads from the text writeLocalDateTime writes.
    const auto part = [](int value) { return static_cast<std::uint64_t>(value); };
    const std::uint64_t date = (part(local.year) * 100 + part(local.month)) * 100 + part(local.day);
    const std::uint64_t time =
        (part(local.hour) * 100 + part(local.minute)) * 100 + part(local.second);
    record(user, name, group, date * 1000000 + time, dateText, zone, event);
}

template <typename DateText>
void AttendanceTable::record(UserId user, std::string_view name, std::string_view group,
                             std::uint64_t stamp, const DateText& dateText, ZoneId zone,
                             std::string_view event) {
    if (event.empty()) {
        return;
    }
    const bool known_user = (user & kInternedUser) != 0 ? (user & ~kInternedUser) < users_.size()
                                                        : user <= kLargestNumericUser;
    if (!known_user || zone >= zones_.size()) {
        throw Error(ErrorKind::internal, "Unknown user or zone in the attendance table");
    }
    const std::uint64_t key = (std::uint64_t{user} << 32) | zone;
    std::size_t at = pairSlotOf(key);
    if (pairs_[at].key == key) {
        PairSlot& slot = pairs_[at];
        const bool later = stamp != kTextStamp && slot.stamp != kTextStamp
                               ? slot.stamp < stamp
                               : std::string_view(rows_[pair_rows_[at]].date_time) < dateText();
        if (later) {
            AttendanceRow& row = rows_[pair_rows_[at]];
            row.group = group;
            row.date_time = dateText();
            row.event = event;
            slot.stamp = stamp;
        }
        return;
    }
    if (rows_.size() >= kNone - 1) {
        throw Error(ErrorKind::limit, "Too many rows in the attendance table");
    }
    // Keep at most three quarters of the slots taken, so probes stay short.
    if ((rows_.size() + 1) * 4 > pairs_.size() * 3) {
        growPairs();
        at = pairSlotOf(key);
    }
    rows_.push_back({userText(user), std::string(name), std::string(group),
                     std::string(dateText()), std::string(zones_.text(zone)), std::string(event)});
    pairs_[at] = {key, stamp};
    pair_rows_[at] = static_cast<std::uint32_t>(rows_.size() - 1);
}

// --- AttendanceList -----------------------------------------------------------------------

AttendanceList::AttendanceList() = default;
AttendanceList::~AttendanceList() = default;

void AttendanceList::startTable() {
    releaseTable();
    try {
        table_ = std::make_unique<AttendanceTable>();
    } catch (const std::exception& e) {
        throw Error(kindOf(e, ErrorKind::internal), e.what());
    }
}

void AttendanceList::releaseTable() noexcept {
    table_.reset();
}

void AttendanceList::insertOrUpdate(std::string_view userid, std::string_view name,
                                    std::string_view group, std::string_view date_time,
                                    std::string_view zone, std::string_view event) {
    if (!table_) {
        throw Error(ErrorKind::internal, "The attendance table is not started");
    }
    try {
        table_->insertOrUpdate(userid, name, group, date_time, zone, event);
    } catch (const std::exception& e) {
        throw Error(kindOf(e, ErrorKind::internal), e.what());
    }
}

// --- Filter and orders -----------------------------------------------------------------------

bool zoneWithin(std::string_view zone, std::string_view selected) {
    if (selected.empty() || zone == selected) {
        return true;
    }
    return zone.size() > selected.size() && zone.starts_with(selected) &&
           zone[selected.size()] == '#';
}

bool AttendanceFilter::accepts(const AttendanceRow& row) const {
    return std::find(clock_types.begin(), clock_types.end(), row.event) != clock_types.end() &&
           zoneWithin(row.zone, zone);
}

int compareListText(std::string_view a, std::string_view b) {
    return compareKeys(listTextKey(a), listTextKey(b));
}

bool AttendanceRowLess::operator()(const AttendanceRow& a, const AttendanceRow& b) const {
    for (const auto field : orderFields(order_)) {
        if (const int c = compareListText(a.*field, b.*field)) {
            return c < 0;
        }
    }
    return false;
}

std::vector<AttendanceRow> selectRows(const AttendanceTable& table, const AttendanceFilter& filter,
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
        listed.push_back(i);
        for (const auto field : fields) {
            keys.push_back(listTextKey(rows[i].*field));
        }
    }
    std::vector<std::size_t> positions(listed.size());
    std::iota(positions.begin(), positions.end(), std::size_t{0});
    const std::size_t width = fields.size();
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
        result.push_back(rows[listed[p]]);
    }
    return result;
}

} // namespace quillmere
