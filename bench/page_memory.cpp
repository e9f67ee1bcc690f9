// Memory of one event search page: the peak resident memory that reading a reply of N events
// (default 1,000,000) costs, from the reply text to its parsed document, as a multiple of the
// text's size. Usage: bench_page_memory [events]
//
// With "--client [MB]" the page comes from a server on loopback to a client whose reply limit is
// MB (default: the client's own, 256 MB): what the whole call costs, records included, or what
// refusing it costs. Usage: bench_page_memory events --client [MB]. With "--punches [MB]" the
// same, the page read as a report run reads it (getEventPunches, no tree, no records).
//
// The peak is the process's resident high-water mark (VmHWM), reset just before the parse.

#include "../tests/support/hostile_server.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/biostar/biostar_client.h"
#include "proc_status.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace quillmere;

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A reply shaped like the BioStar 2 server's (every scalar a JSON string), about 560 bytes an
// event.
std::string eventReply(long events) {
    std::string out;
    out.reserve(static_cast<std::size_t>(events) * 600 + 256);
    out += "{\"EventCollection\":{\"rows\":[";
    char row[1024];
    for (long i = 0; i < events; ++i) {
        const long device = 540 + i % 7;
        const long user = 10 + i % 311;
        const long second = i * 7;
        std::snprintf(
            row, sizeof row,
            "%s{\"id\":\"%ld\",\"server_datetime\":\"2026-03-01T%.2ld:%.2ld:%.2ld.00Z\","
            "\"datetime\":\"2026-03-01T%.2ld:%.2ld:%.2ld.00Z\",\"index\":\"%ld\","
            "\"user_id\":{\"user_id\":\"%ld\",\"name\":\"Employee number %ld\","
            "\"photo_exists\":\"false\"},\"user_group_id\":{\"id\":\"%ld\",\"name\":\"Group "
            "%ld\"},\"device_id\":{\"id\":\"%ld\",\"name\":\"BioEntry W2 %ld (192.168.1.%ld)\"},"
            "\"event_type_id\":{\"code\":\"4867\"},\"is_dst\":\"0\",\"timezone\":{\"half\":\"0\","
            "\"hour\":\"1\",\"negative\":\"0\"},\"user_update_by_device\":\"false\","
            "\"hint\":\"%ld\",\"door_id\":[{\"id\":\"%ld\",\"name\":\"Door of device %ld\"}],"
            "\"tna_key\":\"%ld\"}",
            i == 0 ? "" : ",", 1000000 + i, 6 + second / 3600 % 12, second / 60 % 60,
            (second % 60 + 2) % 60, 6 + second / 3600 % 12, second / 60 % 60, second % 60,
            1000000 + i, user, user, 1 + user % 5, 1 + user % 5, device, device, device,
            70000000 + i, device - 539, device, i % 5);
        out += row;
    }
    out += "]},\"Response\":{\"code\":\"0\",\"message\":\"Success\"}}";
    return out;
}

} // namespace

// The page served to a client over loopback; the server sends its one copy of the text, made
// before the figures start.
int throughClient(long events, std::size_t max_mb, bool punches) {
    testing::HostileServer server;
    auto text = std::make_shared<const std::string>(eventReply(events));
    server.on("events/search", [text](int, const std::string&) {
        testing::HostileReply reply;
        reply.shared_body = text;
        return reply;
    });
    TransportOptions options;
    if (max_mb > 0) {
        options.max_reply_bytes = max_mb << 20;
    }
    BioStarClient client(options);
    client.url = server.apiUrl();
    const double mb = static_cast<double>(text->size()) / (1 << 20);
    resetPeak();
    const long before = statusKb("VmRSS");
    std::string outcome = "read";
    std::size_t read = 0;
    try {
        if (punches) {
            EventPage page;
            client.getEventPunches(page, "", {"1"}, "4865", 5000, "");
            read = page.events.size();
        } else {
            EventRecords page;
            client.getEvents(page, "", "1", "4865", 5000, "");
            read = page.size();
        }
    } catch (const Error& e) {
        outcome = e.message();
    }
    const long peak = statusKb("VmHWM");
    std::printf("events %ld, text %.1f MB, reply limit %zu MB, %s: %s (%zu events)\n", events,
                mb, options.max_reply_bytes >> 20, punches ? "read into punches" : "tree and records",
                outcome.c_str(), read);
    std::printf("peak of the call: +%.1f MB = %.2f x the text\n",
                (peak - before) / 1024.0, (peak - before) / (mb * 1024));
    return 0;
}

int main(int argc, char** argv) {
    const long events = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000000;
    const JsonKernels kernels = jsonKernels();
    std::printf("simdjson kernels: structure %s (%s), values %s\n", kernels.structure.c_str(),
                kernels.structure_description.c_str(), kernels.values.c_str());
    if (argc > 2 && (std::string(argv[2]) == "--client" || std::string(argv[2]) == "--punches")) {
        return throughClient(events, argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 0,
                             std::string(argv[2]) == "--punches");
    }
    const long before = statusKb("VmRSS");
    std::string text = eventReply(events);
    const double mb = static_cast<double>(text.size()) / (1 << 20);
    resetPeak();
    const long with_text = statusKb("VmRSS");
    JsonDocument document = JsonDocument::parse(std::move(text));
    const long peak = statusKb("VmHWM");
    const long held = statusKb("VmRSS");
    const std::size_t rows = document.at("EventCollection.rows").size();
    const double text_kb = mb * 1024;
    std::printf("events %ld (%zu rows), text %.1f MB\n", events, rows, mb);
    std::printf("resident with the text: +%.1f MB\n", (with_text - before) / 1024.0);
    std::printf("peak while parsing: +%.1f MB = %.2f x the text\n", (peak - before) / 1024.0,
                (peak - before) / text_kb);
    std::printf("held by the document: +%.1f MB = %.2f x the text\n", (held - before) / 1024.0,
                (held - before) / text_kb);
    return 0;
}
