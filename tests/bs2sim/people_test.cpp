// The user, card, group and door endpoints of the simulator, in process: reply shapes (v1 texts,
// v2 numbers and booleans), selections, changes, refusals, and the fixture members they use.

#include "bs2sim/event_search.h"
#include "bs2sim/faults.h"
#include "bs2sim/site.h"
#include "bs2sim/site_generator.h"
#include "bs2sim/user_endpoints.h"
#include "core/base/error.h"
#include "core/base/json.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace quillmere::bs2sim {
namespace {

// Calls the endpoint functions directly on a Site loaded from JSON text, without a server or a
// session. Read functions give back JSON text that the tests parse again; change functions alter
// the same Site, whose vectors are then inspected. Links between users, groups and cards are
// positions in those vectors, with -1 for none, so a test can hold on to a position across later
// changes. Refusals by an endpoint arrive as QueryError, mistakes in a fixture as Error.
const char* kPeople = R"({
  "now": "2024-03-01T12:00:00Z",
  "user_groups": [{"id": "1", "name": "All Users"},
                  {"id": "1001", "name": "Production", "parent_id": "1"},
                  {"id": "1002", "name": "Night", "parent_id": {"id": "1001"}}],
  "custom_fields": [{"id": "1", "name": "Badge"}],
  "users": [{"user_id": "1", "name": "Admin", "user_group_id": "1"},
            {"user_id": "10", "name": "Zoe", "user_group_id": "1002",
             "start_datetime": 1577836800000, "custom_fields": {"1": "B-10"}},
            {"user_id": "9", "name": "Ana", "user_group_id": "1001", "disabled": true,
             "expiry_datetime": "2023-01-01T00:00:00Z"}],
  "cards": [{"card_id": "100", "user_id": "10", "is_blocked": "True"}, {"card_id": "101"}],
  "doors": [{"id": "12", "name": "Main"}, {"id": "13"}]
})";

// Every scalar below `value` (object members and array elements) is of `type`, or a string
// when `type` is String; for v2 replies at least one number and one boolean must show.
void collectScalarTypes(JsonValue value, std::set<JsonType>& types) {
    // Neither loop asks for the kind of the value first: one covers arrays, the other objects, and
    // a scalar passes through both with nothing to visit.
    for (const JsonValue element : value.elements()) {
        collectScalarTypes(element, types);
    }
    for (const JsonMember& member : value.members()) {
        collectScalarTypes(member.value, types);
    }
    // Containers stay out of the set. Counting them would add the object or array type to each
    // reply, and no set of plain types could match.
    if (!value.isObject() && !value.isArray()) {
        types.insert(value.type());
    }
}

std::set<JsonType> scalarTypes(const std::string& reply) {
    std::set<JsonType> types;
    // The parsed document is a temporary that lives until this statement ends. That is long
    // enough, because the walk finishes inside it and keeps types, not values.
    collectScalarTypes(JsonDocument::parse(reply).root(), types);
    return types;
}

QueryParams params(std::initializer_list<std::pair<const std::string, std::string>> list) {
    return QueryParams(list);
}

TEST(PeopleReplies, V1RepliesSendTextsAndV2SearchesNumbersAndBooleans) {
    const Site site = loadFixtureText(kPeople);
    // One bare number or boolean in a v1 reply would add a second type and break the equality.
    const std::set<JsonType> texts = {JsonType::String};
    EXPECT_EQ(scalarTypes(listUsers(site, {})), texts);
    EXPECT_EQ(scalarTypes(userDetail(site, "10")), texts);
    EXPECT_EQ(scalarTypes(listCards(site, {})), texts);
    EXPECT_EQ(scalarTypes(customFields(site)), texts);
    EXPECT_EQ(scalarTypes(wiegandFormats(site)), texts);
    EXPECT_EQ(scalarTypes(listUserGroups(site)), texts);
    const std::set<JsonType> v2 = {JsonType::String, JsonType::Number, JsonType::Boolean};
    EXPECT_EQ(scalarTypes(searchUsers(site, "{}")), v2);
    const std::set<JsonType> numbers = {JsonType::String, JsonType::Number};
    EXPECT_EQ(scalarTypes(searchUserGroups(site, "{}")), numbers);
    EXPECT_EQ(scalarTypes(searchDoors(site, "{}")), numbers);

    // Dates: ISO text in v1, milliseconds in v2.
    const JsonDocument v1_user = JsonDocument::parse(userDetail(site, "10"));
    // The fixture gives this date as 1577836800000 milliseconds. v1 turns it into text with two
    // decimals, while v2 below returns the number itself.
    EXPECT_EQ(v1_user.root().textAt("User.start_datetime"), "2020-01-01T00:00:00.00Z");
    EXPECT_EQ(v1_user.root().at("User.cards").element(0).textAt("is_blocked"), "True");
    EXPECT_EQ(v1_user.root().at("User.user_custom_fields").element(0).textAt("item"), "B-10");
    // Searching for zo finds Zoe, so letter case does not count. The total of 1 is the number of
    // matches, not of the three users.
    const JsonDocument v2_users = JsonDocument::parse(searchUsers(site, R"({"search_text":"zo"})"));
    EXPECT_EQ(v2_users.root().at("UserCollection.rows").element(0).at("start_datetime").jsonText(),
              "1577836800000");
    EXPECT_EQ(v2_users.root().at("UserCollection.total").jsonText(), "1");

    // The root group has no parent; a door without a name has no "name".
    const JsonDocument groups = JsonDocument::parse(listUserGroups(site));
    EXPECT_FALSE(groups.root().at("UserGroupCollection.rows").element(0).find("parent_id"));
    // Night stands third, under Production, which is under All Users: depths 2, 1 and 0. Its
    // parent was given as an object and Production's as plain text, and both forms load.
    EXPECT_EQ(groups.root().at("UserGroupCollection.rows").element(2).textAt("parent_id.name"),
              "Production");
    EXPECT_EQ(groups.root().at("UserGroupCollection.rows").element(2).textAt("depth"), "2");
    const JsonDocument doors = JsonDocument::parse(searchDoors(site, R"({"order_by":"id:false"})"));
    EXPECT_FALSE(doors.root().at("DoorCollection.rows").element(1).find("name"));
}

TEST(PeopleReplies, SelectionsPagesAndOrders) {
    const Site site = loadFixtureText(kPeople);
    // Joins the row ids of a reply in their order, so one comparison checks selection, page and
    // order together. Users carry their id under user_id, the other collections under id.
    auto ids = [](const std::string& reply, std::string_view collection) {
        std::string out;
        const JsonDocument doc = JsonDocument::parse(reply);
        for (const JsonValue row : doc.root().at(std::string(collection) + ".rows").elements()) {
            if (!out.empty()) {
                out += ',';
            }
            out += row.textAt(collection == "UserCollection" ? "user_id" : "id");
        }
        return out;
    };
    EXPECT_EQ(ids(listUsers(site, {}), "UserCollection"), "1,9,10"); // ids compare as numbers
    // The flag after the colon means descending: Zoe, Ana, Admin.
    EXPECT_EQ(ids(listUsers(site, params({{"order_by", "name:true"}})), "UserCollection"),
              "10,9,1");
    // User 9 is in group 1001 itself and user 10 in its child 1002, so a group filter takes in the
    // groups below it.
    EXPECT_EQ(ids(listUsers(site, params({{"group_id", "1001"}})), "UserCollection"), "9,10");
    EXPECT_EQ(ids(listUsers(site, params({{"limit", "1"}, {"offset", "1"}})), "UserCollection"),
              "9");
    EXPECT_EQ(
        ids(searchUsers(site, R"({"search_text":"A","order_by":"name:false"})"), "UserCollection"),
        "1,9");
    // The fixture gives the cards no id of their own; they are numbered from 1 in file order, so
    // skipping one leaves card 2. A limit beyond the end is no error.
    EXPECT_EQ(ids(listCards(site, params({{"offset", "1"}, {"limit", "5"}})), "CardCollection"),
              "2");
    // The total stays 2 with an offset past both cards, since it counts the selection and not the
    // page.
    EXPECT_EQ(JsonDocument::parse(listCards(site, params({{"offset", "5"}})))
                  .root()
                  .textAt("CardCollection.total"),
              "2");
    // The door orders the documentation names: by id, and by the door group's name (doors of
    // one group by id).
    const Site grouped = loadFixtureText(R"({"doors": [
      {"id": "3", "name": "C", "door_group_id": {"id": "2", "name": "West"}},
      {"id": "4", "name": "A", "door_group_id": {"id": "3", "name": "East"}},
      {"id": "2", "name": "B", "door_group_id": {"id": "2", "name": "West"}}]})");
    EXPECT_EQ(ids(searchDoors(grouped, R"({"order_by":"id:false"})"), "DoorCollection"), "2,3,4");
    // East comes before West, so door 4 leads; doors 2 and 3 share West and fall back to their id.
    EXPECT_EQ(
        ids(searchDoors(grouped, R"({"order_by":"door_group_id.name:false"})"), "DoorCollection"),
        "4,2,3");
    // Descending turns the tie round too: 3 comes before 2 within West, so the whole comparison is
    // reversed and not the group name alone.
    EXPECT_EQ(
        ids(searchDoors(grouped, R"({"order_by":"door_group_id.name:true"})"), "DoorCollection"),
        "3,2,4");
    // Order columns that are not supported, an unknown group and a limit that is no number are
    // refused; ignoring them would quietly return the wrong rows.
    EXPECT_THROW(searchDoors(grouped, R"({"order_by":"door_group_id.id:false"})"), QueryError);
    EXPECT_THROW(listUsers(site, params({{"order_by", "email:false"}})), QueryError);
    EXPECT_THROW(listUsers(site, params({{"group_id", "77"}})), QueryError);
    EXPECT_THROW(listUsers(site, params({{"limit", "ten"}})), QueryError);
}

TEST(PeopleChanges, CreateUpdateDeleteAndRefusals) {
    Site site = loadFixtureText(kPeople);
    // The group id comes as a number and is matched with the text id of the fixture. The card is
    // named by its id, 2, which is the unowned card with number 101.
    createUser(site, R"({"User":{"user_id":"20","name":"Pau","user_group_id":{"id":1001},)"
                     R"("disabled":"false","start_datetime":"2001-01-01T00:00:00.000Z",)"
                     R"("expiry_datetime":"2030-12-31T23:59:00.000Z","cards":[{"id":"2"}]}})");
    const int pau = site.findLiveUser("20");
    ASSERT_GE(pau, 0);
    EXPECT_EQ(site.users[pau].group, site.findGroup("1001"));
    EXPECT_EQ(site.cards[site.findCard("2")].user, pau);
    EXPECT_GT(site.users[pau].last_modified, 1);

    // Fields not named in an update keep their value, as the name does here. The boolean true is
    // stored as the text true.
    updateUser(site, "20", R"({"User":{"department":"Plant","disabled":true}})");
    EXPECT_EQ(site.users[pau].department, "Plant");
    EXPECT_EQ(site.users[pau].disabled, "true");
    EXPECT_EQ(site.users[pau].name, "Pau");

    struct Refusal {
        const char* what;
        std::function<void()> call;
        const char* code;
    };
    // The lambdas hold the site by reference and run later, in the loop, so each acts on what the
    // rows before it left. The codes are those of the reply: 409 for something already taken, 404
    // for something not found, 700 for a missing or mistyped part, 20 for the bad date.
    const std::vector<Refusal> refusals = {
        {"id in use",
         [&] { createUser(site, R"({"User":{"user_id":"20","user_group_id":{"id":1}}})"); }, "409"},
        {"no group", [&] { createUser(site, R"({"User":{"user_id":"21"}})"); }, "700"},
        {"unknown group",
         [&] { createUser(site, R"({"User":{"user_id":"21","user_group_id":{"id":5}}})"); }, "404"},
        {"card of another",
         [&] {
             createUser(
                 site,
                 R"({"User":{"user_id":"21","user_group_id":{"id":1},"cards":[{"id":"1"}]}})");
         },
         "409"},
        {"bad date", [&] { updateUser(site, "20", R"({"User":{"start_datetime":"soon"}})"); },
         "20"},
        {"name not a text", [&] { updateUser(site, "20", R"({"User":{"name":{}}})"); }, "700"},
        {"unknown user", [&] { updateUser(site, "99", R"({"User":{}})"); }, "404"},
        {"card number in use",
         [&] {
             createCards(
                 site, R"({"CardCollection":{"rows":[{"card_type":{"id":"0"},"card_id":"100"}]}})");
         },
         "409"},
        {"unknown format",
         [&] {
             createCards(
                 site,
                 R"({"CardCollection":{"rows":[{"card_type":{"id":"1"},"card_id":"7","wiegand_format_id":{"id":"9"}}]}})");
         },
         "404"},
        {"group under no parent",
         [&] { createUserGroup(site, R"({"UserGroup":{"parent_id":{"id":5},"name":"X"}})"); },
         "404"},
        {"group name in use",
         [&] {
             createUserGroup(site, R"({"UserGroup":{"parent_id":{"id":1},"name":"Production"}})");
         },
         "409"},
        {"unknown door",
         [&] { openDoors(site, R"({"DoorCollection":{"total":1,"rows":[{"id":99}]}})"); }, "404"},
        {"delete with an unknown id",
         [&] {
             // User 20 exists and 99 does not. The whole list has to be checked before the first
             // deletion, or 20 would be gone when the refusal comes.
             deleteUsers(site, params({{"id", "20 99"}}));
         },
         "404"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        try {
            refusal.call();
            ADD_FAILURE() << "accepted";
        } catch (const QueryError& error) {
            // The status is 400 for each refusal; what went wrong is told by the code alone.
            EXPECT_EQ(error.status, 400);
            EXPECT_EQ(error.code, refusal.code) << error.what();
        }
    }
    EXPECT_GE(site.findLiveUser("20"), 0); // the refused delete deleted no one

    // The ids of a list arrive with their "+" decoded as blanks.
    deleteUsers(site, params({{"id", "20 9"}}));
    // Deleted users drop out of findLiveUser, while findUser still gives the old position, so
    // positions stored elsewhere stay valid.
    EXPECT_EQ(site.findLiveUser("20"), -1);
    EXPECT_EQ(site.findLiveUser("9"), -1);
    EXPECT_EQ(site.findUser("20"), pau); // kept for the events
    // Deleting the owner frees the card: its user goes back to -1.
    EXPECT_EQ(site.cards[site.findCard("2")].user, -1);
    EXPECT_EQ(JsonDocument::parse(listUsers(site, {})).root().textAt("UserCollection.total"), "2");

    // Format 0 is accepted although the fixture lists no formats, while 9 was refused above: the
    // defaults apply.
    const std::string added = createCards(
        site, R"({"CardCollection":{"rows":[{"card_type":{"id":"1","type":"10"},"card_id":"7",)"
              R"("display_card_id":"7","idDel":false,"wiegand_format_id":{"id":"0"}}]}})");
    // Two cards are in the fixture, so the new one gets id 3; the refused calls used up no number.
    EXPECT_EQ(JsonDocument::parse(added).root().at("CardCollection.rows").element(0).textAt("id"),
              "3");
    EXPECT_EQ(site.cards.back().type_id, 1);

    createUserGroup(site, R"({"UserGroup":{"parent_id":{"id":1002},"name":"Late"}})");
    // The new id follows 1002 and not the number of groups, which would give 4. Night lies at
    // depth 2, so its child is at 3.
    EXPECT_EQ(site.groups.back().id, "1003");
    EXPECT_EQ(site.groupDepth(static_cast<int>(site.groups.size()) - 1), 3);

    openDoors(site, R"({"DoorCollection":{"total":1,"rows":[{"id":12}]}})");
    EXPECT_EQ(site.doors[site.findDoor("12")].open_count, 1);
}

TEST(PeopleFixture, ReportsWhatIsWrong) {
    // Each message names the list and, where one entry is at fault, its position. In the loop row
    // group 2 names a parent defined after it and the complaint is the loop, so groups may refer
    // forward.
    const std::pair<const char*, const char*> rows[] = {
        {R"({"user_groups":[{"id":"2","parent_id":"7"}]})",
         "bs2sim fixture: user_groups[0]: unknown parent group 7"},
        {R"({"user_groups":[{"id":"2","parent_id":"3"},{"id":"3","parent_id":"2"}]})",
         "bs2sim fixture: user_groups[0]: its parents form a loop"},
        {R"({"users":[{"user_id":"2","custom_fields":{"4":"x"}}]})",
         "bs2sim fixture: users[0]: unknown custom field 4"},
        {R"({"cards":[{"card_id":"1"},{"card_id":"1"}]})",
         "bs2sim fixture: cards: the card number 1 appears twice"},
        {R"({"cards":[{"card_id":"1","user_id":"8"}]})",
         "bs2sim fixture: cards[0]: unknown user 8"},
        {R"({"users":[{"user_id":"2","start_datetime":"soon"}]})",
         "bs2sim fixture: users[0]: \"start_datetime\" is not an ISO 8601 date-time: soon"},
    };
    for (const auto& [json, message] : rows) {
        try {
            loadFixtureText(json);
            ADD_FAILURE() << "accepted: " << json;
        } catch (const Error& error) {
            // One side must be a std::string: two char pointers would be compared by address and
            // not by content.
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
    // Without "doors", the devices' doors; without "wiegand_formats", the five defaults.
    const Site site = loadFixtureText(
        R"({"devices":[{"id":"1","name":"A","device_type_id":{"id":8},"door_id":{"id":"4","name":"D"}}]})");
    ASSERT_EQ(site.doors.size(), 1u);
    EXPECT_EQ(site.doors[0].name, "D");
    EXPECT_EQ(site.wiegand_formats.size(), 5u);
}

TEST(PeopleGenerated, UsersHoldCardsFieldsAndGroupsUnderTheRoot) {
    // The time is fixed along with the seed, because the comparison at the end needs a second site
    // that is equal.
    const Site site = generateSite({.seed = 3,
                                    .devices = 4,
                                    .users = 30,
                                    .events_per_device = 5,
                                    .now_ms = *parseIsoMs("2026-03-01T12:00:00Z")});
    // Group 0 is the root and the rest hang directly under it. The 0 below is a position in
    // groups, not an id.
    EXPECT_EQ(site.groups[0].parent, -1);
    for (size_t g = 1; g < site.groups.size(); ++g) {
        EXPECT_EQ(site.groups[g].parent, 0);
    }
    std::set<std::string> numbers;
    for (const Card& card : site.cards) {
        // insert tells through second whether the number was new, so a card number given out twice
        // fails with that number in the message.
        EXPECT_TRUE(numbers.insert(card.card_id).second) << card.card_id;
    }
    EXPECT_GT(site.cards.size(), 25u);
    EXPECT_EQ(site.custom_fields.size(), 2u);
    EXPECT_EQ(site.doors.size(), site.devices.size());
    EXPECT_EQ(userDetail(site, "5"), userDetail(generateSite({.seed = 3,
                                                              .devices = 4,
                                                              .users = 30,
                                                              .events_per_device = 5,
                                                              .now_ms = site.now_ms}),
                                                "5"));
}

TEST(Faults, TotalReplacesTheCountInItsOwnForm) {
    std::string text = R"({"C":{"total":"451","rows":[]}})";
    // Quotes round the old count stay and a bare number stays bare, so the false total keeps the
    // type of the reply. A negative count is allowed.
    replaceTotal(text, "0");
    EXPECT_EQ(text, R"({"C":{"total":"0","rows":[]}})");
    std::string number = R"({"C":{"total":12,"rows":[]}})";
    replaceTotal(number, "-3");
    EXPECT_EQ(number, R"({"C":{"total":-3,"rows":[]}})");
    EXPECT_EQ(parseFault("total:7").total, "7");
    // A total that is no number is refused when the fault is parsed, not when a reply is changed.
    EXPECT_THROW(parseFault("total:x"), Error);
}

} // namespace
} // namespace quillmere::bs2sim
