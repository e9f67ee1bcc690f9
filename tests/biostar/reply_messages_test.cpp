/*
 * Checks the text and the kind of the Error that a BioStarClient raises when the device list gets
 * an answer it does not accept. A table pairs each prepared reply with the expected message and
 * kind. For each row a new HostileServer serves that reply under "devices", a new client logs in
 * to it and asks for the list, and the list must stay empty. Limits on header, text and reply size
 * are exceeded on purpose, so the row's data and the client's options belong together.
 */
#include "../support/hostile_server.h"
#include "core/biostar/biostar_client.h"
#include "error_of.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quillmere {
namespace {

using testing::HostileReply;
using testing::HostileServer;

// What the operator reads when the device list is answered in a way the client refuses: what
// happened, said once, and the kind a caller decides on.
TEST(ReplyMessages, EachRefusedReplySaysWhatHappenedOnce) {
    // Builds the same redirect for different statuses; the target it names has to reappear in the
    // message.
    auto redirect = [](int status) {
        HostileReply reply{status, ""};
        reply.headers = {{"Location", "https://10.0.0.9:8443/api/devices"}};
        return reply;
    };
    HostileReply huge_header{200, "{\"Response\":{\"code\":\"0\"}}"};
    // 3 << 20 is 3,145,728 bytes in one header line, far beyond the 100 KB that the message names.
    huge_header.headers = {{"X-Padding", std::string(3 << 20, 'a')}};
    HostileReply endless{200, ""};
    // Blanks inside an array that is never closed: the JSON stays incomplete, so the size limit
    // has to end the reading. At 64 KB a chunk, some 32 chunks reach 2 MB.
    endless.chunk = "{\"DeviceCollection\":{\"rows\":[" + std::string(1 << 16, ' ');
    endless.stream_bytes = std::size_t{1} << 40; // until the client hangs up
    struct Case {
        const char* name;
        HostileReply reply;
        ErrorKind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"302", redirect(302), ErrorKind::protocol,
         "The server redirected the request (HTTP 302) to https://10.0.0.9:8443/api/devices; "
         "redirects are not followed: if that is the server, connect to it there"},
        {"307", redirect(307), ErrorKind::protocol,
         "The server redirected the request (HTTP 307) to https://10.0.0.9:8443/api/devices; "
         "redirects are not followed: if that is the server, connect to it there"},
        {"302 without where", HostileReply{302, ""}, ErrorKind::protocol,
         "HTTPProtocolError:302"},
        {"a header of megabytes", huge_header, ErrorKind::limit,
         "The server's reply has a header line longer than the limit of 100 KB"},
        {"Success with code 0000",
         HostileReply{200, "{\"DeviceCollection\":{\"rows\":[]},\"Response\":{\"code\":\"0000\","
                           "\"message\":\"Success\"}}"},
         ErrorKind::serverRefused,
         "the reply's code is 0000, not the ok code 0 (its message: Success)"},
        {"a name past the text limit",
         HostileReply{200, "{\"DeviceCollection\":{\"rows\":[{\"id\":\"1\",\"name\":\"" +
                               std::string(kMaxReplyTextBytes + 1, 'n') +
                               "\",\"device_type_id\":{\"id\":\"8\",\"name\":\"B\"},"
                               "\"status\":\"1\"}]},\"Response\":{\"code\":\"0\"}}"},
         ErrorKind::limit,
         "The server's reply holds a text longer than the limit of 1 MB (\"name\")"},
        {"an endless chunked reply", endless, ErrorKind::limit,
         "The server's reply is larger than the limit of 2 MB (\"bs2-api-max-reply-mb\")"},
        {"a code of many zeros",
         HostileReply{200, "{\"Response\":{\"code\":\"" + std::string(5000, '0') + "\"}}"},
         ErrorKind::serverRefused,
         "the reply's code is 000000000000... (5000 digits), not the ok code 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each row keeps one reply from affecting the next.
        HostileServer server;
        server.on("devices", [&](int, const std::string&) { return c.reply; });
        TransportOptions options;
        // 2 << 20 is 2,097,152 bytes, the "2 MB" in the endless reply's message.
        options.max_reply_bytes = std::size_t{2} << 20;
        BioStarClient client(options);
        client.logIn(server.apiUrl(), HostileServer::kLoginId, HostileServer::kPassword, "");
        DeviceList devices;
        const Error error = raisedBy([&] { client.getDevicesList(devices); });
        EXPECT_EQ(error.what(), c.message);
        EXPECT_EQ(error.kind(), c.kind);
        // Holds for the rows whose body contains a device or an empty collection as well.
        EXPECT_TRUE(devices.device.empty());
    }
}

} // namespace
} // namespace quillmere
