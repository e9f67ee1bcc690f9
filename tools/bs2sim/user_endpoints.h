#pragma once

// The user, card, custom field, user group, Wiegand format and door endpoints of the simulated
// server, as functions of the site and the request: the server routes, locks and records.
//
// Reply shapes follow the server: the v1 calls (GET users, users/{id}, cards, user_groups,
// setting/custom_fields, cards/wiegand_formats) send every scalar as a JSON string and date-times
// as ISO 8601 text ("2001-01-01T00:00:00.00Z"); the v2 searches (v2/users/search,
// v2/user_groups/search, v2/doors/search) send numbers and booleans as JSON numbers and
// booleans, and a user's date-times as milliseconds since 1970. Each reply ends with the
// envelope. A refused request throws QueryError (HTTP 400 with the envelope's code and message;
// code "700" for a body that is not what the call takes).

#include "site.h"

#include <map>
#include <string>
#include <string_view>

namespace quillmere::bs2sim {

// The decoded query parameters of a request (httplib::Params).
using QueryParams = std::multimap<std::string, std::string>;

// POST v2/users/search {limit, offset, search_text, user_group_id, order_by}: the users whose
// name or id holds search_text (letters compared without case), within the group and the groups
// below it ("1": every user), ordered by "user_id" or "name" (":true" descending).
std::string searchUsers(const Site& site, std::string_view body);
// GET users?limit&offset&group_id&order_by&last_modified: the same selection as v1 rows.
std::string listUsers(const Site& site, const QueryParams& params);
// GET users/{id}: {"User": {...}} with "cards", "user_custom_fields" and "photo" (when any).
std::string userDetail(const Site& site, std::string_view user_id);
// POST users {"User": {...}}: a new user; "cards" [{"id"}] assigns cards by record id.
std::string createUser(Site& site, std::string_view body);
// PUT users/{id} {"User": {...}}: the given members replace the user's.
std::string updateUser(Site& site, std::string_view user_id, std::string_view body);
// DELETE users?id=1+2: deletes the users (all or none) and frees their cards.
std::string deleteUsers(Site& site, const QueryParams& params);

// GET setting/custom_fields.
std::string customFields(const Site& site);
// GET cards?offset&limit: a page of every card (limit 0 or none: all), with the total.
std::string listCards(const Site& site, const QueryParams& params);
// POST cards {"CardCollection": {"rows": [{card_type: {id, type}, card_id, display_card_id,
// wiegand_format_id: {id}}]}}: new unassigned cards; the reply lists their record ids.
std::string createCards(Site& site, std::string_view body);
// GET cards/wiegand_formats.
std::string wiegandFormats(const Site& site);

// GET user_groups: every group with its depth and (below the root) its parent.
std::string listUserGroups(const Site& site);
// POST v2/user_groups/search {} or {"user_group_id_list": [...]}.
std::string searchUserGroups(const Site& site, std::string_view body);
// POST user_groups {"UserGroup": {"parent_id": {"id"}, "name"}}.
std::string createUserGroup(Site& site, std::string_view body);

// POST v2/doors/search {limit, offset, search_text, door_group_id, order_by}.
std::string searchDoors(const Site& site, std::string_view body);
// POST doors/open {"DoorCollection": {"rows": [{"id"}]}}: counts an opening of each door.
std::string openDoors(Site& site, std::string_view body);

} // namespace quillmere::bs2sim
