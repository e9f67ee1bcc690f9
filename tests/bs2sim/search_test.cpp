// Event search semantics: every operator, column alias, order, limit and offset, and the
// refusals, over a small site whose answers can be read off the table.

#include "bs2sim/event_search.h"
#include "bs2sim/site.h"

#include <gtest/gtest.h>

namespace quillmere::bs2sim {
namespace {

// Events 3 and 4 share a moment; device 300 is a controller; event 3 has no user.
const char* kSite = R"({
  "user_groups": [{"id": "1001", "name": "Production"}],
  "users": [{"user_id": "2", "name": "Ana", "user_group_id": "1001"},
            {"user_id": "3", "name": "Joan"}],
  "devices": [
    {"id": "100", "name": "Gate", "device_type_id": {"id": 8, "name": "BioStation 2"},
     "door_id": {"id": "7", "name": "Gate Door"}},
    {"id": "200", "name": "Hall", "device_type_id": {"id": 10, "name": "FaceStation 2"}},
    {"id": "300", "name": "Controller", "device_type_id": {"id": 14, "name": "CoreStation 40"}}],
  "events": [
    {"id": 1, "datetime": "2026-03-01T08:00:00Z", "device_id": "100", "user_id": "2", "event_type_id": 4865, "tna_key": 1},
    {"id": 2, "datetime": "2026-03-01T09:00:00Z", "device_id": "200", "user_id": "3", "event_type_id": 4867, "tna_key": 2},
    {"id": 3, "datetime": "2026-03-01T10:00:00Z", "device_id": "100", "event_type_id": 6400},
    {"id": 4, "datetime": "2026-03-01T10:00:00Z", "device_id": "100", "user_id": "3", "event_type_id": 4865},
    {"id": 5, "datetime": "2026-03-01T11:30:00.50Z", "device_id": "200", "user_id": "2", "event_type_id": 4102, "tna_key": 1},
    {"id": 6, "datetime": "2026-03-01T12:00:00Z", "device_id": "300", "event_type_id": 20480},
    {"id": 7, "datetime": "2026-03-01T13:00:00Z", "device_id": "100", "user_id": "2", "event_type_id": 4865, "tna_key": 2}]
})";

// Runs a query the whole way, parsing and then searching. runSearch returns positions in
// site.events, which are turned into event ids so that the expected lists can be read against the
// table above.
std::vector<int64_t> ids(std::string_view body) {
    // Loaded once and shared by the calls; it is const, so no query can influence the next.
    static const Site site = loadFixtureText(kSite);
    std::vector<int64_t> out;
    for (uint32_t pos : runSearch(parseSearchQuery(body, site), site)) {
        out.push_back(site.events[pos].id);
    }
    return out;
}

// The default gives a limit because a query without one is refused. A case that passes its own
// text for this part must therefore include "limit" itself.
std::string body(const std::string& conditions, const std::string& rest = "\"limit\":100") {
    return "{\"Query\":{" + rest + ",\"conditions\":[" + conditions + "]}}";
}

// The name is printed with the body when a case fails, which is how a failing row is found in the
// long table.
struct Case {
    const char* name;
    std::string body;
    std::vector<int64_t> expected;
};

// The expected lists keep their order, so each case checks the sorting along with the selection.
// By device, the events are 1, 3, 4, 7 on 100, then 2 and 5 on 200, and 6 on 300.
TEST(EventSearch, ConditionsOrdersLimitAndOffset) {
    // Kept apart because several cases use it alone or join a further condition to it, beginning
    // with a comma.
    const std::string by_device = R"({"column":"device_id","operator":0,"values":["100"]})";
    // The operators used are 0 equal, 1 not equal, 2 one of, 3 between with both ends, 5 greater
    // and 6 less. Event 5 lies at 11:30:00.50, so a range ending at .500 holds it and one ending
    // at .499 does not. 11:00+01:00 is 10:00 UTC, the moment of events 3 and 4, which "greater"
    // leaves out. Paging follows the merge of devices: 1, 2, 3, 4, 5, 7 with offset 1 and limit 3
    // gives 2, 3, 4. In descending order events of the same moment turn round too, 4 before 3.
    const Case cases[] = {
        {"no condition: everything, oldest first", body(""), {1, 2, 3, 4, 5, 6, 7}},
        {"device equal", body(by_device), {1, 3, 4, 7}},
        {"device_id.id equal to either of two: merged in time order",
         body(R"({"column":"device_id.id","operator":0,"values":["100","200"]})"),
         {1, 2, 3, 4, 5, 7}},
        {"unknown device", body(R"({"column":"device_id","operator":0,"values":["999"]})"), {}},
        {"device not equal",
         body(R"({"column":"device_id","operator":1,"values":["100"]})"),
         {2, 5, 6}},
        {"event type one of",
         body(R"({"column":"event_type_id","operator":2,"values":["4865","4867"]})"),
         {1, 2, 4, 7}},
        {"event_type_id.code equal, given as a number",
         body(R"({"column":"event_type_id.code","operator":0,"values":[4865]})"),
         {1, 4, 7}},
        {"empty value list matches nothing",
         body(R"({"column":"event_type_id","operator":2,"values":[]})"),
         {}},
        {"inclusive range, fractions count",
         body(
             R"({"column":"datetime","operator":3,"values":["2026-03-01T09:00:00.000Z","2026-03-01T11:30:00.500Z"]})"),
         {2, 3, 4, 5}},
        {"range ending just before a fraction",
         body(
             R"({"column":"datetime","operator":3,"values":["2026-03-01T09:00:00Z","2026-03-01T11:30:00.499Z"]})"),
         {2, 3, 4}},
        {"strictly greater leaves out the moment itself",
         body(R"({"column":"datetime","operator":5,"values":["2026-03-01T10:00:00.000Z"]})"),
         {5, 6, 7}},
        {"strictly greater with an offset",
         body(R"({"column":"datetime","operator":5,"values":["2026-03-01T11:00:00+01:00"]})"),
         {5, 6, 7}},
        {"strictly less",
         body(R"({"column":"datetime","operator":6,"values":["2026-03-01T10:00:00Z"]})"),
         {1, 2}},
        {"conditions are ANDed",
         body(
             by_device +
             R"(,{"column":"event_type_id","operator":2,"values":["4865"]},{"column":"datetime","operator":5,"values":["2026-03-01T08:00:00.000Z"]})"),
         {4, 7}},
        {"user", body(R"({"column":"user_id.user_id","operator":0,"values":["2"]})"), {1, 5, 7}},
        {"user group",
         body(R"({"column":"user_group_id.id","operator":0,"values":["1001"]})"),
         {1, 5, 7}},
        {"user not equal keeps events without a user",
         body(R"({"column":"user_id","operator":1,"values":["2"]})"),
         {2, 3, 4, 6}},
        {"tna key", body(R"({"column":"tna_key","operator":0,"values":["1"]})"), {1, 5}},
        {"door", body(R"({"column":"door_id.id","operator":0,"values":["7"]})"), {1, 3, 4, 7}},
        {"id range", body(R"({"column":"id","operator":3,"values":["2","4"]})"), {2, 3, 4}},
        {"descending",
         body(by_device, R"("limit":100,"orders":[{"column":"datetime","descending":true}])"),
         {7, 4, 3, 1}},
        {"descending given as text",
         body("", R"("limit":3,"orders":[{"column":"datetime","descending":"true"}])"),
         {7, 6, 5}},
        {"limit", body("", R"("limit":2)"), {1, 2}},
        {"limit and offset", body("", R"("limit":2,"offset":3)"), {4, 5}},
        {"offset past the end", body("", R"("limit":2,"offset":30)"), {}},
        {"limit and offset over two devices",
         body(R"({"column":"device_id","operator":2,"values":["200","100"]})",
              R"("limit":3,"offset":1)"),
         {2, 3, 4}},
        {"limit 0 is no limit", body("", R"("limit":0)"), {1, 2, 3, 4, 5, 6, 7}},
        {"limit as text", body("", R"("limit":"1")"), {1}},
        {"order by id descending",
         body("", R"("limit":2,"orders":[{"column":"id","descending":true}])"),
         {7, 6}},
    };
    // A mismatch does not stop the loop, so one run shows each case that fails.
    for (const Case& c : cases) {
        EXPECT_EQ(ids(c.body), c.expected) << c.name << "\n" << c.body;
    }
}

// Combines a range, a device and a list of types in the form the client writes, with blanks after
// some colons and none after others; parsing must not depend on the spacing.
TEST(EventSearch, TheClientsReportQuery) {
    // The report run's body, spaces and all.
    const std::string sent =
        "{\"Query\":{\"limit\":5000,\"conditions\":[{\"column\": \"datetime\",\"operator\": "
        "3,\"values\": [\"2026-03-01T08:30:00.000Z\",\"2026-03-01T13:00:00.000Z\"]},"
        "{\"column\": \"device_id\",\"operator\":0,\"values\":[\"100\"]},"
        "{\"column\":\"event_type_id\",\"operator\":2,\"values\":[\"4865\",\"4867\",\"4102\"]}],"
        "\"orders\": [{\"column\": \"datetime\",\"descending\": false}]}}";
    // The range drops event 1 (08:00), the device leaves 3, 4 and 7, and the types drop 3 (6400).
    // Event 7 lies exactly on the upper end, 13:00, and stays.
    EXPECT_EQ(ids(sent), (std::vector<int64_t>{4, 7}));
}

// Two kinds of refusal are told apart. Code "700" answers a body whose JSON or shape cannot be
// read, always with the same message; code "20" answers a readable query that asks for something
// not possible, and its message names the detail.
TEST(EventSearch, RefusedQueries) {
    struct Refusal {
        const char* body;
        const char* code;
        const char* message;
    };
    // Some rows lie close to the border between the codes. A missing "limit" gives "20" but the
    // limit "ten" gives "700", although the text "1" is accepted as a limit. Member names are
    // case-sensitive, so "query" is not found. Operator 5 is known but does not apply to a device,
    // while operator 4 is refused as such.
    const Refusal refusals[] = {
        {"not json", "700", "Failed to parse json data."},
        {"{\"Query\":{\"limit\":10,", "700", "Failed to parse json data."},
        {"[1,2]", "700", "Failed to parse json data."},
        {"{\"Query\":{\"limit\":\"ten\"}}", "700", "Failed to parse json data."},
        {"{\"query\":{\"limit\":10}}", "700", "Failed to parse json data."},
        {"{\"Query\":{\"limit\":10,\"conditions\":{}}}", "700", "Failed to parse json data."},
        {"{\"Query\":{\"limit\":10,\"conditions\":[{\"column\":\"datetime\",\"operator\":5}]}}",
         "700", "Failed to parse json data."},
        {"{\"Query\":{}}", "20", "Invalid query: \"limit\" is required"},
        {"{\"Query\":{\"limit\":10,\"conditions\":[{\"column\":\"colour\",\"operator\":0,"
         "\"values\":[\"x\"]}]}}",
         "20", "Invalid query: unknown column \"colour\""},
        {"{\"Query\":{\"limit\":10,\"conditions\":[{\"column\":\"device_id\",\"operator\":4,"
         "\"values\":[\"1\"]}]}}",
         "20", "Invalid query: operator 4 is not supported"},
        {"{\"Query\":{\"limit\":10,\"conditions\":[{\"column\":\"datetime\",\"operator\":5,"
         "\"values\":[\"yesterday\"]}]}}",
         "20", "Invalid query: \"yesterday\" is not an ISO 8601 date-time"},
        {"{\"Query\":{\"limit\":10,\"conditions\":[{\"column\":\"datetime\",\"operator\":3,"
         "\"values\":[\"2026-03-01T00:00:00Z\"]}]}}",
         "20", "Invalid query: operator 3 takes 2 value(s)"},
        {"{\"Query\":{\"limit\":10,\"conditions\":[{\"column\":\"device_id\",\"operator\":5,"
         "\"values\":[\"1\"]}]}}",
         "20", "Invalid query: operator 5 on \"device_id\""},
        {"{\"Query\":{\"limit\":10,\"orders\":[{\"column\":\"name\"}]}}", "20",
         "Invalid query: cannot order by \"name\""},
    };
    // Parsing needs a site as well as the body; the one inside ids() cannot be reached from here.
    const Site site = loadFixtureText(kSite);
    for (const Refusal& r : refusals) {
        try {
            // Parsing alone must refuse these queries: no search is run in this test.
            parseSearchQuery(r.body, site);
            ADD_FAILURE() << "accepted: " << r.body;
        } catch (const QueryError& error) {
            // The status is 400 for both kinds of refusal, so a client can tell them apart only by
            // the code.
            EXPECT_EQ(error.status, 400) << r.body;
            EXPECT_EQ(error.code, r.code) << r.body;
            // Both sides are C strings; EXPECT_EQ would compare their addresses.
            EXPECT_STREQ(error.what(), r.message) << r.body;
        }
    }
}

} // namespace
} // namespace quillmere::bs2sim
