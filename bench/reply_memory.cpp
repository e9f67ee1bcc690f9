// Peak memory of the client reading replies that are large on purpose, from a server on loopback,
// against the reply limit (bs2-api-max-reply-mb, 256 MB): each case's peak resident memory above
// what the process held before the call, and how the call ended. Usage: bench_reply_memory
// [case...]; the cases: name (a device list whose one device has a 100 MB name), endless (a
// chunked device list that never ends), devices (a device list of 100,000 devices), events (an
// event page whose one user has a 100 MB name, read as a report run reads it).
//
// With --cli the same replies reach quillmere-cli's own commands run in this process (devices,
// and report for the event page), their output thrown away: what the operator's command costs.
//
// The peak is the process's resident high-water mark (VmHWM), reset just before the call; the
// server sends its one copy of the text, made before that.

#include "../tests/settings/temp_config.h"
#include "../tests/support/hostile_server.h"
#include "../tests/support/hostile_settings.h"
#include "cli/cli_app.h"
#include "core/base/error.h"
#include "core/biostar/biostar_client.h"
#include "proc_status.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillmere;

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string device(long id, const std::string& name) {
    return "{\"id\":\"" + std::to_string(id) + "\",\"name\":\"" + name +
           "\",\"device_type_id\":{\"id\":\"8\",\"name\":\"BioStation 2\"},\"status\":\"1\","
           "\"device_group_id\":{\"id\":\"1\",\"name\":\"All Devices\"},\"version\":{\"firmware\":"
           "\"1.8.0\"},\"lan\":{\"ip\":\"192.168.1.10\",\"port\":\"51211\"},\"tna\":{\"mode\":"
           "\"1\",\"required\":\"false\",\"fixed_code\":\"0\"}}";
}

std::string deviceList(const std::vector<std::string>& rows) {
    std::string out = "{\"DeviceCollection\":{\"total\":\"" + std::to_string(rows.size()) +
                      "\",\"rows\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += (i > 0 ? "," : "") + rows[i];
    }
    return out + "]},\"Response\":{\"code\":\"0\",\"message\":\"Success\"}}";
}

struct Case {
    const char* name;
    std::string path; // the server's endpoint
    testing::HostileReply reply;
    std::function<std::string(BioStarClient&)> call; // what was read
    std::vector<std::string> command;                // the same through quillmere-cli
};

// Output that goes nowhere.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::string runCommand(const std::vector<std::string>& command) {
    std::vector<const char*> argv{"quillmere-cli"};
    for (const std::string& arg : command) {
        argv.push_back(arg.c_str());
    }
    NullBuffer nowhere;
    std::ostream out(&nowhere);
    std::ostringstream err;
    std::istringstream in;
    const int code = cli::runCli(static_cast<int>(argv.size()), argv.data(), in, out, err);
    return "exit " + std::to_string(code) + (err.str().empty() ? "" : ": " + err.str());
}

std::string readDevices(BioStarClient& client) {
    DeviceList list;
    client.getDevicesList(list);
    return std::to_string(list.device.size()) + " devices";
}

Case nameCase() {
    testing::HostileReply reply;
    reply.shared_body = std::make_shared<const std::string>(
        deviceList({device(1, std::string(100 << 20, 'n'))}));
    return {"a device named with 100 MB", "devices", reply, readDevices, {"devices"}};
}

Case endlessCase() {
    testing::HostileReply reply;
    reply.chunk = "{\"DeviceCollection\":{\"rows\":[" + device(1, std::string(1 << 16, 'x'));
    reply.stream_bytes = std::size_t{1} << 40; // until the client hangs up
    return {"an endless chunked device list", "devices", reply, readDevices, {"devices"}};
}

Case devicesCase() {
    std::vector<std::string> rows;
    for (long i = 0; i < 100000; ++i) {
        rows.push_back(device(540000000 + i, "BioEntry W2 " + std::to_string(i)));
    }
    testing::HostileReply reply;
    reply.shared_body = std::make_shared<const std::string>(deviceList(rows));
    return {"100,000 devices", "devices", reply, readDevices, {"devices"}};
}

Case eventsCase() {
    std::string row = testing::eventRow(1, "2026-03-01T08:00:00.00Z", 1);
    const std::string shown = "\"name\":\"User 1\"";
    row.replace(row.find(shown), shown.size(), "\"name\":\"" + std::string(100 << 20, 'u') + "\"");
    testing::HostileReply reply;
    reply.shared_body = std::make_shared<const std::string>(testing::eventReply(row));
    return {"an event whose user has a 100 MB name", "events/search", reply,
            [](BioStarClient& client) {
                EventPage page;
                client.getEventPunches(page, "", {"1"}, "4865", 5000, "");
                return std::to_string(page.events.size()) + " events";
            },
            {"report", "--all-zones", "--clock-types", "in", "--at", "2026-03-01 12:00",
             "--read-back", "24", "--format", "json"}};
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> wanted(argv + 1, argv + argc);
    const bool through_cli = !wanted.empty() && wanted.front() == "--cli";
    if (through_cli) {
        wanted.erase(wanted.begin());
    }
    testing::TempConfigDir config;
    if (wanted.empty()) {
        wanted = {"name", "endless", "devices", "events"};
    }
    for (const std::string& which : wanted) {
        Case c = which == "name"      ? nameCase()
                 : which == "endless" ? endlessCase()
                 : which == "devices" ? devicesCase()
                                      : eventsCase();
        testing::HostileServer server;
        server.on(c.path, [&c](int, const std::string&) { return c.reply; });
        BioStarClient client;
        client.url = server.apiUrl();
        if (through_cli) {
            testing::storeHostileDevice(server, "Hall");
            SettingsStore::setString(settingsFolder(), "bs2-userid", "admin");
            SettingsStore::setString(settingsFolder(), "event_type_punches", "'4865'");
        }
        resetPeak();
        const long before = statusKb("VmRSS");
        std::string outcome;
        try {
            outcome = through_cli ? runCommand(c.command) : "read " + c.call(client);
        } catch (const Error& e) {
            outcome = e.message();
        }
        const long peak = statusKb("VmHWM");
        std::printf("%-40s peak +%6.1f MB  %s\n", c.name, (peak - before) / 1024.0,
                    outcome.substr(0, 160).c_str());
        std::fflush(stdout);
    }
    return 0;
}
