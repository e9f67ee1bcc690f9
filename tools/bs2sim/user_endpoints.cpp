/*
 * Answers requests about users, cards, custom fields, user groups and doors against one shared
 * Site, taking a JSON body or query parameters and returning the JSON reply as text. A request
 * runs through three stages: its members are read and checked, the Site is searched or changed,
 * and the reply is written around an envelope with code "0". Refusals leave as thrown errors, and
 * the changing functions finish all their checks before they touch the Site, so a refused request
 * changes nothing. Users, groups, cards and doors refer to each other by position in the Site's
 * vectors, with -1 for none. For that reason nothing here erases or reorders these vectors: new
 * records go to the end and deleted users are only marked.
 */
#include "user_endpoints.h"

#include "core/base/text.h"
#include "event_search.h"
#include "replies.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <set>

namespace quillmere::bs2sim {

namespace {

// ---- refusals ----------------------------------------------------------------------------------

QueryError notFound(const std::string& what) {
    // The caller names just the subject: "User" becomes "User not found." The error is returned,
    // not thrown, so the throw stays visible at the place of the check.
    return QueryError(400, "404", what + " not found.");
}

// Used for values that are readable but not acceptable, such as a number that does not parse; a
// body of the wrong structure gets malformedBody() instead.
QueryError invalid(const std::string& what) {
    return QueryError(400, "20", "Invalid query: " + what);
}

// The text must read well before "already exists.", as "The user id" does.
QueryError duplicate(const std::string& what) {
    return QueryError(400, "409", what + " already exists.");
}

// ---- reading request bodies ----------------------------------------------------------------

JsonDocument parseObject(std::string_view body) {
    JsonDocument doc = parseBody(body);
    // A body that is an array or a bare scalar is refused here, so the callers can look up members
    // in root() without checking its kind again.
    if (!doc.isObject()) {
        throw malformedBody();
    }
    return doc;
}

// The object member `key` of `object`; malformed when missing or not an object.
JsonValue objectMember(JsonValue object, std::string_view key) {
    const auto value = object.find(key);
    if (!value || !value->isObject()) {
        throw malformedBody();
    }
    return *value;
}

// The text of an optional scalar member; malformed when it is an object, an array or null.
std::optional<std::string> textMember(JsonValue object, std::string_view key) {
    const auto value = object.find(key);
    if (!value) {
        return std::nullopt;
    }
    // Callers get text whatever scalar was sent, so an id may arrive as a number or as a string
    // and is compared in one form.
    auto text = scalarText(*value);
    if (!text) {
        throw malformedBody();
    }
    // Copied into a string of its own, so the result does not depend on how long the document
    // lives.
    return std::string(*text);
}

// Reads a signed decimal number that must fill the whole text. "-5" passes; "", "12a", " 5" and
// "+5" are refused, and so is a number beyond 64 bits, which from_chars reports through ec.
int64_t integerOf(std::string_view text, const std::string& what) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        throw invalid(what + " '" + std::string(text) + "'");
    }
    return value;
}

// The fallback stands in for a missing member only. A member that is present but empty goes to
// integerOf and is refused.
int64_t integerMember(JsonValue object, std::string_view key, int64_t fallback) {
    const auto text = textMember(object, key);
    return text ? integerOf(*text, std::string(key)) : fallback;
}

// A date-time member: ISO 8601 text or milliseconds since 1970.
std::optional<int64_t> dateTimeMember(JsonValue object, std::string_view key) {
    const auto text = textMember(object, key);
    if (!text) {
        return std::nullopt;
    }
    // The ISO form is tried first. Text it does not accept must be a plain integer, so a value
    // that is neither ends as an invalid query naming the key.
    if (auto ms = parseIsoMs(*text)) {
        return ms;
    }
    return integerOf(*text, std::string(key));
}

// A boolean member sent as true/false, "true"/"false" or 1/0, stored as "true" or "false".
std::optional<std::string> flagMember(JsonValue object, std::string_view key) {
    const auto text = textMember(object, key);
    if (!text) {
        return std::nullopt;
    }
    // The comparison is exact: "True" or "yes" falls through both tests and is refused. Storing
    // just two spellings lets appendUser write the value unquoted as a JSON boolean.
    if (*text == "true" || *text == "1") {
        return "true";
    }
    if (*text == "false" || *text == "0") {
        return "false";
    }
    throw invalid(std::string(key) + " '" + *text + "'");
}

// A missing parameter gives no value, while one sent empty gives an empty text. For a number this
// matters: without "limit" the callers use "0", but an empty limit is refused by integerOf.
std::optional<std::string> paramOf(const QueryParams& params, const std::string& key) {
    const auto it = params.find(key);
    return it == params.end() ? std::nullopt : std::optional(it->second);
}

// ---- selection and order -------------------------------------------------------------------

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    // An empty part matches everything, so a request without search_text filters nothing out.
    return part.empty() || toLowerAscii(text).find(toLowerAscii(part)) != std::string::npos;
}

// Empty text does not count as a number, and neither does one with a sign or a decimal point. The
// result decides both how ids sort and whether they are written without quotes.
bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Ids compare as numbers when both are decimal numbers, else as texts.
bool idLess(std::string_view a, std::string_view b) {
    // No conversion is needed, so ids of any length work: without leading zeros the longer number
    // is the larger one, and equal lengths compare correctly as text. "9" comes before "10"
    // because 1 < 2, where a plain text comparison would put "10" first.
    if (allDigits(a) && allDigits(b) && a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a < b;
}

// "column:descending" ("name:false"); the column must be one of `columns`.
std::pair<std::string, bool> orderOf(std::string_view order_by, std::string_view fallback,
                                     std::initializer_list<std::string_view> columns) {
    // An empty order_by takes the fallback, which passes through the same checks and so must name
    // one of the columns too.
    const std::string_view text = order_by.empty() ? fallback : order_by;
    const size_t colon = text.find(':');
    const std::string column(text.substr(0, colon));
    // The direction tells whether the order is descending. "name" alone sorts ascending and
    // "name:true" descending, but "name:" has an empty direction and is refused.
    const std::string_view direction =
        colon == std::string_view::npos ? std::string_view("false") : text.substr(colon + 1);
    if (std::find(columns.begin(), columns.end(), column) == columns.end() ||
        (direction != "true" && direction != "false")) {
        throw invalid("order_by '" + std::string(order_by) + "'");
    }
    return {column, direction == "true"};
}

// The group a request names: "1" is every user's group, also on a site without a group "1";
// -1 stands for "every group".
int groupFilter(const Site& site, std::string_view id) {
    const int group = site.findGroup(id);
    // The difference between -1 and the root's own position shows for users without a group: -1
    // switches the filter off and keeps them, while a position would drop them in selectUsers. A
    // group "1" that has a parent is filtered like every other group.
    if (group >= 0) {
        // The root of the tree holds every user below it.
        return site.groups[group].parent < 0 && id == "1" ? -1 : group;
    }
    if (id == "1") {
        return -1;
    }
    throw notFound("User group");
}

// What the v1 list and the v2 search ask of selectUsers. The defaults mean no restriction: group
// -1 is every group, limit 0 is no limit and an empty order_by is the default order. Each caller
// fills just the members its request can carry, so searchUsers leaves last_modified at 0 and
// listUsers leaves search_text empty.
struct UserSelection {
    std::string search_text;
    int group = -1;
    std::string order_by;
    int64_t limit = 0;
    int64_t offset = 0;
    int64_t last_modified = 0;
};

// Positions in site.users of the selected users, ordered; `total` counts them before the page.
std::vector<int> selectUsers(const Site& site, const UserSelection& selection, size_t& total) {
    // Checked before the users are walked, so a bad order_by is refused even when no user would
    // match.
    const auto [column, descending] =
        orderOf(selection.order_by, "user_id:false", {"user_id", "name"});
    std::vector<int> chosen;
    for (size_t i = 0; i < site.users.size(); ++i) {
        const User& user = site.users[i];
        // The bound is inclusive: a user whose last_modified equals the requested value is still
        // returned.
        if (user.deleted || user.last_modified < selection.last_modified) {
            continue;
        }
        // A user without a group belongs to no particular group and is left out here. The test for
        // a negative position comes first, so groupWithin is called with real positions only.
        if (selection.group >= 0 &&
            (user.group < 0 || !site.groupWithin(user.group, selection.group))) {
            continue;
        }
        if (!containsIgnoringCase(user.name, selection.search_text) &&
            !containsIgnoringCase(user.user_id, selection.search_text)) {
            continue;
        }
        chosen.push_back(static_cast<int>(i));
    }
    // Descending order swaps the two operands instead of negating the result. Negation would make
    // equal users each come before the other, which std::stable_sort does not allow. With the
    // swap, users of the same name keep their order in the Site in both directions.
    std::stable_sort(chosen.begin(), chosen.end(), [&](int a, int b) {
        const User& x = site.users[descending ? b : a];
        const User& y = site.users[descending ? a : b];
        return column == "name" ? x.name < y.name : idLess(x.user_id, y.user_id);
    });
    total = chosen.size();
    // A negative offset counts as 0, and one past the end gives an empty page. With 5 chosen
    // users, offset 3 and limit 4, the first 3 are erased and the remaining 2 are returned, while
    // total stays 5.
    const size_t from =
        std::min(chosen.size(), static_cast<size_t>(std::max<int64_t>(0, selection.offset)));
    chosen.erase(chosen.begin(), chosen.begin() + static_cast<std::ptrdiff_t>(from));
    // A limit of 0 or less means no limit. The size test is needed because resize would otherwise
    // lengthen a short page with zeros, and position 0 is a real user.
    if (selection.limit > 0 && chosen.size() > static_cast<size_t>(selection.limit)) {
        chosen.resize(static_cast<size_t>(selection.limit));
    }
    return chosen;
}

// ---- writing replies -----------------------------------------------------------------------

// `"key":raw`
void appendRaw(std::string& out, std::string_view key, std::string_view raw) {
    // Neither the key nor the value is escaped or quoted, so raw must already be valid JSON, such
    // as a number, true or false, or the result of idJson.
    out.push_back('"');
    out.append(key);
    out.append("\":");
    out.append(raw);
}

// A JSON string.
std::string textJson(std::string_view text) {
    std::string out = "\"";
    out += jsonEscape(text);
    out += '"';
    return out;
}

// An id as a JSON number when it is a decimal number, else as a text (v2 replies).
std::string idJson(std::string_view id) {
    // "1001" is written as 1001, while "a7" is written as "a7" with its quotes.
    return allDigits(id) ? std::string(id) : textJson(id);
}

// `{"Name":{"total":…,"rows":[…]},"Response":…}` around rows already written.
std::string collectionReply(std::string_view collection, std::string_view total_json,
                            const std::string& rows) {
    // total_json goes in as it stands, which lets the caller choose its form: v1 replies pass it
    // through textJson and get "12" in quotes, v2 replies pass the bare 12.
    std::string out = "{\"";
    out.append(collection);
    out.append("\":{\"total\":");
    out.append(total_json);
    out.append(",\"rows\":[");
    out.append(rows);
    out.append("]},");
    appendEnvelope(out, "0", "Success");
    out.push_back('}');
    return out;
}

// Relies on the buffer holding nothing but rows: an empty buffer means that the next row is the
// first. It cannot serve for a list written in the middle of a reply, which is why userDetail
// keeps a flag of its own.
void separate(std::string& out) {
    if (!out.empty()) {
        out.push_back(',');
    }
}

// The parameter is a position in site.users, as stored in Card::user, not a user id. Every call
// walks all the cards.
int cardCount(const Site& site, int user) {
    return static_cast<int>(std::count_if(site.cards.begin(), site.cards.end(),
                                          [&](const Card& card) { return card.user == user; }));
}

// Selects how scalars are written: V1 is used by listUsers and userDetail, V2 by searchUsers.
enum class Shape { V1, V2 };

// One user's members. V1: every scalar a text, date-times as ISO 8601 text; V2: numbers and
// booleans as such, date-times in milliseconds since 1970. The object is left open, so that the
// user's own reply can add its cards and custom fields.
void appendUser(std::string& out, const Site& site, int u, Shape shape) {
    const User& user = site.users[u];
    const bool v2 = shape == Shape::V2;
    // A user without a group is shown in "1", "All Users". This is the counterpart of
    // applyUserMembers, which stores -1 when a request names "1" and the site has no such group.
    const UserGroup* group = user.group >= 0 ? &site.groups[user.group] : nullptr;
    const std::string group_id = group ? group->id : "1";
    out.push_back('{');
    appendMember(out, "user_id", user.user_id);
    out.push_back(',');
    appendMember(out, "name", user.name);
    out.append(",\"user_group_id\":{");
    if (v2) {
        appendRaw(out, "id", idJson(group_id));
    } else {
        appendMember(out, "id", group_id);
    }
    out.push_back(',');
    appendMember(out, "name", group ? group->name : "All Users");
    out.push_back('}');
    for (const auto& [key, value] : Members{{"email", user.email},
                                            {"phone", user.phone},
                                            {"user_title", user.user_title},
                                            {"department", user.department}}) {
        out.push_back(',');
        appendMember(out, key, value);
    }
    const std::string start = v2 ? std::to_string(user.start_ms) : serverTime(user.start_ms);
    const std::string expiry = v2 ? std::to_string(user.expiry_ms) : serverTime(user.expiry_ms);
    const std::string cards = std::to_string(cardCount(site, u));
    const std::string fingerprints = std::to_string(user.fingerprint_count);
    const std::string faces = std::to_string(user.face_count);
    const std::string modified = std::to_string(user.last_modified);
    // Each value is text that is also a valid JSON number or boolean, apart from the v1
    // date-times, which are never written raw. That allows one table for both shapes, quoted for
    // V1 and bare for V2. "expired" is worked out against site.now_ms at each reply, and a user
    // whose expiry equals that moment is not yet expired.
    for (const auto& [key, value] :
         Members{{"disabled", user.disabled},
                 {"expired", user.expiry_ms < site.now_ms ? "true" : "false"},
                 {"start_datetime", start},
                 {"expiry_datetime", expiry},
                 {"photo_exists", user.photo_exists ? "true" : "false"},
                 {"pin_exists", user.pin_exists ? "true" : "false"},
                 {"password_exists", "false"},
                 {"card_count", cards},
                 {"fingerprint_template_count", fingerprints},
                 {"face_count", faces},
                 {"visual_face_count", "0"},
                 {"qr_count", "0"},
                 {"mobile_count", "0"},
                 {"last_modified", modified}}) {
        out.push_back(',');
        if (v2) {
            appendRaw(out, key, value);
        } else {
            appendMember(out, key, value);
        }
    }
}

// One card, v1; the holder is written when `with_holder` (the card list; a user's own cards
// leave it out).
void appendCard(std::string& out, const Site& site, const Card& card, bool with_holder) {
    out.push_back('{');
    const std::string status = std::to_string(card.status);
    for (const auto& [key, value] : Members{{"id", card.id},
                                            {"card_id", card.card_id},
                                            {"display_card_id", card.display_card_id},
                                            {"status", status},
                                            {"is_blocked", card.is_blocked},
                                            {"is_assigned", card.user >= 0 ? "true" : "false"},
                                            {"mobile_card", card.mobile_card}}) {
        // The id is the first member and takes no comma; moving it within the table would break
        // the JSON.
        if (key != "id") {
            out.push_back(',');
        }
        appendMember(out, key, value);
    }
    out.append(",\"card_type\":");
    appendObject(out, {{"id", std::to_string(card.type_id)},
                       {"name", cardTypeName(card.type_id)},
                       {"type", std::to_string(cardTypeCode(card.type_id))}});
    if (!card.wiegand_format_id.empty()) {
        out.append(",\"wiegand_format_id\":");
        appendObject(out, {{"id", card.wiegand_format_id}});
    }
    // A card without a holder has no "user_id" member at all. The test on card.user also protects
    // the lookup in site.users, since -1 is no position.
    if (with_holder && card.user >= 0) {
        out.append(",\"user_id\":");
        appendObject(out, {{"user_id", site.users[card.user].user_id},
                           {"name", site.users[card.user].name}});
    }
    out.push_back('}');
}

// A field without a name is written without the member, which a client can tell apart from an
// empty name.
void appendCustomFieldRef(std::string& out, const CustomField& field) {
    out.append("{");
    appendMember(out, "id", field.id);
    if (field.name) {
        out.push_back(',');
        appendMember(out, "name", *field.name);
    }
    out.append("}");
}

// The pointer leads into site.custom_fields and holds as long as that vector is not changed. An
// unknown id gives nullptr, which the caller must check.
const CustomField* findCustomField(const Site& site, std::string_view id) {
    for (const CustomField& field : site.custom_fields) {
        if (field.id == id) {
            return &field;
        }
    }
    return nullptr;
}

// One more than the highest numeric id, but at least first. Ids "1", "7" and "x" with first 1 give
// "8"; groups "1" and "1002" with first 1001 give "1003"; no ids at all give first itself.
std::string nextId(const std::vector<std::string>& ids, int64_t first) {
    int64_t next = first;
    for (const std::string& id : ids) {
        // Ids that are not numbers are passed over, since integerOf would throw on them. Those of
        // 18 digits or more are ignored too, which keeps both the conversion and the + 1 well
        // inside 64 bits.
        if (allDigits(id) && id.size() < 18) {
            next = std::max(next, integerOf(id, "id") + 1);
        }
    }
    return std::to_string(next);
}

// last_modified is a running number, not a time: each create or update takes the highest one so
// far plus 1. A client that remembers the highest value it has seen can thus ask listUsers for
// what is newer. Deleted users count as well, so the number does not fall back while their records
// remain.
int64_t nextLastModified(const Site& site) {
    int64_t last = 0;
    for (const User& user : site.users) {
        last = std::max(last, user.last_modified);
    }
    return last + 1;
}

// The members of a "User" object that create and update share; only the given ones change.
void applyUserMembers(Site& site, JsonValue object, User& user) {
    // Works on a User that is not yet in the Site, and merely reads the Site itself. A refusal
    // halfway through therefore leaves a partly filled local object and no partly changed user.
    if (auto name = textMember(object, "name")) {
        user.name = *name;
    }
    // The table pairs each key with a pointer to the string member it fills. A member sent as an
    // empty text clears the field, a missing one leaves it alone.
    for (const auto& [key, field] :
         {std::pair{"email", &User::email}, std::pair{"phone", &User::phone},
          std::pair{"user_title", &User::user_title}, std::pair{"department", &User::department},
          std::pair{"photo", &User::photo}}) {
        if (auto text = textMember(object, key)) {
            user.*field = *text;
        }
    }
    if (auto disabled = flagMember(object, "disabled")) {
        user.disabled = *disabled;
    }
    if (auto start = dateTimeMember(object, "start_datetime")) {
        user.start_ms = *start;
    }
    if (auto expiry = dateTimeMember(object, "expiry_datetime")) {
        user.expiry_ms = *expiry;
    }
    // The group may be missing here, because an update need not repeat it; createUser insists on
    // it before calling. Once present, it must be an object with an id.
    if (object.find("user_group_id")) {
        const auto id = textMember(objectMember(object, "user_group_id"), "id");
        if (!id) {
            throw malformedBody();
        }
        const int group = site.findGroup(*id);
        // "1" is accepted even without such a group, and the -1 from findGroup is then stored as
        // "no group".
        if (group < 0 && *id != "1") {
            throw notFound("User group");
        }
        user.group = group;
    }
    if (!user.photo.empty()) {
        user.photo_exists = true;
    }
}

// The cards a "User" object assigns ("cards": [{"id"}]), checked before anything changes.
std::vector<int> cardsToAssign(const Site& site, JsonValue object, int user) {
    std::vector<int> cards;
    const auto list = object.find("cards");
    // A missing list and an empty one both give no cards. updateUser has to tell them apart and
    // looks for the member itself.
    if (!list) {
        return cards;
    }
    if (!list->isArray()) {
        throw malformedBody();
    }
    for (const JsonValue item : list->elements()) {
        const auto id = textMember(item, "id");
        if (!id) {
            throw malformedBody();
        }
        const int card = site.findCard(*id);
        if (card < 0) {
            throw notFound("Card");
        }
        // A card this user already holds passes, so that an update can send the full list again.
        // For a new user the position is one that no live user holds yet, so every card held by
        // somebody else is refused.
        if (site.cards[card].user >= 0 && site.cards[card].user != user) {
            throw duplicate("The card's holder");
        }
        cards.push_back(card);
    }
    return cards;
}

void appendGroup(std::string& out, const Site& site, size_t g, bool v2) {
    const UserGroup& group = site.groups[g];
    const int depth = site.groupDepth(static_cast<int>(g));
    // Counts the live users placed directly in this group. Users of its subgroups are not added,
    // and users without a group appear in no count.
    const auto members = std::count_if(site.users.begin(), site.users.end(), [&](const User& u) {
        return !u.deleted && u.group == static_cast<int>(g);
    });
    out.push_back('{');
    if (v2) {
        appendRaw(out, "id", idJson(group.id));
        out.push_back(',');
        appendMember(out, "name", group.name);
        out.push_back(',');
        appendRaw(out, "depth", std::to_string(depth));
        out.push_back(',');
        appendRaw(out, "user_count", std::to_string(members));
        // A root group has no parent_id member. The test also keeps -1 from being used as a
        // position.
        if (group.parent >= 0) {
            out.append(",\"parent_id\":{");
            appendRaw(out, "id", idJson(site.groups[group.parent].id));
            out.push_back(',');
            appendMember(out, "name", site.groups[group.parent].name);
            out.push_back('}');
        }
    } else {
        appendMember(out, "id", group.id);
        out.push_back(',');
        appendMember(out, "name", group.name);
        out.push_back(',');
        appendMember(out, "depth", std::to_string(depth));
        out.push_back(',');
        appendMember(out, "user_count", std::to_string(members));
        if (group.parent >= 0) {
            out.append(",\"parent_id\":");
            appendObject(out, {{"id", site.groups[group.parent].id},
                               {"name", site.groups[group.parent].name}});
        }
    }
    out.push_back('}');
}

} // namespace

// ---- users -------------------------------------------------------------------------------------

std::string searchUsers(const Site& site, std::string_view body) {
    const JsonDocument doc = parseObject(body);
    const JsonValue query = doc.root();
    UserSelection selection;
    selection.search_text = textMember(query, "search_text").value_or("");
    // Without a group the search covers "1", which groupFilter normally turns into "every group".
    // An id that is not found refuses the request instead of giving an empty list.
    selection.group = groupFilter(site, textMember(query, "user_group_id").value_or("1"));
    selection.order_by = textMember(query, "order_by").value_or("");
    selection.limit = integerMember(query, "limit", 0);
    selection.offset = integerMember(query, "offset", 0);
    size_t total = 0;
    std::string rows;
    for (int u : selectUsers(site, selection, total)) {
        separate(rows);
        appendUser(rows, site, u, Shape::V2);
        // appendUser leaves its object open; the row is closed here because the search adds
        // nothing to it.
        rows.push_back('}');
    }
    return collectionReply("UserCollection", std::to_string(total), rows);
}

std::string listUsers(const Site& site, const QueryParams& params) {
    UserSelection selection;
    selection.group = groupFilter(site, paramOf(params, "group_id").value_or("1"));
    selection.order_by = paramOf(params, "order_by").value_or("");
    selection.limit = integerOf(paramOf(params, "limit").value_or("0"), "limit");
    selection.offset = integerOf(paramOf(params, "offset").value_or("0"), "offset");
    // Lets a client fetch just the users created or changed since a number it has seen; without
    // the parameter the bound is 0.
    selection.last_modified =
        integerOf(paramOf(params, "last_modified").value_or("0"), "last_modified");
    size_t total = 0;
    std::string rows;
    for (int u : selectUsers(site, selection, total)) {
        separate(rows);
        appendUser(rows, site, u, Shape::V1);
        rows.push_back('}');
    }
    return collectionReply("UserCollection", textJson(std::to_string(total)), rows);
}

std::string userDetail(const Site& site, std::string_view user_id) {
    const int u = site.findLiveUser(user_id);
    if (u < 0) {
        throw notFound("User");
    }
    const User& user = site.users[u];
    std::string out = "{\"User\":";
    // The user's object stays open until the cards, the custom fields and perhaps the photo have
    // been added to it.
    appendUser(out, site, u, Shape::V1);
    out.append(",\"cards\":[");
    bool first = true;
    for (const Card& card : site.cards) {
        if (card.user == u) {
            out.append(first ? "" : ",");
            first = false;
            appendCard(out, site, card, false);
        }
    }
    out.append("],\"user_custom_fields\":[");
    first = true;
    for (const auto& [field_id, value] : user.custom_fields) {
        const CustomField* field = findCustomField(site, field_id);
        // A value whose field is not defined in the site is left out. The flag for the comma is
        // cleared after this test, so a skipped value at the start leaves no stray comma.
        if (field == nullptr) {
            continue;
        }
        out.append(first ? "{\"custom_field\":" : ",{\"custom_field\":");
        first = false;
        appendCustomFieldRef(out, *field);
        out.push_back(',');
        appendMember(out, "item", value);
        out.push_back('}');
    }
    out.push_back(']');
    if (!user.photo.empty()) {
        out.push_back(',');
        appendMember(out, "photo", user.photo);
    }
    // Closes the user and separates it from the envelope, which stands beside "User" and not
    // inside it.
    out.append("},");
    appendEnvelope(out, "0", "Success");
    out.push_back('}');
    return out;
}

std::string createUser(Site& site, std::string_view body) {
    const JsonDocument doc = parseObject(body);
    const JsonValue object = objectMember(doc.root(), "User");
    const auto user_id = textMember(object, "user_id");
    if (!user_id || user_id->empty()) {
        throw malformedBody();
    }
    // Only a live user blocks the id. One that was deleted is found by findUser further down and
    // replaced.
    if (site.findLiveUser(*user_id) >= 0) {
        throw duplicate("The user id");
    }
    if (!object.find("user_group_id")) {
        throw malformedBody();
    }
    // A user deleted earlier gives its place (and its events) to the new one.
    const int old = site.findUser(*user_id);
    // The position has to be known before the user is stored, because cardsToAssign compares it
    // with the cards' holders. With 4 users and a new id it is 4, the place push_back will fill.
    const int index = old >= 0 ? old : static_cast<int>(site.users.size());
    // Starts from a default User even when an old place is reused, so none of the deleted user's
    // members carry over.
    User user;
    user.user_id = *user_id;
    applyUserMembers(site, object, user);
    const std::vector<int> cards = cardsToAssign(site, object, index);
    user.last_modified = nextLastModified(site);
    if (old >= 0) {
        site.users[old] = std::move(user);
    } else {
        site.users.push_back(std::move(user));
    }
    // The cards are linked last, after every check that can refuse the request, so no card points
    // to a user that was never stored.
    for (int card : cards) {
        site.cards[card].user = index;
    }
    return envelopeReply("0", "Success");
}

std::string updateUser(Site& site, std::string_view user_id, std::string_view body) {
    const int u = site.findLiveUser(user_id);
    if (u < 0) {
        throw notFound("User");
    }
    const JsonDocument doc = parseObject(body);
    const JsonValue object = objectMember(doc.root(), "User");
    // The changes go to a copy, which replaces the stored user once the members and the cards have
    // both been accepted.
    User changed = site.users[u];
    applyUserMembers(site, object, changed);
    // Without "cards" the user keeps its cards; an empty list takes all of them away.
    const bool new_cards = object.find("cards").has_value();
    const std::vector<int> cards = cardsToAssign(site, object, u);
    changed.last_modified = nextLastModified(site);
    site.users[u] = std::move(changed);
    if (new_cards) {
        // The list replaces the old cards, and releasing must come before assigning. If the user
        // holds cards 2 and 5 and the list names 5 and 8, first 2 and 5 are freed, then 5 and 8
        // assigned. In the other order the new cards would be freed again.
        for (Card& card : site.cards) {
            if (card.user == u) {
                card.user = -1;
            }
        }
        for (int card : cards) {
            site.cards[card].user = u;
        }
    }
    return envelopeReply("0", "Success");
}

std::string deleteUsers(Site& site, const QueryParams& params) {
    const auto ids = paramOf(params, "id");
    if (!ids || ids->empty()) {
        throw invalid("id");
    }
    // The ids are separated by "+", which the query decoding turned into blanks.
    std::vector<int> users;
    size_t start = 0;
    // The loop runs while start <= size because end is capped at the size, and start = end + 1
    // then goes past it. For "12 15" it reads 0 to 2 and 3 to 5, then stops at start 6. Doubled or
    // trailing separators give empty pieces, which are skipped.
    while (start <= ids->size()) {
        const size_t end = std::min(ids->find_first_of(" +", start), ids->size());
        const std::string id = ids->substr(start, end - start);
        if (!id.empty()) {
            const int u = site.findLiveUser(id);
            if (u < 0) {
                // One unknown id refuses the whole request. Nobody has been deleted at this point,
                // as the positions are merely collected.
                throw notFound("User");
            }
            users.push_back(u);
        }
        start = end + 1;
    }
    for (int u : users) {
        // The record stays in place so that the positions of the other users remain right and
        // createUser can reuse it. An id given twice does no harm, since the second pass finds
        // nothing left to change.
        site.users[u].deleted = true;
        for (Card& card : site.cards) {
            if (card.user == u) {
                card.user = -1;
            }
        }
    }
    return envelopeReply("0", "Success");
}

std::string customFields(const Site& site) {
    std::string rows;
    int order = 0;
    for (const CustomField& field : site.custom_fields) {
        separate(rows);
        rows.push_back('{');
        appendMember(rows, "id", field.id);
        if (field.name) {
            rows.push_back(',');
            appendMember(rows, "name", *field.name);
        }
        rows.push_back(',');
        appendMember(rows, "type", std::to_string(field.type));
        rows.push_back(',');
        // The order is the field's place in the site's list, counted from 1.
        appendMember(rows, "order", std::to_string(++order));
        rows.push_back('}');
    }
    return collectionReply("CustomFieldCollection",
                           textJson(std::to_string(site.custom_fields.size())), rows);
}

// ---- cards -------------------------------------------------------------------------------------

std::string listCards(const Site& site, const QueryParams& params) {
    const int64_t offset = integerOf(paramOf(params, "offset").value_or("0"), "offset");
    const int64_t limit = integerOf(paramOf(params, "limit").value_or("0"), "limit");
    // Negative values are refused here, while selectUsers lets them pass as 0 or as no limit. The
    // check has to precede the conversions to size_t, which would turn -1 into a huge number.
    if (offset < 0 || limit < 0) {
        throw invalid("offset and limit");
    }
    std::string rows;
    const size_t from = std::min(site.cards.size(), static_cast<size_t>(offset));
    // A limit of 0 lists everything from the offset on. With 10 cards, offset 8 and limit 5, the
    // range runs from 8 to min(10, 13) = 10 and gives 2 cards; the total in the reply is still 10.
    const size_t to = limit == 0 ? site.cards.size()
                                 : std::min(site.cards.size(), from + static_cast<size_t>(limit));
    for (size_t i = from; i < to; ++i) {
        separate(rows);
        appendCard(rows, site, site.cards[i], true);
    }
    return collectionReply("CardCollection", textJson(std::to_string(site.cards.size())), rows);
}

std::string createCards(Site& site, std::string_view body) {
    const JsonDocument doc = parseObject(body);
    const JsonValue collection = objectMember(doc.root(), "CardCollection");
    const auto list = collection.find("rows");
    if (!list || !list->isArray()) {
        throw malformedBody();
    }
    // New cards gather here and join the Site together at the end, so an error in the last row
    // also discards the rows before it.
    std::vector<Card> added;
    // Holds the numbers of the site's cards and, as the loop goes on, those of this request, so a
    // number repeated within one body is refused like one that already exists.
    std::set<std::string> numbers;
    for (const Card& card : site.cards) {
        numbers.insert(card.card_id);
    }
    std::vector<std::string> ids;
    for (const Card& card : site.cards) {
        ids.push_back(card.id);
    }
    for (const JsonValue item : list->elements()) {
        const JsonValue type = objectMember(item, "card_type");
        const auto type_id = textMember(type, "id");
        const auto card_id = textMember(item, "card_id");
        if (!type_id || !card_id || card_id->empty()) {
            throw malformedBody();
        }
        Card card;
        card.type_id = static_cast<int>(integerOf(*type_id, "card_type.id"));
        card.card_id = *card_id;
        // The displayed number falls back to the card number when the request gives none.
        card.display_card_id = textMember(item, "display_card_id").value_or(*card_id);
        if (item.find("wiegand_format_id")) {
            card.wiegand_format_id =
                textMember(objectMember(item, "wiegand_format_id"), "id").value_or("");
            const bool known = std::any_of(
                site.wiegand_formats.begin(), site.wiegand_formats.end(),
                [&](const WiegandFormat& format) { return format.id == card.wiegand_format_id; });
            // An empty or missing id inside wiegand_format_id counts as "no format" and passes;
            // any other must be one the site knows.
            if (!card.wiegand_format_id.empty() && !known) {
                throw notFound("Wiegand format");
            }
        }
        if (!numbers.insert(card.card_id).second) {
            throw duplicate("The card " + card.card_id);
        }
        card.id = nextId(ids, 1);
        // The new id joins the list at once, so that the next card gets the one after it: with a
        // highest id of 7, two cards become 8 and 9.
        ids.push_back(card.id);
        added.push_back(std::move(card));
    }
    std::string rows;
    for (const Card& card : added) {
        separate(rows);
        appendObject(rows, {{"id", card.id}, {"card_id", card.card_id}});
    }
    // Appending leaves the positions of the existing cards unchanged. The rows of the reply follow
    // the order of the request, so a client can match its cards to their new ids.
    site.cards.insert(site.cards.end(), added.begin(), added.end());
    return collectionReply("CardCollection", textJson(std::to_string(added.size())), rows);
}

std::string wiegandFormats(const Site& site) {
    std::string rows;
    for (const WiegandFormat& format : site.wiegand_formats) {
        separate(rows);
        appendObject(rows, {{"id", format.id},
                            {"name", format.name},
                            {"description", format.description},
                            {"length", std::to_string(format.length)}});
    }
    return collectionReply("WiegandFormatCollection",
                           textJson(std::to_string(site.wiegand_formats.size())), rows);
}

// ---- user groups -------------------------------------------------------------------------------

std::string listUserGroups(const Site& site) {
    std::string rows;
    for (size_t g = 0; g < site.groups.size(); ++g) {
        separate(rows);
        appendGroup(rows, site, g, false);
    }
    return collectionReply("UserGroupCollection", textJson(std::to_string(site.groups.size())),
                           rows);
}

std::string searchUserGroups(const Site& site, std::string_view body) {
    const JsonDocument doc = parseObject(body);
    const JsonValue query = doc.root();
    // Unset means that no list was sent and every group is returned; an empty list is a real
    // filter and returns none.
    std::optional<std::set<std::string>> wanted;
    if (auto list = query.find("user_group_id_list")) {
        if (!list->isArray()) {
            throw malformedBody();
        }
        wanted.emplace();
        for (const JsonValue item : list->elements()) {
            auto id = scalarText(item);
            if (!id) {
                throw malformedBody();
            }
            wanted->emplace(*id);
        }
    }
    std::string rows;
    size_t total = 0;
    for (size_t g = 0; g < site.groups.size(); ++g) {
        // Ids that match no group are passed over without a refusal, so the total can be smaller
        // than the list sent.
        if (wanted && !wanted->count(site.groups[g].id)) {
            continue;
        }
        separate(rows);
        appendGroup(rows, site, g, true);
        ++total;
    }
    return collectionReply("UserGroupCollection", std::to_string(total), rows);
}

std::string createUserGroup(Site& site, std::string_view body) {
    const JsonDocument doc = parseObject(body);
    const JsonValue object = objectMember(doc.root(), "UserGroup");
    const auto name = textMember(object, "name");
    const auto parent_id = textMember(objectMember(object, "parent_id"), "id");
    if (!name || name->empty() || !parent_id) {
        throw malformedBody();
    }
    const int parent = site.findGroup(*parent_id);
    // The parent must really exist. The special reading of "1" in groupFilter does not apply here,
    // because the new group needs a position to hang from.
    if (parent < 0) {
        throw notFound("User group");
    }
    for (const UserGroup& group : site.groups) {
        // Names must differ among the children of one parent only; the same name may be used
        // elsewhere in the tree. The comparison is exact, including case.
        if (group.parent == parent && group.name == *name) {
            throw duplicate("The user group name");
        }
    }
    std::vector<std::string> ids;
    for (const UserGroup& group : site.groups) {
        ids.push_back(group.id);
    }
    // Numbering begins at 1001 and continues after the highest numeric id in the site.
    const std::string id = nextId(ids, 1001);
    site.groups.push_back({id, *name, parent});
    std::string out = "{\"UserGroup\":";
    appendObject(out, {{"id", id}, {"name", *name}});
    out.push_back(',');
    appendEnvelope(out, "0", "Success");
    out.push_back('}');
    return out;
}

// ---- doors -------------------------------------------------------------------------------------

std::string searchDoors(const Site& site, std::string_view body) {
    const JsonDocument doc = parseObject(body);
    const JsonValue query = doc.root();
    const std::string search_text = textMember(query, "search_text").value_or("");
    const std::string group = textMember(query, "door_group_id").value_or("1");
    const auto [column, descending] = orderOf(textMember(query, "order_by").value_or(""),
                                              "id:false", {"id", "name", "door_group_id.name"});
    const int64_t limit = integerMember(query, "limit", 0);
    const int64_t offset = integerMember(query, "offset", 0);
    std::vector<size_t> chosen;
    for (size_t d = 0; d < site.doors.size(); ++d) {
        const Door& door = site.doors[d];
        // "1" stands for all doors. Unlike for users, a group id that no door carries gives an
        // empty result and no refusal. A door without a name is matched as an empty one, so it is
        // found only when there is no search text.
        if ((group == "1" || door.group_id == group) &&
            containsIgnoringCase(door.name.value_or(""), search_text)) {
            chosen.push_back(d);
        }
    }
    // The operands are swapped for descending order as in selectUsers. This swap covers the
    // tie-break as well, so within one group the ids descend too.
    std::stable_sort(chosen.begin(), chosen.end(), [&](size_t a, size_t b) {
        const Door& x = site.doors[descending ? b : a];
        const Door& y = site.doors[descending ? a : b];
        if (column == "name") {
            return x.name.value_or("") < y.name.value_or("");
        }
        if (column == "door_group_id.name" && x.group_name != y.group_name) {
            return x.group_name < y.group_name; // doors of one group by id
        }
        return idLess(x.id, y.id);
    });
    const size_t total = chosen.size();
    // Same paging rules as for users: a negative offset starts at the beginning, a limit of 0 or
    // less returns the rest, and the total counts the matches before the page is cut.
    const size_t from = std::min(chosen.size(), static_cast<size_t>(std::max<int64_t>(0, offset)));
    const size_t to =
        limit > 0 ? std::min(chosen.size(), from + static_cast<size_t>(limit)) : chosen.size();
    std::string rows;
    for (size_t i = from; i < to; ++i) {
        const Door& door = site.doors[chosen[i]];
        separate(rows);
        rows.push_back('{');
        appendRaw(rows, "id", idJson(door.id));
        if (door.name) {
            rows.push_back(',');
            appendMember(rows, "name", *door.name);
        }
        rows.push_back(',');
        appendMember(rows, "description", door.description);
        rows.append(",\"door_group_id\":{");
        appendRaw(rows, "id", idJson(door.group_id));
        rows.push_back(',');
        appendMember(rows, "name", door.group_name);
        // The two durations are fixed and the same for every door.
        rows.append("},\"open_duration\":3,\"open_timeout\":10}");
    }
    return collectionReply("DoorCollection", std::to_string(total), rows);
}

std::string openDoors(Site& site, std::string_view body) {
    const JsonDocument doc = parseObject(body);
    const JsonValue collection = objectMember(doc.root(), "DoorCollection");
    const auto list = collection.find("rows");
    if (!list || !list->isArray()) {
        throw malformedBody();
    }
    // All ids are resolved before the first door is opened, so one unknown door refuses the
    // request with no count changed.
    std::vector<int> doors;
    for (const JsonValue item : list->elements()) {
        const auto id = textMember(item, "id");
        if (!id) {
            throw malformedBody();
        }
        const int door = site.findDoor(*id);
        if (door < 0) {
            throw notFound("Door");
        }
        doors.push_back(door);
    }
    for (int door : doors) {
        // Opening a door is recorded as a count. A door listed twice in one request is counted
        // twice.
        ++site.doors[door].open_count;
    }
    return envelopeReply("0", "Success");
}

} // namespace quillmere::bs2sim
