// The report run against a server that misbehaves on purpose: endless pages, replies too long to
// hold, collections of the wrong type, rows that cannot be read, an expired session, a slow
// reply. Each case says what the operator gets: the run's message, or the rows and how many rows
// were left out.

#include "../settings/temp_config.h"
#include "../support/hostile_server.h"
#include "../support/stored_report.h"
#include "bs2sim/compression.h"
#include "core/attendance/report_run.h"
#include "core/base/error.h"
#include "core/base/text.h"
#include "core/settings/connection.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "frontend/login_test.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace quillmere {
namespace {

using testing::HostileReply;
using testing::HostileServer;
using testing::eventReply;
using testing::eventRow;
using testing::pageOfOneMoment;

// One row of the table at the end. The cases fill it by position, so the order of the fields is
// part of the table: a field added in the middle shifts the values after it in each case. Settings
// or adjustments that a case does not need are still written, as {} or nullptr, to reach the
// fields behind them.
struct HostileCase {
    const char* name;
    // What the server does.
    std::function<void(HostileServer&)> serve;
    // Stored settings beside the connection ("report-max-pages", ...).
    std::map<std::string, int> settings;
    // Called after the request has its common values, so what a case sets here wins. A nullptr in
    // the table becomes an empty std::function, which must be tested before it is called.
    std::function<void(ReportRunRequest&)> adjust;
    // The run's message; empty: the run completes with `rows` rows, `skipped` left out.
    std::string error;
    // This and `skipped` are compared when `error` is empty. The cases that expect a message write
    // 0 for both just to get to `calls`.
    std::size_t rows = 0;
    std::size_t skipped = 0;
    // Calls the server received, per endpoint.
    std::map<std::string, int> calls;
};

// GoogleTest builds a new fixture for each case, so handlers, call counts and the state of the
// server do not pass from one case to the next.
class HostileRunTest : public ::testing::TestWithParam<HostileCase> {
protected:
    // Declared before the server, so it is constructed first and destroyed last: the configuration
    // folder outlives the server that the stored settings point to.
    testing::TempConfigDir config_;
    HostileServer server_;

    // Stores a connection to this case's server, one enabled device and its key mapping. The store
    // is a local object, closed before the test body opens its own on the same folder.
    void SetUp() override {
        SettingsStore registry(settingsFolder(), true);
        // The address is known only from the running server, so it cannot be a constant like the
        // login and the password.
        registry.writeString("bs2-api-url", server_.apiUrl());
        registry.writeString("bs2-userid", HostileServer::kLoginId);
        // The password goes in encoded, with the default security string turned from UTF-16 into
        // UTF-8. Writing the plain text here would not match what the settings hold for a stored
        // password.
        registry.writeString(
            "bs2-password",
            encodeStoredPassword(HostileServer::kPassword,
                                 utf16ToUtf8(PasswordCodec::defaultPasswordSecurityString())));
        // The one punch code the run looks for. A case below changes a row's 4865 to 4867 to get
        // an event of a type that was not asked for.
        registry.writeString("event_type_punches", "'4865'");
        registry.writeBool("device_1", true);
        // The mapped value "in" has to equal the clock type the test body requests; with another
        // value here, the punches would not belong to the requested type.
        registry.writeString("1_tnakey_1_url", "in");
        registry.writeString("1_tnakey_1_location_id", "Hall");
        // A device the run does not read, mapped all the same: its punches would be listed.
        registry.writeString("2_tnakey_1_url", "in");
        registry.writeString("2_tnakey_1_location_id", "Hall");
        // The case's own settings come last and are stored as integers. A limit such as
        // "report-max-pages" = 3 thus reaches the run the way an operator's setting does, through
        // the store and not as an argument.
        for (const auto& [name, value] : GetParam().settings) {
            registry.writeInteger(name, value);
        }
    }
};

TEST_P(HostileRunTest, TheRunEndsAndSaysWhatItCouldNotRead) {
    const HostileCase& c = GetParam();
    // The handlers must be in place before the run starts, since its first request may already be
    // the one the case is about.
    c.serve(server_);
    ReportRunRequest request;
    request.clock_types = {"in"};
    // Midnight UTC of the day on which the readable rows are stamped: 08:00 is inside the window,
    // 25 February is before it. No end is set here; two cases add one through `adjust`.
    request.from = "2026-03-01T00:00:00Z";
    request.connections = 1;
    TransportOptions transport;
    {
        // The transport options are read back from the store, so a limit the case wrote there
        // applies to this run. The inner scope closes the store before the run begins.
        SettingsStore registry(settingsFolder(), true);
        transport = transportOptionsFromSettings(registry);
    }
    if (c.adjust) {
        c.adjust(request);
    }
    // A steady clock, so a change of the system time during the run cannot upset the measurement.
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    ReportRunResult result;
    // Only the program's own Error is turned into text. Another kind of exception leaves the test
    // body, and GoogleTest reports it as a failure instead of comparing it with the expected
    // message.
    try {
        result = testing::runStoredReport(request, transport);
    } catch (const Error& e) {
        error = e.message();
    }
    // The bound covers the entire run, failed or completed. It also gives the slow-reply case its
    // meaning: that reply is held for 20 s, so a run that waited for it would be far over 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    // Compared in full and in both directions: a missing error fails a case that expects one, and
    // an unexpected error shows its text in a case that expects rows.
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
        EXPECT_EQ(result.outcome, ReportOutcome::Completed);
        EXPECT_EQ(result.rows.size(), c.rows);
        EXPECT_EQ(result.skipped, c.skipped);
    }
    // Endpoints a case does not name are not checked. A count of 0 is a real check: "login" 0 in
    // the last case says the empty window is refused before the server is contacted.
    for (const auto& [path, count] : c.calls) {
        EXPECT_EQ(server_.calls(path), count) << path;
    }
}

// Written with two decimals, while the run's message about a repeated page prints the same moment
// with three (08:00:00.000Z). That message therefore spells the time out and is not built from
// this constant.
const std::string kMoment = "2026-03-01T08:00:00.00Z";
// Starts the messages about what one device's events contained. Failures of the transport, of the
// run's deadline and of the device list come without it, so those cases write the message whole.
const std::string kDevice = "Error getEvents: device 1 \"Hostile\": ";

// `row` with one of its texts replaced.
std::string edited(std::string row, const std::string& from, const std::string& to) {
    // Replaces the first occurrence only, in the function's own copy of the row. If the text is
    // not found, the check fails and replace() throws on npos, so a changed row format cannot let
    // a case go on with an unedited row.
    const std::size_t at = row.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return row.replace(at, from.size(), to);
}

// A full page: 5,000 rows, row(i) for each.
std::string fullPage(const std::function<std::string(int)>& row) {
    // The count equals the page size named in the page-limit message, so the run takes this as a
    // page that may have a successor. The index starts at 0; callers that want ids from 1 pass i +
    // 1.
    std::string rows;
    for (int i = 0; i < 5000; ++i) {
        if (i > 0) {
            rows += ',';
        }
        rows += row(i);
    }
    return eventReply(rows);
}

// The function at the end turns each case's name into the test's name. GoogleTest needs these to
// be unique and made of letters, digits and underscores, hence the run-together words.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileRunTest,
    ::testing::Values(
        HostileCase{"EndlessPagesOfNewEventsAtOneMoment",
                    [](HostileServer& s) {
                        // Calls count from 1, so the pages start from 5000, 10000 and 15000 and
                        // bring new ids each time. The limit of 3 pages ends the run after the
                        // third call; a fourth would break the expected count.
                        s.on("events/search", [](int call, const std::string&) {
                            return HostileReply{200, pageOfOneMoment(call * 5000LL, kMoment)};
                        });
                    },
                    {{"report-max-pages", 3}},
                    nullptr,
                    kDevice + "the window takes more than 3 pages of 5000 events "
                              "(\"report-max-pages\"); its events were not all read",
                    0,
                    0,
                    {{"events/search", 3}}},
        HostileCase{"TheSamePageAgain",
                    [](HostileServer& s) {
                        // The call number is ignored, so the second answer repeats the first. The
                        // run must notice this at the second page, long before a page limit: going
                        // on would fetch the same events again, and stopping quietly would hide
                        // that the read is incomplete.
                        s.on("events/search", [](int, const std::string&) {
                            return HostileReply{200, pageOfOneMoment(1, kMoment)};
                        });
                    },
                    {},
                    nullptr,
                    kDevice + "the server answered a page again with events already read, at "
                              "2026-03-01T08:00:00.000Z; more events at one moment than a page "
                              "holds cannot be read",
                    0,
                    0,
                    {{"events/search", 2}}},
        HostileCase{"OversizeBodyOfKnownLength",
                    [](HostileServer& s) {
                        // 2 << 20 is 2,097,152 spaces, twice the limit of 1 MB. Spaces are legal
                        // between JSON tokens, so the size is the only thing to object to. The
                        // single expected call also says that the refusal is not followed by
                        // another try.
                        s.on("events/search", [](int, const std::string&) {
                            return HostileReply{200, eventReply(std::string(2 << 20, ' '))};
                        });
                    },
                    {{"bs2-api-max-reply-mb", 1}},
                    nullptr,
                    "The server's reply is larger than the limit of 1 MB (\"bs2-api-max-reply-mb\")",
                    0,
                    0,
                    {{"events/search", 1}}},
        HostileCase{"OversizeBodyWithoutLength",
                    [](HostileServer& s) {
                        s.on("events/search", [](int, const std::string&) {
                            HostileReply reply;
                            // 64 MB in all against a limit of 1 MB, in pieces of about 64 KB. The
                            // limit is passed after some sixteen pieces, so the run can give up
                            // long before the whole reply has been sent.
                            reply.stream_bytes = std::size_t{64} << 20;
                            reply.chunk = "{\"EventCollection\":" + std::string(65536, ' ');
                            return reply;
                        });
                    },
                    {{"bs2-api-max-reply-mb", 1}},
                    nullptr,
                    "The server's reply is larger than the limit of 1 MB (\"bs2-api-max-reply-mb\")",
                    0,
                    0,
                    {{"events/search", 1}}},
        HostileCase{"ACompressedReplyThatDecodesPastTheLimit",
                    [](HostileServer& s) {
                        // 16 MB of text in under 0.1 MB of gzip: its Content-Length is well
                        // within the limit, its decoded text far beyond it.
                        static const auto bomb =
                            std::make_shared<const std::string>(bs2sim::compressBody(
                                "{\"EventCollection\":" + std::string(std::size_t{16} << 20, ' '),
                                bs2sim::ContentCoding::Gzip));
                        // Guards the case itself: were the compressed body over 1 MB, the limit
                        // would be met by its size on the wire and the decoded size would go
                        // untested.
                        EXPECT_LT(bomb->size(), std::size_t{1} << 20);
                        s.on("events/search", [](int, const std::string&) {
                            HostileReply reply;
                            // The body is static, so it is compressed once and the handler can use
                            // it without a capture; the reply shares that buffer instead of
                            // copying it.
                            reply.shared_body = bomb;
                            reply.content_encoding = "gzip";
                            return reply;
                        });
                    },
                    {{"bs2-api-max-reply-mb", 1}},
                    nullptr,
                    "The server's reply is larger than the limit of 1 MB (\"bs2-api-max-reply-mb\")",
                    0,
                    0,
                    {{"events/search", 1}}},
        HostileCase{"RowsThatAreNotAnArray",
                    [](HostileServer& s) {
                        // The envelope is left at its default and the status is 200, so the wrong
                        // type of `rows` is what fails. An empty object must not pass for an empty
                        // list, which would look like a day without punches.
                        s.on("events/search", [](int, const std::string&) {
                            return HostileReply{200, "{\"EventCollection\":{\"rows\":{}}," +
                                                         testing::envelope() + "}"};
                        });
                    },
                    {},
                    nullptr,
                    kDevice + "Value 'EventCollection.rows' is not an array",
                    0,
                    0,
                    {{"events/search", 1}}},
        HostileCase{"ACollectionThatIsNotAnObject",
                    [](HostileServer& s) {
                        s.on("events/search", [](int, const std::string&) {
                            return HostileReply{200, "{\"EventCollection\":\"none\"," +
                                                         testing::envelope() + "}"};
                        });
                    },
                    {},
                    nullptr,
                    kDevice + "Value 'EventCollection' is not an object",
                    0,
                    0,
                    {{"events/search", 1}}},
        HostileCase{"ADeviceListThatIsNotOk",
                    [](HostileServer& s) {
                        // The status is 200; the failure is in the envelope's code 5. The device
                        // list is needed before events are searched, so no search may follow, and
                        // the message names no device.
                        s.on("devices", [](int, const std::string&) {
                            return HostileReply{200, "{" + testing::envelope("5", "Busy") + "}"};
                        });
                    },
                    {},
                    nullptr,
                    "Error getDevicesList: Busy (code 5)",
                    0,
                    0,
                    {{"events/search", 0}}},
        // The rows are read before the envelope that comes after them says the reply is not ok:
        // the run fails all the same, with nothing of them shown.
        HostileCase{"RowsBeforeAnEnvelopeThatIsNotOk",
                    [](HostileServer& s) {
                        // Both rows are readable and inside the window, so the envelope alone
                        // decides. It must stay behind the rows in the text: put first, the reply
                        // would be refused before a row was read.
                        s.on("events/search", [](int, const std::string&) {
                            return HostileReply{
                                200, "{\"EventCollection\":{\"rows\":[" + eventRow(11, kMoment, 2) +
                                         "," + eventRow(12, kMoment, 3) + "]}," +
                                         testing::envelope("5", "Busy") + "}"};
                        });
                    },
                    {},
                    nullptr,
                    kDevice + "Busy (code 5)",
                    0,
                    0,
                    {{"events/search", 1}}},
        HostileCase{"RowsThatCannotBeReadAreLeftOutAndCounted",
                    [](HostileServer& s) {
                        // 9999999999 is above 4294967295, the largest 32-bit id, and "the day
                        // before" is no date-time. Ids 11 and 13 are listed, which gives 2 rows
                        // and 2 skipped. Four rows are a short page, so one call is enough.
                        s.on("events/search", [](int, const std::string&) {
                            return HostileReply{
                                200, eventReply(eventRow(9999999999LL, kMoment, 1) + "," +
                                                eventRow(11, kMoment, 2) + "," +
                                                eventRow(12, "the day before", 3) + "," +
                                                eventRow(13, "2026-03-01T09:00:00.00Z", 4))};
                        });
                    },
                    {},
                    nullptr,
                    "",
                    2,
                    2,
                    {{"events/search", 1}}},
        // The run asks for the window, the device and the punch types: what the server sends
        // beyond them is left out and counted.
        HostileCase{"EventsTheSearchDidNotAskForAreLeftOutAndCounted",
                    [](HostileServer& s) {
                        // With the window ending at 12:00, ids 12 to 15 fall outside it by time,
                        // 16 is from device 2 and 17 has code 4867: 6 left out. Id 11 is listed,
                        // and so is 18 at exactly 12:00, so the end belongs to the window.
                        s.on("events/search", [](int, const std::string&) {
                            return HostileReply{
                                200,
                                eventReply(
                                    eventRow(11, kMoment, 2) + "," +
                                    eventRow(12, "2026-03-01T13:00:00.00Z", 3) + "," +
                                    eventRow(13, "2026-02-25T08:00:00.00Z", 4) + "," +
                                    eventRow(14, "0001-01-01T08:00:00.00Z", 5) + "," +
                                    eventRow(15, "1969-12-31T23:59:59.00Z", 6) + "," +
                                    edited(eventRow(16, kMoment, 7), R"("device_id":{"id":"1")",
                                           R"("device_id":{"id":"2")") +
                                    "," +
                                    edited(eventRow(17, kMoment, 8), "4865", "4867") + "," +
                                    eventRow(18, "2026-03-01T12:00:00.00Z", 9))};
                        });
                    },
                    {},
                    [](ReportRunRequest& r) { r.until = "2026-03-01T12:00:00Z"; },
                    "",
                    2,
                    6,
                    {{"events/search", 1}}},
        // A page counts as full from the rows the server sent, read or not: the next page is
        // asked for, or the events after it would be lost without a word.
        HostileCase{"AFullPageHoldingUnreadableRowsIsFull",
                    [](HostileServer& s) {
                        // The 4,990 readable rows share one moment and 50 values of the last
                        // argument, and are listed as 50 rows; the second page adds one, making
                        // 51. The merged rows do not count as skipped. The last ten rows are
                        // unreadable, yet the readable ones before them are enough to ask for the
                        // next page.
                        s.on("events/search", [](int call, const std::string&) {
                            if (call == 1) {
                                return HostileReply{200, fullPage([](int i) {
                                                        return i < 4990 ? eventRow(i + 1, kMoment,
                                                                                   i % 50)
                                                                        : eventRow(i + 1, "never",
                                                                                   i % 50);
                                                    })};
                            }
                            return HostileReply{
                                200, eventReply(eventRow(9000, "2026-03-01T09:00:00.00Z", 77))};
                        });
                    },
                    {},
                    nullptr,
                    "",
                    51,
                    10,
                    {{"events/search", 2}}},
        // A page longer than asked for is fed while it is read: every punch of it is listed.
        HostileCase{"APageLongerThanAskedForIsListedWhole",
                    [](HostileServer& s) {
                        // Row 6000 is unreadable, leaving 12,000 of 12,001. The last argument is i
                        // itself, so no two rows merge. With more than 5,000 rows the page counts
                        // as full; the second call skips the loop and gets an empty page, which
                        // ends the read.
                        s.on("events/search", [](int call, const std::string&) {
                            std::string rows;
                            for (int i = 0; call == 1 && i < 12001; ++i) {
                                if (i > 0) {
                                    rows += ',';
                                }
                                rows += i == 6000 ? eventRow(i + 1, "never", i)
                                                  : eventRow(i + 1, kMoment, i);
                            }
                            return HostileReply{200, eventReply(rows)};
                        });
                    },
                    {},
                    nullptr,
                    "",
                    12000,
                    1,
                    {{"events/search", 2}}},
        HostileCase{"AFullPageOfRowsWithoutADateTimeSaysSo",
                    [](HostileServer& s) {
                        // Unlike the full page with ten bad rows, this one has no readable
                        // date-time to continue from. The run must fail here: completing with
                        // 5,000 skipped would hide whatever comes after the page.
                        s.on("events/search", [](int, const std::string&) {
                            return HostileReply{200, fullPage([](int i) {
                                                    return eventRow(i + 1, "the day before", i % 50);
                                                })};
                        });
                    },
                    {},
                    nullptr,
                    kDevice + "a full page ends with an event whose date-time cannot be read; "
                              "the next page cannot be asked for",
                    0,
                    0,
                    {{"events/search", 1}}},
        HostileCase{"AFullPageOfIdsBeyond32BitsSaysWhatIsWrongWithTheId",
                    [](HostileServer& s) {
                        // The date-times are good and the ids start at 9999999999, so the message
                        // has to blame the id. The LL suffix keeps the sum in 64 bits.
                        s.on("events/search", [](int, const std::string&) {
                            return HostileReply{200, fullPage([](int i) {
                                                    return eventRow(9999999999LL + i, kMoment,
                                                                    i % 50);
                                                })};
                        });
                    },
                    {},
                    nullptr,
                    kDevice + "a full page ends with an event whose id is beyond the 32 bits an "
                              "id has; the next page cannot be asked for",
                    0,
                    0,
                    {{"events/search", 1}}},
        HostileCase{"AnExpiredSessionIsRenewedOnce",
                    [](HostileServer& s) {
                        // The first search is refused with 401, the second is answered. Two logins
                        // are the first one and the renewal; two searches are the refused one and
                        // its repetition, so the operator gets the row and no error.
                        s.on("events/search", [](int call, const std::string&) {
                            if (call == 1) {
                                return HostileReply{
                                    401, "{" + testing::envelope("10", "Login required.") + "}"};
                            }
                            return HostileReply{200, eventReply(eventRow(11, kMoment))};
                        });
                    },
                    {},
                    nullptr,
                    "",
                    1,
                    0,
                    {{"login", 2}, {"events/search", 2}}},
        HostileCase{"ASlowReplyMeetsTheRunsDeadline",
                    [](HostileServer& s) {
                        s.on("events/search", [](int, const std::string&) {
                            // A valid empty page, so nothing but the wait can fail. The deadline
                            // of 300 ms passes long before the 20 s delay, and the message gives
                            // it in seconds, as 0.3 s.
                            HostileReply reply{200, eventReply("")};
                            reply.delay = std::chrono::seconds(20);
                            return reply;
                        });
                    },
                    {},
                    [](ReportRunRequest& r) { r.deadline = std::chrono::milliseconds(300); },
                    "The report run did not finish within its deadline of 0.3 s "
                    "(\"report-deadline\")",
                    0,
                    0,
                    {{"events/search", 1}}},
        HostileCase{"AWindowThatEndsBeforeItStartsIsRefused",
                    [](HostileServer&) {},
                    {},
                    [](ReportRunRequest& r) { r.until = "2026-02-28T23:00:00+00:00"; },
                    "The read window is empty: it starts at 2026-03-01T00:00:00Z, not before its "
                    "end 2026-02-28T23:00:00+00:00",
                    0,
                    0,
                    {{"login", 0}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
} // namespace quillmere
