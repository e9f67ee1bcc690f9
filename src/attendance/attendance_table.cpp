// The attendance table: rows plus a hash index on (userid, zone); filter and list orders.

#include "attendance/attendance_table.h"

#include "base/error.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <numeric>

namespace quillmere {

namespace {

std::uint32_t keyHash(std::string_view userid, std::string_view zone) {
    const std::size_t a = std::hash<std::string_view>{}(userid);
    const std::size_t b = std::hash<std::string_view>{}(zone);
    const std::uint64_t h = a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

constexpr std::size_t kInitialSlots = 64;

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

// --- TAttendanceTable ------------------------------------------------------------------------

TAttendanceTable::TAttendanceTable() : slots_(kInitialSlots) {}
TAttendanceTable::~TAttendanceTable() = default;

std::size_t TAttendanceTable::slotOf(std::string_view userid, std::string_view zone,
                                     std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.row == 0) {
            return i;
        }
        if (slot.hash == hash) {
            const AttendanceRow& row = rows_[slot.row - 1];
            if (row.userid == userid && row.zone == zone) {
                return i;
            }
        }
    }
}

void TAttendanceTable::grow() {
    std::vector<Slot> bigger(slots_.size() * 2);
    const std::size_t mask = bigger.size() - 1;
    for (const Slot& slot : slots_) {
        if (slot.row == 0) {
            continue;
        }
        std::size_t i = slot.hash & mask;
        while (bigger[i].row != 0) {
            i = (i + 1) & mask;
        }
        bigger[i] = slot;
    }
    slots_ = std::move(bigger);
}

const AttendanceRow* TAttendanceTable::find(std::string_view userid, std::string_view zone) const {
    const Slot& slot = slots_[slotOf(userid, zone, keyHash(userid, zone))];
    return slot.row == 0 ? nullptr : &rows_[slot.row - 1];
}

void TAttendanceTable::InsertOrUpdate(std::string_view userid, std::string_view name,
                                      std::string_view group, std::string_view datahora,
                                      std::string_view zone, std::string_view event) {
    if (event.empty()) {
        return;
    }
    const std::uint32_t hash = keyHash(userid, zone);
    std::size_t at = slotOf(userid, zone, hash);
    if (slots_[at].row != 0) {
        AttendanceRow& row = rows_[slots_[at].row - 1];
        if (std::string_view(row.datahora) < datahora) {
            row.group = group;
            row.datahora = datahora;
            row.event = event;
        }
        return;
    }
    // Keep at most half of the slots taken, so probes stay short.
    if ((rows_.size() + 1) * 2 > slots_.size()) {
        grow();
        at = slotOf(userid, zone, hash);
    }
    rows_.push_back({std::string(userid), std::string(name), std::string(group),
                     std::string(datahora), std::string(zone), std::string(event)});
    slots_[at] = {hash, static_cast<std::uint32_t>(rows_.size())};
}

// --- TDMAttendanceList -----------------------------------------------------------------------

TDMAttendanceList::TDMAttendanceList() = default;
TDMAttendanceList::~TDMAttendanceList() = default;

void TDMAttendanceList::TaulaIni() {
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
