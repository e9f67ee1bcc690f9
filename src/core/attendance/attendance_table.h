#pragma once

// The attendance table of one report run: the latest punch of every user in every zone, and the
// filter and sort orders through which the grid, the printed report and the CLI read it.
//
// Texts are UTF-8 and kept in full: no field is cut to a size (the date-time is always the 19
// characters "yyyy-mm-dd hh:nn:ss"; ids, names, groups, zones and clock types are stored as
// given, however long).

#include "core/base/time.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// One row: a user's latest punch in one zone.
struct AttendanceRow {
    std::string userid;   // BioStar 2 user id; empty for a punch without user data
    std::string name;     // user name (the first one recorded for the row)
    std::string group;    // name of the user's group at the latest punch
    std::string date_time; // "yyyy-mm-dd hh:nn:ss", the computer's local time
    std::string zone;     // full name of the punch's zone ("Plant#Hall"), or empty
    std::string event;    // clock type: "in", "out" or "count"

    friend bool operator==(const AttendanceRow&, const AttendanceRow&) = default;
};

// Rows in the order they were first recorded, found by the pair of integer ids of their user and
// zone: a user id that is a decimal number (as BioStar 2 gives them) is its own id, any other
// user id text and every zone text get one the first time they are seen. Recording a punch reads
// one slot of the pair index whatever the number of rows. Callers that record many punches of the
// same zone may look its id up once (zoneId) and pass ids.
class AttendanceTable {
public:
    using UserId = std::uint32_t;
    using ZoneId = std::uint32_t;

    AttendanceTable();
    ~AttendanceTable();
    AttendanceTable(const AttendanceTable&) = delete;
    AttendanceTable& operator=(const AttendanceTable&) = delete;

    // Records one punch:
    // - an empty `event` (the key has no clock type) is ignored, even for a new user;
    // - no row for (userid, zone) yet: a row with the six values is appended;
    // - a row whose date_time is smaller (text comparison, which is chronological for the fixed
    //   format) gets the new group, date_time, zone and event; its name keeps the first value;
    // - a row with an equal or later date_time stays as it is (the first of equal punches wins).
    void insertOrUpdate(std::string_view userid, std::string_view name, std::string_view group,
                        std::string_view date_time, std::string_view zone, std::string_view event);
    // The same with ids from userId and zoneId. Raises Error for a user id no text has and for a
    // zone id this table did not give.
    void insertOrUpdate(UserId user, std::string_view name, std::string_view group,
                        std::string_view date_time, ZoneId zone, std::string_view event);
    // The same with the date-time as the parts of the local wall time it is written from
    // (writeLocalDateTime): its text is made only when a row takes it.
    void insertOrUpdate(UserId user, std::string_view name, std::string_view group,
                        const DateTimeParts& local, ZoneId zone, std::string_view event);

    // Starts loading the index slot of (user, zone) into the cache, so that recording a punch
    // of that pair a little later does not wait for it; no effect on the table.
    void prefetch(UserId user, ZoneId zone) const {
        __builtin_prefetch(pairs_.data() + pairHome((std::uint64_t{user} << 32) | zone));
    }

    // The id of a user id text or of a zone text, given on first use; the same text always has
    // the same id in one table.
    UserId userId(std::string_view userid);
    ZoneId zoneId(std::string_view zone);

    // The rows, in the order they were first recorded.
    const std::vector<AttendanceRow>& rows() const { return rows_; }
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }

    // The row of (userid, zone), or nullptr.
    const AttendanceRow* find(std::string_view userid, std::string_view zone) const;

private:
    // Texts and their ids (the index in `texts_`), with a hash index: open addressing, linear
    // probing, a power of two in size, at most three quarters full. A slot holds a text of up to
    // kInline bytes itself, so that finding it reads a single cache line; a longer one is
    // compared in `texts_`.
    template <std::size_t kInline> class TextIds {
    public:
        TextIds();
        std::uint32_t intern(std::string_view text);
        // The id of `text`, or kNone.
        std::uint32_t find(std::string_view text) const;
        std::size_t size() const { return texts_.size(); }
        const std::string& text(std::uint32_t id) const { return texts_[id]; }

    private:
        struct Slot {
            static constexpr std::uint8_t kLong = 0xFF; // size: the text is only in `texts_`
            std::uint32_t id = 0;                       // id + 1; 0: free
            std::uint8_t size = 0;
            char text[kInline] = {};
        };
        bool holds(const Slot& slot, std::string_view text) const;
        std::size_t slotOf(std::string_view text, std::uint32_t hash) const;
        void grow();

        std::vector<std::string> texts_;
        std::vector<Slot> slots_;
    };

    static constexpr std::uint32_t kNone = 0xFFFFFFFF;
    // A user id of the form "0" or up to nine digits without leading zeros is its own number;
    // any other is kInternedUser | its index in users_.
    static constexpr UserId kInternedUser = 0x80000000;
    static constexpr UserId kLargestNumericUser = 999999999;
    static UserId numericUserId(std::string_view userid); // or kNone
    UserId findUser(std::string_view userid) const;       // or kNone
    std::string userText(UserId user) const;

    // The pair index: open addressing over the 64-bit keys user << 32 | zone, linear probing, a
    // power of two in size, at most three quarters full. Beside its key a slot holds the row's
    // date_time as a number that orders as the text does (kTextStamp: compare the texts), so a
    // punch that changes nothing reads that one slot.
    struct PairSlot {
        std::uint64_t key = kFreeKey;
        std::uint64_t stamp = 0;
    };
    static constexpr std::uint64_t kFreeKey = ~std::uint64_t{0}; // no id is kNone
    // The slot where the probe for `key` starts.
    std::size_t pairHome(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> pair_shift_);
    }
    std::size_t pairSlotOf(std::uint64_t key) const;
    void growPairs();
    // insertOrUpdate by ids, the date-time given by its stamp and its text (`dateText()`, asked
    // for only when needed).
    template <typename DateText>
    void record(UserId user, std::string_view name, std::string_view group, std::uint64_t stamp,
                const DateText& dateText, ZoneId zone, std::string_view event);

    std::vector<AttendanceRow> rows_;
    std::vector<PairSlot> pairs_;
    std::vector<std::uint32_t> pair_rows_; // the row index of each taken slot
    int pair_shift_ = 0;                   // 64 - log2(pairs_.size())
    TextIds<11> users_; // user ids that are not numbers; 16-byte slots, up to 11 bytes in place
    TextIds<27> zones_; // 32-byte slots
};

// The attendance data module: owns the table of the current run, which exists only between
// startTable and releaseTable.
class AttendanceList {
public:
    AttendanceList();
    ~AttendanceList();
    AttendanceList(const AttendanceList&) = delete;
    AttendanceList& operator=(const AttendanceList&) = delete;

    // Releases any table and starts a new, empty one.
    void startTable();
    // Releases the table; nothing happens when there is none.
    void releaseTable() noexcept;
    // Records one punch in the current table (see AttendanceTable::insertOrUpdate). Raises Error
    // when no table is started.
    void insertOrUpdate(std::string_view userid, std::string_view name, std::string_view group,
                        std::string_view date_time, std::string_view zone, std::string_view event);

    // The current table, or nullptr between runs.
    const AttendanceTable* table() const { return table_.get(); }
    AttendanceTable* table() { return table_.get(); }

private:
    std::unique_ptr<AttendanceTable> table_;
};

// Which rows the grid, the report and the CLI list.
struct AttendanceFilter {
    // The clock types to list ("in", "out", "count"), compared exactly. Empty lists nothing.
    std::vector<std::string> clock_types;
    // The selected zone's full name: the rows of that zone and of its sub-zones are listed (zone
    // equal to it, or beginning with it followed by "#"), never those of a zone whose name merely
    // contains it (Plant lists Plant and Plant#Hall, not Plantation). Empty: every zone.
    std::string zone;

    bool accepts(const AttendanceRow& row) const;
};

// True when `zone` is `selected` or one of its sub-zones; every zone when `selected` is empty.
bool zoneWithin(std::string_view zone, std::string_view selected);

enum class AttendanceOrder {
    ByZone,  // zone, clock type, name
    ByGroup, // group, zone, clock type, name
};

// Compares texts for the list orders, ignoring case: ASCII letters and the Latin-1 letters of
// UTF-8 (U+00C0 to U+00FF) fold to lower case, and an accented Latin-1 letter sorts with its base
// letter ("Àlex" next to "Alex", before "Bea"; Æ as "ae", ß as "ss", Þ as "th"). Texts equal in
// that respect are told apart by their case-folded characters, so the unaccented one comes first
// ("Alex" < "Àlex"). Any other character compares by its code point (UTF-8 byte order). Texts
// that differ only in ASCII or Latin-1 case compare equal. Returns <0, 0 or >0.
int compareListText(std::string_view a, std::string_view b);

// The ascending, case-insensitive order of the rows by the keys of `order`, each compared with
// compareListText.
class AttendanceRowLess {
public:
    explicit AttendanceRowLess(AttendanceOrder order) : order_(order) {}
    bool operator()(const AttendanceRow& a, const AttendanceRow& b) const;

private:
    AttendanceOrder order_;
};

// The rows that pass the filter, in the order `order`; rows equal in every key keep the order in
// which they were first recorded.
std::vector<AttendanceRow> selectRows(const AttendanceTable& table, const AttendanceFilter& filter,
                                      AttendanceOrder order);

} // namespace quillmere
