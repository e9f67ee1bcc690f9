// Users, cards, custom fields, user groups, Wiegand formats and doors: BioStarClient against the
// BioStar 2 simulator over HTTP on loopback, and the records those calls fill.

#include "bs2sim/server.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/time.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/request_text.h"
#include "core/biostar/user_records.h"
#include "error_of.h"

#include <array>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A name of 60 characters, each a two-byte UTF-8 sequence.
const std::string kLongName = [] {
    // The name takes 120 bytes. Its first 48 characters take 96, so a cut counted in bytes would
    // give a different result from one counted in characters.
    std::string name;
    for (int i = 0; i < 60; ++i) {
        name += "\xC3\xA9"; // é
    }
    return name;
}();

// Joins copies of a piece, byte for byte, so a multi-byte character can be repeated as well. Zero
// times gives an empty text.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// A site whose users, cards, groups and doors every test knows. Cards 1 to 450 are numbered
// 5000001..5000450 and held by no one; card 451 ("3001000") belongs to Marta.
const char* kSiteJson = R"({
  "now": "2024-03-01T12:00:00Z",
  "user_groups": [
    {"id": "1", "name": "All Users"},
    {"id": "1001", "name": "Production", "parent_id": "1"},
    {"id": "1002", "name": "Night Shift", "parent_id": {"id": "1001"}}],
  "custom_fields": [
    {"id": "1", "name": "Employee Number", "type": 1},
    {"id": "2", "name": "Shift", "type": 2},
    {"id": "3"}],
  "users": [
    {"user_id": "1", "name": "Administrator", "user_group_id": "1"},
    {"user_id": "2", "name": "Marta Puig", "user_group_id": "1001", "email": "marta@example.com",
     "phone": "+34 600 111 222", "department": "Production", "user_title": "Operator",
     "start_datetime": "2020-01-01T00:00:00Z", "expiry_datetime": 1924991940000,
     "photo": "aGVsbG8=", "last_modified": 7,
     "custom_fields": {"1": "10002", "2": "", "3": "hidden"}},
    {"user_id": "3", "name": "@LONG@", "user_group_id": "1002", "disabled": true}],
  "doors": [
    {"id": "12", "name": "Main Door"},
    {"id": "13", "name": "Back Door", "door_group_id": {"id": "2", "name": "Plant"}}]
})";

// Loads the fixture and then adds the cards in code, as 451 of them would swamp the JSON.
bs2sim::Site testSite() {
    std::string json = kSiteJson;
    // The marker is 6 characters long. It must be present in the fixture: if it were not found,
    // replace() would be given npos and throw.
    json.replace(json.find("@LONG@"), 6, kLongName);
    bs2sim::Site site = bs2sim::loadFixtureText(json);
    // These cards come before Marta's, which puts hers at position 450, counted from 0. With pages
    // of 200 it is on the third page, and the paging test relies on that.
    for (int i = 1; i <= 450; ++i) {
        bs2sim::Card card;
        card.id = std::to_string(i);
        // Runs from 5000001 for the first card to 5000450 for the last, while the card's own id
        // runs from 1 to 450.
        card.card_id = std::to_string(5000000 + i);
        card.display_card_id = card.card_id;
        site.cards.push_back(card);
    }
    bs2sim::Card marta;
    marta.id = "451";
    marta.card_id = "3001000";
    marta.display_card_id = "3001000";
    // The capital letter is deliberate. A card read as part of a user counts a flag as set for the
    // exact text "true", while getCard also accepts "True"; the tests for both read this card.
    marta.is_blocked = "True";
    marta.mobile_card = "true";
    // Users are referred to by their index in the site, so the fixture has to be loaded before
    // this lookup.
    marta.user = site.findUser("2");
    site.cards.push_back(marta);
    return site;
}

Moment at(std::string_view iso) {
    return parseIso8601(iso);
}

// A fresh simulator per test: the tests create, change and delete what the site holds.
class UserTest : public ::testing::Test {
protected:
    // The login comes first and its request is then cleared, so tests that count requests or read
    // the last one see what they caused themselves.
    void SetUp() override {
        server = std::make_unique<bs2sim::Server>(testSite());
        server->start({.threads = 4});
        client.logIn(server->apiUrl(), "admin", "admin", "");
        server->clearRequests();
    }

    // The requests after login, oldest first.
    std::vector<bs2sim::RecordedRequest> requests() const { return server->requests(); }
    // Takes a new copy of the recorded requests and returns a reference into it. The reference
    // holds until the next call of last(), which replaces the copy, so a value needed for longer
    // has to be copied.
    const bs2sim::RecordedRequest& last() {
        recorded = server->requests();
        if (recorded.empty()) {
            // Without this check, back() on an empty vector would be undefined behaviour.
            throw std::runtime_error("no request recorded");
        }
        return recorded.back();
    }
    // Lists method and target. The target includes the query, which path leaves out, so page
    // offsets can be compared.
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : server->requests()) {
            out.push_back(request.method + " " + request.target);
        }
        return out;
    }
    // Runs a function on the simulator's site inside readSite and returns its result by value. The
    // call within decltype is not executed; it just supplies the type. That type must be default
    // constructible and assignable, and should not point into the site, which is no longer being
    // read when the caller uses it.
    template <typename Read> auto site(Read read) {
        decltype(read(server->site())) result{};
        server->readSite([&](const bs2sim::Site& s) { result = read(s); });
        return result;
    }

    // Declared before the client. Members are destroyed in reverse order, so the client goes while
    // its server still exists.
    std::unique_ptr<bs2sim::Server> server;
    BioStarClient client;
    // Holds the copy that last() returns a reference into.
    std::vector<bs2sim::RecordedRequest> recorded;
};

// ---- the 48-character name ---------------------------------------------------------------------

struct NameCase {
    const char* what;
    std::string assigned;
    std::string kept;
};

// The limit counts code points, not bytes. With 47 letters before it, the euro sign is the 48th
// and is kept whole, giving 50 bytes; with 48 letters before it, the four-byte sign is the 49th
// and is dropped whole.
TEST(UserNameTest, KeepsTheFirst48CodePointsWithoutCuttingASequence) {
    const std::string ascii60 = repeat("abcdefghij", 6);
    const std::vector<NameCase> cases = {
        {"60 ASCII letters", ascii60, ascii60.substr(0, 48)},
        {"exactly 48", ascii60.substr(0, 48), ascii60.substr(0, 48)},
        {"empty", "", ""},
        {"two-byte letters", kLongName, repeat("\xC3\xA9", 48)},
        {"a three-byte letter at 48", repeat("a", 47) + "\xE2\x82\xAC" + "xyz",
         repeat("a", 47) + "\xE2\x82\xAC"},
        {"a four-byte sign at 49", repeat("a", 48) + "\xF0\x9F\x98\x80", repeat("a", 48)},
        {"four-byte signs", repeat("\xF0\x9F\x98\x80", 50), repeat("\xF0\x9F\x98\x80", 48)},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        UserRecord user;
        // Assigning to the member and, below, constructing a UserNameText are two separate ways
        // in, and both have to cut the name.
        user.Name = c.assigned;
        EXPECT_EQ(user.Name.str(), c.kept);
        UserNameText copy(c.assigned);
        EXPECT_EQ(copy, c.kept);
    }
}

// The cut applies in both directions: to a name that arrives from the server and to one that is
// about to be sent.
TEST_F(UserTest, LoadedAndSentNamesKeep48Characters) {
    UserRecord loaded;
    EXPECT_NO_THROW(client.getUser(loaded, "3"));
    // User 3 is stored with 60 characters in the fixture, so the shortening happens while the
    // reply is read.
    EXPECT_EQ(loaded.Name.str(), repeat("\xC3\xA9", 48));

    UserRecord added;
    added.UserId = "40";
    added.UserGroup.Id = "1001";
    added.Name = repeat("x", 60);
    EXPECT_NO_THROW(client.addUser(added));
    // The closing quote and comma in the expected text show that the name ends after 48
    // characters; without them 60 would match too.
    EXPECT_THAT(last().body, HasSubstr("\"name\":\"" + repeat("x", 48) + "\","));
    // Reads the name from the simulator's own data, which proves what arrived and not just what
    // was written.
    EXPECT_EQ(site([](const bs2sim::Site& s) { return s.users[s.findUser("40")].name; }),
              repeat("x", 48));
}

// ---- addUser and putUser -----------------------------------------------------------------------

TEST_F(UserTest, AddUserClampsSanitisesAndSendsTheExactBody) {
    // Each body is compared as a whole, so the order of its members, the blank after "User": and
    // the omitted members are part of what is checked.
    struct Case {
        const char* what;
        std::function<void(UserRecord&)> fill;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"empty dates, an e-mail of blanks, two cards, expiry after 2030 kept",
         [](UserRecord& u) {
             u.UserId = "41";
             u.Name = "Ana";
             // Blanks alone count as no address: the expected body has no "email" member. Title
             // and department, by contrast, are sent even when empty.
             u.Email = "   ";
             u.PhoneNumber = "600";
             u.UserGroup.Id = "1001";
             // addUser keeps an expiry after 2030, while putUser moves such a date back to the end
             // of 2030. The start date is left unset here and goes out as 2001-01-01 at 00:00.
             u.ExpiryDatetime = at("2040-06-01T10:00:00Z");
             for (const char* id : {"5", "6"}) {
                 // The user record owns its cards through unique pointers. Just their ids go into
                 // the body.
                 u.Cards.push_back(std::make_unique<CardRecord>());
                 u.Cards.back()->Id = id;
             }
         },
         R"({"User": {"user_id":"41","name":"Ana","phone":"600","user_group_id":{"id":1001},)"
         R"("disabled":"false","start_datetime":"2001-01-01T00:00:00.000Z",)"
         R"("expiry_datetime":"2040-06-01T10:00:00.000Z","user_title":"","department":"",)"
         R"("cards":[{"id":"5"},{"id":"6"}]}})"},
        {"expiry before 2001, sanitised texts, quotes escaped",
         [](UserRecord& u) {
             u.UserId = "42";
             // In the name, the full stop, the apostrophe, the colon and the quotes each become a
             // blank, which gives "Dr  O Neil   Jo " with a blank at the end.
             u.Name = "Dr. O'Neil: \"Jo\"";
             u.Email = "jo+work@example.com";
             // The phone keeps the plus sign and the digits: "+34 (600) 11-22" is sent as
             // "+346001122".
             u.PhoneNumber = "+34 (600) 11-22";
             u.UserGroup.Id = "1";
             u.Disabled = "true";
             u.StartDatetime = at("2024-03-01T08:30:15.250Z");
             // A date before 2001 is raised to 2001-01-01. An expiry gets the time 23:59 and a
             // start 00:00, so the two never coincide there.
             u.ExpiryDatetime = at("1999-12-31T10:00:00Z");
             // Title and department are not sanitised. Their quotes and backslashes are kept and
             // escaped for JSON.
             u.UserTitle = "Head \"of\" QA";
             u.Department = "R\\D";
         },
         R"({"User": {"user_id":"42","name":"Dr  O Neil   Jo ","email":"jowork@example.com",)"
         R"("phone":"+346001122","user_group_id":{"id":1},"disabled":"true",)"
         R"("start_datetime":"2024-03-01T08:30:15.250Z",)"
         R"("expiry_datetime":"2001-01-01T23:59:00.000Z","user_title":"Head \"of\" QA",)"
         R"("department":"R\\D"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserRecord user;
        c.fill(user);
        EXPECT_NO_THROW(client.addUser(user));
        EXPECT_EQ(last().method, "POST");
        EXPECT_EQ(last().path, "/api/users");
        EXPECT_EQ(last().body, c.body);
    }
    // The record itself is changed in place, and a request description is filled in.
    UserRecord user;
    // No dates are set on this record, so the values read back below are the ones addUser put in.
    user.UserId = "43";
    user.Name = "A.B";
    user.PhoneNumber = "+1 (2) 3";
    user.UserGroup.Id = "1001";
    // A marker that shows whether the description was written at all; it has to be overwritten
    // both on success and on refusal.
    std::string description = "untouched";
    client.addUser(user, &description);
    EXPECT_EQ(user.Name, "A B");
    EXPECT_EQ(user.PhoneNumber, "+123");
    EXPECT_EQ(formatUtc(user.StartDatetime), "2001-01-01T00:00:00.000Z");
    EXPECT_EQ(formatUtc(user.ExpiryDatetime), "2001-01-01T23:59:00.000Z");
    // The description is the method and full URL, a line break, and the exact body that was sent.
    EXPECT_EQ(description, "POST " + server->apiUrl() + "users\r\n" + last().body);
    // A refused user is described all the same, and its refusal carries the body.
    server->setFault("users=code:9,message:User id taken");
    description = "untouched";
    const Error refused = raisedBy([&] { client.addUser(user, &description); });
    EXPECT_EQ(description, "POST " + server->apiUrl() + "users\r\n" + last().body);
    EXPECT_EQ(refused.message(), last().body + "\r\nUser id taken (code 9)");
    // Ends the test on null, because the refusal is dereferenced next.
    ASSERT_NE(refused.serverRefusal(), nullptr);
    EXPECT_EQ(*refused.serverRefusal(), (ServerRefusal{"9", "User id taken"}));
    server->clearFaults();
    EXPECT_EQ(site([](const bs2sim::Site& s) { return s.users[s.findUser("41")].department; }), "");
    // The card now refers to the new user by index, so the ids listed under "cards" have taken
    // effect on the server.
    EXPECT_EQ(site([](const bs2sim::Site& s) {
                  return s.cards[s.findCard("5")].user == s.findUser("41");
              }),
              true);
}

// Marta with every member putUser can send, and dates beyond 2030.
void fillMartaChanges(UserRecord& user) {
    // The id goes into the URL and not into the body, which is why none of the nine flags stands
    // for it.
    user.UserId = std::string("2");
    user.Name = "Marta Puig";
    user.Email = "marta@example.com";
    user.PhoneNumber = "+34 600 111 222";
    user.UserGroup.Id = "1002";
    // Both dates lie beyond the last one putUser sends, so the clamping shows whichever flags are
    // set.
    user.StartDatetime = at("2035-05-05T05:05:05Z");
    user.ExpiryDatetime = at("2040-06-01T10:00:00Z");
    user.UserTitle = "Lead \"A\"";
    user.Department = "Plant";
}

TEST_F(UserTest, PutUserSendsTheFlaggedMembersWithDatesClampedTo2030) {
    struct Case {
        const char* what;
        // The order is that of putUser's parameters. An empty initialiser makes all nine false,
        // which still sends a request, with an empty "User" object.
        std::array<bool, 9> flags; // name, email, phone, group, disabled, start, expiry, title,
                                   // department
        std::string body;
    };
    const std::vector<Case> cases = {
        {"phone only",
         {false, false, true, false, false, false, false, false, false},
         R"({"User": {"phone":"+34600111222"}})"},
        {"no flag", {}, R"({"User": {}})"},
        {"every flag",
         {true, true, true, true, true, true, true, true, true},
         R"({"User": {"name":"Marta Puig","email":"marta@example.com","phone":"+34600111222",)"
         R"("user_group_id":{"id":1002},"disabled":"false",)"
         R"("start_datetime":"2030-12-31T00:00:00.000Z",)"
         R"("expiry_datetime":"2030-12-31T23:59:00.000Z","user_title":"Lead \"A\"",)"
         R"("department":"Plant"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserRecord user;
        // Filled anew for each case, because putUser changes the record: a second use would start
        // from dates that are already clamped.
        fillMartaChanges(user);
        const auto& f = c.flags;
        EXPECT_NO_THROW(client.putUser(user, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]));
        EXPECT_EQ(last().method, "PUT");
        EXPECT_EQ(last().path, "/api/users/2");
        EXPECT_EQ(last().body, c.body);
        // The record carries the clamped dates whatever was sent.
        EXPECT_EQ(formatUtc(user.StartDatetime), "2030-12-31T00:00:00.000Z");
        // Start and expiry are both moved to 2030-12-31 but differ in time: 00:00 for the start
        // and 23:59 for the expiry.
        EXPECT_EQ(formatUtc(user.ExpiryDatetime), "2030-12-31T23:59:00.000Z");
    }
    // The last case set every flag, so its department must now be stored in the site.
    EXPECT_EQ(site([](const bs2sim::Site& s) { return s.users[s.findUser("2")].department; }),
              "Plant");

    // The lower bound: a start in 1990 is raised to 2001-01-01, and an expiry that was never
    // assigned becomes the end of that same day.
    UserRecord early;
    early.UserId = "2";
    early.StartDatetime = at("1990-01-01T00:00:00Z");
    // The two flags that are true stand in sixth and seventh place, for start and expiry.
    client.putUser(early, false, false, false, false, false, true, true, false, false);
    EXPECT_EQ(last().body, R"({"User": {"start_datetime":"2001-01-01T00:00:00.000Z",)"
                           R"("expiry_datetime":"2001-01-01T23:59:00.000Z"}})");
}

// Two short forms of putUser. With three texts the client builds the body from a member's name and
// its value; with two it sends the given JSON object as it stands.
TEST_F(UserTest, PutUserOneMemberOrAReadyBody) {
    // The quotes are escaped in the body and come back as plain quotes in the value that the
    // server stores.
    EXPECT_NO_THROW(client.putUser("2", "department", "R&D \"north\""));
    EXPECT_EQ(last().body, R"({"User": {"department":"R&D \"north\""}})");
    EXPECT_EQ(site([](const bs2sim::Site& s) { return s.users[s.findUser("2")].department; }),
              "R&D \"north\"");

    const std::string body = R"({"User":{"user_title":"Boss"}})";
    EXPECT_NO_THROW(client.putUser("2", body));
    EXPECT_EQ(last().body, body);
    EXPECT_EQ(site([](const bs2sim::Site& s) { return s.users[s.findUser("2")].user_title; }),
              "Boss");

    // An unknown user is found out by the server, not by the client, so the request goes out and
    // the refusal carries the server's 404.
    const std::optional<ServerRefusal> refused =
        refusalOf([&] { client.putUser("99", "name", "X"); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, "404");
}

// Failures of HTTP itself carry the body just as refusals do: addUser puts it before the message,
// putUser after it in brackets.
TEST_F(UserTest, FailingAddAndPutCarryTheirBodies) {
    server->setFault("users=status:503");
    UserRecord user;
    user.UserId = "44";
    user.UserGroup.Id = "1";
    const std::string message = errorOf([&] { client.addUser(user); });
    EXPECT_EQ(message, last().body + "\r\nHTTPProtocolError:503");
    EXPECT_EQ(formatUtc(user.StartDatetime), "2001-01-01T00:00:00.000Z"); // changed all the same

    // A change goes to users/2 and not to the collection, so it needs a fault of its own with *
    // for the id.
    server->setFault("users/*=status:500");
    user.UserId = "2";
    EXPECT_EQ(errorOf([&] {
                  client.putUser(user, false, false, true, false, false, false, false, false,
                                 false);
              }),
              R"(HTTPProtocolError:500[{"User": {"phone":""}}])");
}

// ---- values given ready-made ---------------------------------------------------------------

TEST_F(UserTest, ReadyMadeValuesThatAreNotWhatTheyClaimAreRefusedBeforeSending) {
    // The calls are stored as functions and run later in the loop, so that each can be checked
    // both for its message and for having sent nothing.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
    };
    // Shared by the cases through references. A case that uses the record sets the group id
    // itself, immediately before its call.
    UserRecord user;
    user.UserId = "45";
    // The body as far as it had been written when the group id was checked. It stops right after
    // "id":, where the number would have followed, and the error quotes it like that.
    const std::string partial =
        R"({"User": {"user_id":"45","name":"","phone":"","user_group_id":{"id":)";
    const std::vector<Case> cases = {
        {"addUser with a group id that closes the object",
         [&] {
             // Written unchecked, this text would close the group object and add a "disabled"
             // member to the user.
             user.UserGroup.Id = "1},\"disabled\":\"true\"";
             client.addUser(user);
         },
         partial + "\r\nUser group id '1},\"disabled\":\"true\"' is not an integer"},
        {"addUser without a group id",
         [&] {
             user.UserGroup.Id = "";
             client.addUser(user);
         },
         partial + "\r\nUser group id '' is not an integer"},
        {"putUser with a group id of leading zeros",
         [&] {
             // JSON does not allow leading zeros in a number, so "007" is refused although it
             // could be read as 7.
             user.UserGroup.Id = "007";
             client.putUser(user, false, false, false, true, false, false, false, false, false);
         },
         R"(User group id '007' is not an integer[{"User": {"user_group_id":{"id":])"},
        {"addUserGroups with a parent that adds a member",
         [&] { client.addUserGroups("G", "1},\"name\":\"X\""); },
         "Parent group id '1},\"name\":\"X\"' is not an integer"},
        {"getUsersParams with a fragment", [&] { client.getUsersParams("limit=1#x"); },
         "The query text 'limit=1#x' holds a character that a URL query cannot hold"},
        {"getUsersParams with a blank", [&] { client.getUsersParams("limit=1 HTTP/1.1"); },
         "The query text 'limit=1 HTTP/1.1' holds a character that a URL query cannot hold"},
        {"getUser without an id", [&] { client.getUser(""); }, "The user id is empty"},
        {"putUser with a body of two objects",
         [&] { client.putUser("2", R"([{"User":{}},{"User":{"name":"X"}}])"); },
         "The body of a user update is not a JSON object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case with an empty record, so the check below speaks for that case alone.
        server->clearRequests();
        EXPECT_EQ(errorOf(c.call), c.message);
        EXPECT_TRUE(requests().empty());
    }
}

// Three helpers with different tasks: urlPathSegment encodes one segment, urlQueryValue encodes
// one value, and checkedQueryText takes a whole query and refuses it instead of changing it.
TEST(RequestTextTest, PathSegmentsAndQueryValuesAreEncoded) {
    // Without the encoding, libcurl would resolve the dot segments: users/../devices/7.
    EXPECT_EQ(urlPathSegment("user id", "../devices/7"), "%2E%2E%2Fdevices%2F7");
    EXPECT_EQ(urlPathSegment("user id", "ab-C_9~"), "ab-C_9~");
    // Encoding works on the bytes of the UTF-8 text, so the one letter é becomes the two escapes
    // %C3%A9.
    EXPECT_EQ(urlPathSegment("user id", "\xC3\xA9 ?#"), "%C3%A9%20%3F%23");
    // A plus sign stays as it is in a query value, which deleteUser needs: it separates the ids of
    // several users.
    EXPECT_EQ(urlQueryValue("1+2+3"), "1+2+3");
    EXPECT_EQ(urlQueryValue("name:false,a.b"), "name:false,a.b");
    // The ampersand, the equals sign and the hash are encoded, so a value cannot start another
    // parameter or cut the query short.
    EXPECT_EQ(urlQueryValue("2&id=3#x"), "2%26id%3D3%23x");
    EXPECT_EQ(checkedQueryText("a=1&b=%2F/x?:@!$'()*+,;"), "a=1&b=%2F/x?:@!$'()*+,;");
    // A percent sign must be followed by two hexadecimal digits; here one is missing, and in the
    // next line both are wrong.
    EXPECT_THROW(checkedQueryText("a=%2"), Error);
    EXPECT_THROW(checkedQueryText("a=%zz"), Error);
    EXPECT_THROW(checkedQueryText("a=\r\nX: y"), Error);
    // The text is checked and returned unchanged, without conversion to a number type. So
    // 4294967295 passes, though it does not fit into 32 signed bits.
    for (const char* integer : {"0", "7", "-12", "4294967295"}) {
        EXPECT_EQ(checkedJsonInteger("Id", integer), integer);
    }
    // Each of these breaks JSON's grammar for integers: an empty text, a lone sign, a leading zero
    // or plus, a fraction, an exponent, a blank or a hexadecimal prefix.
    for (const char* other : {"", "-", "01", "1.5", "1e3", " 1", "+1", "1 ", "0x1"}) {
        EXPECT_THROW(checkedJsonInteger("Id", other), Error) << other;
    }
}

TEST(RequestTextTest, EventTypesAreWrittenFromTheirCodes) {
    // Each code is put in quotes and the codes are joined by commas without blanks.
    EXPECT_EQ(eventTypeValues(std::vector<std::int32_t>{4865, 4867}), "\"4865\",\"4867\"");
    EXPECT_EQ(eventTypeValues(std::vector<std::int32_t>{0, 2147483647}), "\"0\",\"2147483647\"");
    // No codes give an empty text, not a pair of empty quotes.
    EXPECT_EQ(eventTypeValues(std::vector<std::int32_t>{}), "");
    // What they give is what the event search takes as it is.
    EXPECT_EQ(checkedEventTypeList(eventTypeValues(std::vector<std::int32_t>{4865, 4867})), "\"4865\",\"4867\"");
}

// Ids and sort orders come from callers as free text. These requests show that characters with a
// meaning in URLs arrive at the server as part of the value.
TEST_F(UserTest, IdsInUrlsStayOneValue) {
    UserRecord user;
    std::optional<ServerRefusal> refused = refusalOf([&] { client.getUser(user, "a b?c#d"); });
    EXPECT_EQ(last().target, "/api/users/a%20b%3Fc%23d");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, "404"); // the server looked for the user "a b?c#d"

    EXPECT_TRUE(refusalOf([&] { client.deleteUser("2&id=3"); }));
    EXPECT_EQ(last().target, "/api/users?id=2%26id%3D3");
    // User 3 is still found, at index 2 of the site. Had the text been split at the ampersand,
    // that user would have been deleted.
    EXPECT_EQ(site([](const bs2sim::Site& s) { return s.findLiveUser("3"); }), 2);

    EXPECT_NO_THROW(client.deleteUser("2+3"));
    EXPECT_EQ(last().target, "/api/users?id=2+3");
    // findLiveUser gives -1 for a user who is gone, so -2 means that both are.
    EXPECT_EQ(site([](const bs2sim::Site& s) { return s.findLiveUser("2") + s.findLiveUser("3"); }),
              -2);

    UserList users;
    // The added "&limit=1" stays inside order_by. The server then receives an order it does not
    // know and refuses with code 20, instead of applying a second limit.
    refused = refusalOf([&] { client.getUsersList(users, 1001, "name:true&limit=1"); });
    EXPECT_EQ(last().target, "/api/users?limit=0&group_id=1001&order_by=name:true%26limit%3D1");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, "20"); // the server knows no such order
}

// ---- reading users -----------------------------------------------------------------------------

TEST_F(UserTest, UserSearchReadsV2NumbersBooleansAndMilliseconds) {
    UserList users;
    // The quote in the search text must be escaped to keep the body valid JSON. No name contains
    // this text, so the list stays empty without an error.
    const JsonValue reply = client.getUsersList(users, "mar\"ta");
    EXPECT_EQ(last().body, R"({"limit": 0,"search_text": "mar\"ta","user_group_id": "1",)"
                           R"("order_by": "name:false"})");
    EXPECT_EQ(toJson(reply.at("UserCollection.total")), "0");
    EXPECT_TRUE(users.user.empty());

    // The search finds a part of a name and ignores case: "ART" is inside "Marta".
    client.getUsersList(users, "ART");
    ASSERT_EQ(users.user.size(), 1u);
    const UserRecord& marta = *users.user[0];
    EXPECT_EQ(marta.UserId, "2");
    EXPECT_EQ(marta.Name, "Marta Puig");
    // Disabled is kept as the text "true" or "false", while Expired is a real boolean.
    EXPECT_EQ(marta.Disabled, "false");
    EXPECT_FALSE(marta.Expired);
    EXPECT_EQ(marta.CardCount, 1);
    EXPECT_EQ(marta.LastModified, 7);
    EXPECT_EQ(marta.UserGroup.Id, "1001");
    EXPECT_EQ(marta.UserGroup.Name, "Production");
    EXPECT_EQ(marta.Email, "marta@example.com");
    EXPECT_EQ(marta.PhotoExist, "true");
    EXPECT_EQ(marta.Photo, ""); // lists never load the photo
    EXPECT_EQ(formatUtc(marta.StartDatetime), "2020-01-01T00:00:00.000Z");
    // The fixture holds this date as 1924991940000 milliseconds, one minute before 2031 begins.
    EXPECT_EQ(formatUtc(marta.ExpiryDatetime), "2030-12-31T23:59:00.000Z");
    EXPECT_TRUE(last().body.find("\"search_text\": \"ART\"") != std::string::npos);
    // find() gives the position in the list, or -1 for an id that is not there.
    EXPECT_EQ(users.find("2"), 0);
    EXPECT_EQ(users.find("99"), -1);

    // Refused: nothing appended.
    server->setFault("v2/users/search=code:6");
    // The fault names no message, so the simulator supplies "Injected fault".
    EXPECT_EQ(refusalOf([&] { client.getUsersList(users, ""); }),
              (ServerRefusal{"6", "Injected fault"}));
    EXPECT_EQ(users.user.size(), 1u);
}

TEST_F(UserTest, UserListsByGroupAndByQuery) {
    UserList users;
    // The client adds limit=0 itself; both users of the group come back, so the 0 does not mean
    // "none".
    client.getUsersList(users, 1001, "name:false");
    EXPECT_EQ(last().target, "/api/users?limit=0&group_id=1001&order_by=name:false");
    ASSERT_EQ(users.user.size(), 2u); // the group and the group below it
    EXPECT_EQ(users.user[0]->Name, "Marta Puig");
    EXPECT_EQ(users.user[1]->UserId, "3");
    EXPECT_EQ(users.user[1]->Disabled, "true");
    // The fixture gives user 3 no start date; the record ends up with the start of 2001.
    EXPECT_EQ(formatUtc(users.user[1]->StartDatetime), "2001-01-01T00:00:00.000Z");

    // An empty order leaves the order_by parameter out altogether.
    client.getUsers(1, "");
    EXPECT_EQ(last().target, "/api/users?limit=0&group_id=1");

    UserList by_query;
    // The query form sends the caller's text unchanged after the question mark and adds nothing to
    // it.
    client.getUsersParamsList(by_query, "group_id=1002&limit=10&offset=0");
    EXPECT_EQ(last().target, "/api/users?group_id=1002&limit=10&offset=0");
    ASSERT_EQ(by_query.user.size(), 1u);
    EXPECT_EQ(by_query.user[0]->UserId, "3");

    // A total of 0 gates the rows out, in both forms.
    server->setFault("users=total:0");
    UserList none;
    client.getUsersList(none, 1, "");
    EXPECT_NO_THROW(client.getUsersParamsList(none, "limit=0"));
    EXPECT_TRUE(none.user.empty());
}

TEST_F(UserTest, UserListReadingErrorsCarryTheirContext) {
    // 3000000000 is above 2147483647, the largest signed 32-bit value, so the conversion has to
    // fail instead of wrapping round to a negative number.
    server->withSite([](bs2sim::Site& s) { s.users[s.findUser("3")].last_modified = 3000000000; });
    UserList users;
    EXPECT_EQ(errorOf([&] { client.getUsersList(users, 1002, ""); }),
              "1'3000000000' is not a valid integer value");
    ASSERT_EQ(users.user.size(), 1u); // the failing user stays, partly filled
    EXPECT_EQ(users.user[0]->UserId, "3");

    // The query form gives more context than the group form: the URL, the whole reply and the
    // conversion's message, separated by line breaks.
    const std::string message = errorOf([&] { client.getUsersParamsList(users, "group_id=1002"); });
    EXPECT_THAT(message,
                StartsWith(server->apiUrl() + "users?group_id=1002\r\n{\"UserCollection\""));
    EXPECT_THAT(message, testing::EndsWith("}\r\n'3000000000' is not a valid integer value"));
}

// Reading a single user fills more than the lists do, the photo among it.
TEST_F(UserTest, OneUserWithCardsCustomFieldsAndPhoto) {
    UserRecord marta;
    const JsonValue reply = client.getUser(marta, "2");
    EXPECT_EQ(last().target, "/api/users/2");
    EXPECT_EQ(marta.Photo, "aGVsbG8=");
    EXPECT_EQ(marta.Department, "Production");
    EXPECT_EQ(marta.UserTitle, "Operator");
    // The blanks are still there: sanitising belongs to sending, and a loaded number is kept as
    // the server wrote it.
    EXPECT_EQ(marta.PhoneNumber, "+34 600 111 222");
    EXPECT_EQ(marta.PinExist, "false");

    // Cards: the flags are true only for the exact text "true".
    ASSERT_EQ(marta.Cards.size(), 1u);
    const CardRecord& card = *marta.Cards[0];
    EXPECT_EQ(card.Id, "451");
    EXPECT_EQ(card.CardId, "3001000");
    EXPECT_EQ(card.Status, 1);
    EXPECT_FALSE(card.IsBlocked); // "True"
    EXPECT_TRUE(card.MobileCard); // "true"
    EXPECT_TRUE(card.IsAssigned);
    EXPECT_EQ(card.TypeId, CardType::CardId_CSN);
    EXPECT_EQ(card.TypeName, "CSN");
    EXPECT_EQ(card.TypeType, 1);

    // Custom fields: the one without a name is left out; an empty value is kept.
    ASSERT_EQ(marta.CustomFields.size(), 2u);
    // The members are used in a particular way here: SecondId holds the field's id, Id its name
    // and Name the user's value for it.
    EXPECT_EQ(marta.CustomFields[0]->SecondId, "1");
    EXPECT_EQ(marta.CustomFields[0]->Id, "Employee Number");
    EXPECT_EQ(marta.CustomFields[0]->Name, "10002");
    EXPECT_EQ(marta.CustomFields[1]->Id, "Shift");
    EXPECT_EQ(marta.CustomFields[1]->Name, "");
    // Looks a value up by the field's id. Field 3 was left out while loading, so asking for it
    // gives an empty text and no error.
    EXPECT_EQ(marta.findCustomFieldItem("1"), "10002");
    EXPECT_EQ(marta.findCustomFieldItem("3"), "");
    // hasCustomField needs both the field's id and its value to match; the second probe differs in
    // the value alone.
    IdName probe;
    probe.SecondId = "1";
    probe.Name = "10002";
    EXPECT_TRUE(marta.hasCustomField(probe));
    probe.Name = "10003";
    EXPECT_FALSE(marta.hasCustomField(probe));

    // The second form gives the "User" object's text and reads no envelope.
    const std::string text = client.getUser("2");
    EXPECT_THAT(text, StartsWith(R"({"user_id":"2","name":"Marta Puig",)"));
    EXPECT_EQ(JsonDocument::parse(text).at("cards").size(), 1u);
    // Without a "User" object there is no text to return, so this form raises an error that quotes
    // the reply instead of a ServerRefusal's wording.
    const std::string missing = errorOf([&] { client.getUser("99"); });
    EXPECT_EQ(missing,
              "ERROR: JSON->{\"Response\":{\"code\":\"404\",\"link\":\"https://"
              "support.supremainc.com/en/support/home\",\"message\":\"User not found.\"}}");
    (void)reply;
}

TEST(UserRecordTest, CustomFieldsCardsAndDatesAsTheServerMaySendThem) {
    // Mixes forms in one reply: a date in milliseconds beside one in ISO text, and numbers written
    // as texts.
    const JsonDocument doc = JsonDocument::parse(R"({
      "user_id": "9", "start_datetime": 1709280000123, "expiry_datetime": "2030-12-31T23:59:00Z",
      "card_count": "4",
      "user_custom_fields": [
        {"item": "a", "custom_field": {"id": "1", "name": "One"}},
        {"custom_field": {"id": "2", "name": "Two"}},
        {"item": "c", "custom_field": {"id": "3"}},
        {"item": "d"}],
      "cards": [{"card_id": "no id"},
                {"id": "8", "is_blocked": "true", "card_type": {"id": "x", "type": "300"}}]})");
    UserRecord user;
    user.load(doc.root(), false);
    // The value is 1709280000 seconds and 123 milliseconds; the 123 are dropped.
    EXPECT_EQ(formatUtc(user.StartDatetime), "2024-03-01T08:00:00.000Z"); // whole seconds kept
    EXPECT_EQ(formatUtc(user.ExpiryDatetime), "2030-12-31T23:59:00.000Z");
    EXPECT_EQ(user.CardCount, 4);
    // Of the four elements two remain. "c" has a field without a name and "d" has no field at all,
    // while the second has just no value and is kept with an empty one.
    ASSERT_EQ(user.CustomFields.size(), 2u);
    EXPECT_EQ(user.CustomFields[0]->Name, "a");
    EXPECT_EQ(user.CustomFields[1]->Id, "Two");
    EXPECT_EQ(user.CustomFields[1]->Name, "");
    ASSERT_EQ(user.Cards.size(), 1u); // the element without "id" is skipped
    EXPECT_EQ(user.Cards[0]->Id, "8");
    EXPECT_TRUE(user.Cards[0]->IsBlocked);
    EXPECT_EQ(user.Cards[0]->TypeId, CardType::CardId_CSN); // "x" does not convert: left alone
    EXPECT_EQ(user.Cards[0]->TypeType, 0);                  // 300 is beyond 8 bits: left alone
}

TEST(UserRecordTest, DateTimesAreIsoTextOrMillisecondsWithinFourDigitYears) {
    // For -1500 the remainder is cut towards zero: -1 second gives 23:59:59, where rounding down
    // would give 23:59:58. The last two rows are the outer ends of the years that are accepted.
    const std::pair<const char*, const char*> loaded[] = {
        {R"("2024-03-01T09:30:00+01:00")", "2024-03-01T08:30:00.000Z"},
        {R"("2024-03-01T08:30:00")", "2024-03-01T08:30:00.000Z"}, // no zone: UTC
        {"-1500", "1969-12-31T23:59:59.000Z"},                    // the remainder is dropped
        {"253402300799999", "9999-12-31T23:59:59.000Z"},
        {"-62167219200000", "0000-01-01T00:00:00.000Z"},
    };
    for (const auto& [json, moment] : loaded) {
        SCOPED_TRACE(json);
        UserRecord user;
        user.load(JsonDocument::parse(std::string(R"({"start_datetime":)") + json + "}").root(),
                  false);
        EXPECT_EQ(formatUtc(user.StartDatetime), moment);
    }
    // 253402300800000 is one millisecond more than the largest value accepted above. The last row
    // is the smallest signed 64-bit number, which has to end in the same range error.
    const std::pair<const char*, const char*> refused[] = {
        {R"("31/12/2030")",
         "'31/12/2030' is neither an ISO 8601 date and time nor milliseconds since 1970"},
        {"1.5e12", "'1.5e12' is neither an ISO 8601 date and time nor milliseconds since 1970"},
        {"253402300800000",
         "'253402300800000' milliseconds since 1970 fall outside the years 0 to 9999"},
        {"-9223372036854775808",
         "'-9223372036854775808' milliseconds since 1970 fall outside the years 0 to 9999"},
    };
    for (const auto& [json, message] : refused) {
        SCOPED_TRACE(json);
        UserRecord user;
        EXPECT_EQ(
            errorOf([&] {
                user.load(
                    JsonDocument::parse(std::string(R"({"expiry_datetime":)") + json + "}").root(),
                    false);
            }),
            message);
    }
}

// The depth decides how the parent is read. At depth 0 a group is its own parent, with no name;
// above 0 the parent comes from "parent_id". Without a depth the parent stays empty, even when the
// reply names one.
TEST(UserGroupRecordTest, TheParentFollowsTheDepth) {
    struct Case {
        const char* json;
        const char* parent_id;
        const char* parent_name;
        int depth;
    };
    const std::vector<Case> cases = {
        {R"({"id":"1","name":"All Users","depth":"0"})", "1", "", 0},
        {R"({"id":"5","name":"G","depth":1,"parent_id":{"id":1,"name":"All Users"}})", "1",
         "All Users", 1},
        {R"({"id":"6","name":"H","parent_id":{"id":"1","name":"All Users"}})", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        GroupInTree group;
        group.load(JsonDocument::parse(c.json).root());
        EXPECT_EQ(group.ParentId, c.parent_id);
        EXPECT_EQ(group.ParentName, c.parent_name);
        EXPECT_EQ(group.Depth, c.depth);
    }
    // At depth 2 the parent's name is required, so a parent with just an id is an error. The depth
    // itself may be a text.
    GroupInTree orphan;
    EXPECT_EQ(
        errorOf([&] {
            orphan.load(
                JsonDocument::parse(R"({"id":"7","depth":"2","parent_id":{"id":"1"}})").root());
        }),
        "Value 'parent_id.name' not found");
}

// ---- custom fields -----------------------------------------------------------------------------

TEST_F(UserTest, CustomFieldNamesCompareWithoutCaseAndJoinWithSemicolons) {
    std::string id = "untouched";
    // The whole name is compared without regard to case. The search ends at this first field, so
    // the nameless third one does no harm.
    EXPECT_TRUE(client.assignedCustomUserField("employee NUMBER", id));
    EXPECT_EQ(id, "1");
    EXPECT_EQ(last().target, "/api/setting/custom_fields");

    // The third field has no name: a search that reaches it fails, and so does the list.
    EXPECT_EQ(errorOf([&] { client.assignedCustomUserField("Employee", id); }),
              "ERROR assginedCUF: Biostar2 - /api/setting/custom_fields -> Value 'name' not found");
    // The joined list needs every name, so it always reaches the nameless field. Each operation
    // puts its own prefix before the same cause.
    EXPECT_EQ(errorOf([&] { client.customFieldNames(); }),
              "ERROR getCUF: Biostar2 - /api/setting/custom_fields -> Value 'name' not found");
    // Removes the nameless third field, after which both operations can run to the end.
    server->withSite([](bs2sim::Site& s) { s.custom_fields.pop_back(); });
    id = "untouched";
    // "Employee" is just the beginning of a name and does not match. Not finding a field returns
    // false and leaves the caller's id alone.
    EXPECT_FALSE(client.assignedCustomUserField("Employee", id));
    EXPECT_EQ(id, "untouched");
    EXPECT_EQ(client.customFieldNames(), "Employee Number;Shift");
    // With a total of 0 the rows are not looked at, so a field that exists is not found either.
    server->setFault("setting/custom_fields=total:0");
    EXPECT_EQ(client.customFieldNames(), "");
    EXPECT_FALSE(client.assignedCustomUserField("Shift", id));

    server->setFault("setting/custom_fields=status:503");
    EXPECT_EQ(errorOf([&] { client.assignedCustomUserField("Shift", id); }),
              "ERROR assginedCUF: Biostar2 - /api/setting/custom_fields -> HTTPProtocolError:503");
}

// ---- cards -------------------------------------------------------------------------------------

TEST_F(UserTest, GetCardPagesBy200AndReadsTrueAsABoolean) {
    CardRecord card;
    // Cards are searched page by page until the number turns up. Marta's card is the last of 451,
    // so three pages are needed.
    const std::optional<JsonValue> row = client.getCard(card, "3001000");
    EXPECT_THAT(targets(), ElementsAre("GET /api/cards?offset=0&limit=200",
                                       "GET /api/cards?offset=200&limit=200",
                                       "GET /api/cards?offset=400&limit=200"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->textAt("id"), "451");
    EXPECT_EQ(card.Id, "451");
    EXPECT_EQ(card.CardId, "3001000");
    EXPECT_EQ(card.DisplayCardId, "3001000");
    EXPECT_TRUE(card.IsBlocked); // "True", read by boolean conversion here
    EXPECT_TRUE(card.IsAssigned);
    EXPECT_TRUE(card.MobileCard);
    EXPECT_EQ(card.UserId, "2");
    EXPECT_EQ(card.UserName, "Marta Puig");

    server->clearRequests();
    CardRecord unknown;
    // A number that does not exist gives an empty result, not an error. After the third page the
    // next offset would be 600, beyond the total.
    EXPECT_FALSE(client.getCard(unknown, "42"));
    EXPECT_EQ(targets().size(), 3u); // stops once the offset reaches the total of 451

    CardRecord first;
    server->clearRequests();
    // A match on the first page ends the search, so the other two pages are not requested.
    EXPECT_TRUE(client.getCard(first, "5000001"));
    EXPECT_EQ(targets().size(), 1u);
    EXPECT_EQ(first.Id, "1");
    EXPECT_FALSE(first.IsBlocked);
    EXPECT_FALSE(first.IsAssigned);

    // A refusal during the paging is raised to the caller and not mistaken for "no such card".
    server->setFault("cards=after:1,code:6");
    EXPECT_EQ(refusalOf([&] { client.getCard(unknown, "42"); }),
              (ServerRefusal{"6", "Injected fault"}));

    std::int32_t total = -1;
    // getCards reports the total that the reply states, not the number of rows received: it is
    // 1000 although 3 were asked for.
    server->setFault("cards=total:1000");
    client.getCards(total, 7, 3);
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(last().target, "/api/cards?offset=7&limit=3");
}

TEST_F(UserTest, PostCardSendsTheNumberTwiceAndReturnsTheNewId) {
    // Starts with an old value to show that the call replaces it.
    std::string new_id = "stale";
    const std::string text = client.postCard(new_id, CardType::CardId_WIEGAND, 10, "77\"01", "0");
    EXPECT_EQ(last().body, R"({"CardCollection": {"rows": [{"card_type": {"id":"1","type":"10"},)"
                           R"("card_id":"77\"01","display_card_id":"77\"01","idDel":false,)"
                           R"("wiegand_format_id": {"id":"0"}}]}})");
    // The site begins with 451 cards, so the new one gets the id 452.
    EXPECT_EQ(new_id, "452");
    EXPECT_EQ(JsonDocument::parse(text).root().textAt("CardCollection.total"), "1");
    EXPECT_EQ(site([](const bs2sim::Site& s) { return s.cards.back().card_id; }), "77\"01");

    // The same number again: the server refuses it, with its own message.
    const std::optional<ServerRefusal> refused =
        refusalOf([&] { client.postCard(new_id, CardType::CardId_CSN, 1, "77\"01", ""); });
    ASSERT_TRUE(refused);
    // The refused call has emptied the id. Had "452" stayed, the caller could have taken it for
    // the id of the refused card.
    EXPECT_EQ(new_id, "");
    EXPECT_THAT(refused->message, HasSubstr("already exists"));

    // A reply that names no card gives no new id.
    server->setFault("cards=total:0");
    new_id = "stale";
    EXPECT_NO_THROW(client.postCard(new_id, CardType::CardId_CSN, 1, "9900", ""));
    EXPECT_EQ(new_id, "");
}

TEST_F(UserTest, WiegandFormatsAreReadWhateverTheEnvelopeSays) {
    WiegandFormatList formats;
    EXPECT_NO_THROW(client.getWiegandFormats(formats));
    EXPECT_EQ(last().target, "/api/cards/wiegand_formats");
    ASSERT_EQ(formats.wiegandFormat.size(), 5u);
    EXPECT_EQ(formats.wiegandFormat[0]->Id, "0");
    EXPECT_EQ(formats.wiegandFormat[0]->Name, "26 bit SIA Standard-H10301");
    EXPECT_EQ(formats.wiegandFormat[0]->Length, 26);
    EXPECT_EQ(formats.wiegandFormat[4]->Length, 48);

    // Combines a refusal code with a reply that is cut short, so the client cannot read it as
    // complete JSON.
    server->setFault("cards/wiegand_formats=code:6,truncated");
    EXPECT_THROW(client.getWiegandFormats(formats), Error);
}

// ---- user groups -------------------------------------------------------------------------------

TEST_F(UserTest, GroupTreeGivesEachGroupItsParent) {
    GroupTree tree;
    EXPECT_NO_THROW(client.getUserGroupTree(tree));
    EXPECT_EQ(last().target, "/api/user_groups");
    ASSERT_EQ(tree.userGroup.size(), 3u);
    const GroupInTree& root = *tree.userGroup[0];
    EXPECT_EQ(root.Id, "1");
    EXPECT_EQ(root.ParentId, "1"); // a root group is its own parent
    EXPECT_EQ(root.ParentName, "");
    EXPECT_EQ(root.Depth, 0);
    // The fixture gives this group's parent as a plain text and the next group's as an object;
    // both are read the same way here.
    EXPECT_EQ(tree.userGroup[1]->ParentId, "1");
    EXPECT_EQ(tree.userGroup[1]->ParentName, "All Users");
    EXPECT_EQ(tree.userGroup[1]->Depth, 1);
    EXPECT_EQ(tree.userGroup[2]->ParentId, "1001");
    EXPECT_EQ(tree.userGroup[2]->ParentName, "Production");
    EXPECT_EQ(tree.userGroup[2]->Depth, 2);
    // Group names are matched with exact case, unlike the names of custom fields. An unknown name
    // gives an empty text.
    EXPECT_EQ(tree.findId("Night Shift"), "1002");
    EXPECT_EQ(tree.findId("night shift"), "");

    UserGroupList flat;
    // The flat list comes from another endpoint, a search with an empty object as its body.
    client.getUserGroups(flat);
    EXPECT_EQ(last().body, "{}");
    EXPECT_EQ(last().path, "/api/v2/user_groups/search");
    ASSERT_EQ(flat.userGroup.size(), 3u);
    EXPECT_EQ(flat.userGroup[1]->Id, "1001"); // a JSON number's text
    EXPECT_EQ(flat.findId("Production"), "1001");
    EXPECT_EQ(flat.findId("PRODUCTION"), "");

    // The rows are read whatever the envelope says; the envelope is read after them.
    server->setFault("v2/user_groups/search=code:6");
    EXPECT_TRUE(refusalOf([&] { client.getUserGroups(flat); }));
    EXPECT_EQ(flat.userGroup.size(), 3u); // the injected reply carries no rows
}

TEST_F(UserTest, AddUserGroupSendsTheParentAsANumber) {
    // The name is escaped as JSON text, while the parent id is written without quotes and must
    // therefore be an integer.
    EXPECT_NO_THROW(client.addUserGroups("G1 \"b\"", "1"));
    EXPECT_EQ(last().body, R"({"UserGroup": {"parent_id":{"id":1},"name":"G1 \"b\""}})");
    GroupTree tree;
    client.getUserGroupTree(tree);
    ASSERT_EQ(tree.userGroup.size(), 4u);
    EXPECT_EQ(tree.userGroup[3]->Name, "G1 \"b\"");
    EXPECT_EQ(tree.userGroup[3]->ParentId, "1");

    // -5 is a valid integer, so it passes the client's check and is sent; it is the server that
    // knows no such group.
    const std::optional<ServerRefusal> refused =
        refusalOf([&] { client.addUserGroups("G2", "-5"); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, "404");
}

// ---- doors -------------------------------------------------------------------------------------

TEST_F(UserTest, DoorListAppendsNamedDoorsOnlyWhenTheTotalSaysSo) {
    IdNames doors;
    // The client fixes the limit, the door group and the order itself; callers cannot choose them.
    client.doorList(doors);
    EXPECT_EQ(last().body, R"({"limit": 1000,"search_text": "","door_group_id": "1",)"
                           R"("order_by": "name:false"})");
    EXPECT_EQ(last().path, "/api/v2/doors/search");
    ASSERT_EQ(doors.size(), 2u);
    EXPECT_EQ(doors[0]->Id, "13"); // ordered by name
    EXPECT_EQ(doors[0]->Name, "Back Door");
    EXPECT_EQ(doors[1]->Name, "Main Door");

    // A total of 0 appends nothing, even with rows; the envelope does not stop the reading.
    server->setFault("v2/doors/search=total:0");
    IdNames none;
    client.doorList(none);
    EXPECT_TRUE(none.empty());
    server->clearFaults();
    server->withSite([](bs2sim::Site& s) { s.doors.clear(); });
    // The reply is returned as well as read, so a caller can tell an empty collection from a
    // failed call.
    const JsonValue empty = client.doorList(none);
    EXPECT_EQ(toJson(empty.at("DoorCollection")), R"({"total":0,"rows":[]})");
    EXPECT_TRUE(none.empty());

    // A door without a name fails the reading; the doors before it stay.
    server->withSite([](bs2sim::Site& s) {
        s.doors.push_back({"12", "Main Door"});
        // A door whose name is absent, which is different from an empty name.
        s.doors.push_back({"14", std::nullopt});
    });
    IdNames partial;
    EXPECT_EQ(errorOf([&] { client.doorList(partial); }), "Value 'name' not found");
    EXPECT_TRUE(partial.empty()); // the nameless door sorts first
}

TEST_F(UserTest, DoorOpenSendsACollectionOfOneDoor) {
    // The door id is written as a number inside a collection whose total is 1.
    EXPECT_NO_THROW(client.openDoor(12));
    EXPECT_EQ(last().body, R"({"DoorCollection": {"total": 1,"rows": [{"id":12}]}})");
    // The simulator counts openings, so this also shows that the door was opened once and not
    // twice.
    EXPECT_EQ(site([](const bs2sim::Site& s) { return s.doors[s.findDoor("12")].open_count; }), 1);
    const std::optional<ServerRefusal> refused = refusalOf([&] { client.openDoor(99); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, "404");
}

TEST_F(UserTest, DeletedUsersAreGoneAndFreeTheirCards) {
    EXPECT_NO_THROW(client.deleteUser("2"));
    EXPECT_EQ(last().method, "DELETE");
    UserRecord user;
    // The deleted user is refused by the server, as one that never existed would be.
    EXPECT_TRUE(refusalOf([&] { client.getUser(user, "2"); }));
    CardRecord card;
    // The card itself survives its holder and can still be found by number; it is just no longer
    // assigned.
    ASSERT_TRUE(client.getCard(card, "3001000"));
    EXPECT_FALSE(card.IsAssigned);
}

} // namespace
} // namespace quillmere
