// The simulator serving the large benchmark site: 200 punch devices with 5,000 punches each in
// the window, 2,000 users. A 5,000-row page must cost the simulator a few milliseconds at most.

#include "bs2sim/event_search.h"
#include "bs2sim/replies.h"
#include "bs2sim/server.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

namespace {

using namespace quillmere::bs2sim;

const SiteOptions kLargeSite{.seed = 1,
                             .devices = 200,
                             .users = 2000,
                             .events_per_device = 5000,
                             .window_hours = 24,
                             .now_ms = *parseIsoMs("2026-03-01T12:00:00Z")};

const Site& largeSite() {
    static const Site site = generateSite(kLargeSite);
    return site;
}

// The report run's query for one device: every punch since the window opened, oldest first.
std::string reportQuery(const std::string& device) {
    return "{\"Query\":{\"limit\":5000,\"conditions\":[{\"column\": \"datetime\",\"operator\": 5,"
           "\"values\": [\"2026-02-28T12:00:00.000Z\"]},{\"column\": \"device_id\",\"operator\":0,"
           "\"values\":[\"" +
           device +
           "\"]},{\"column\":\"event_type_id\",\"operator\":2,\"values\":[\"4097\",\"4102\","
           "\"4865\",\"4867\"]}],\"orders\": [{\"column\": \"datetime\",\"descending\": false}]}}";
}

void BM_GenerateLargeSite(benchmark::State& state) {
    for (auto _ : state) {
        Site site = generateSite(kLargeSite);
        benchmark::DoNotOptimize(site.events.data());
    }
}
BENCHMARK(BM_GenerateLargeSite)->Unit(benchmark::kMillisecond)->Iterations(3);

// Query parsing, search and the reply text: what the server does for one page.
void BM_SearchAndRenderPage(benchmark::State& state) {
    const Site& site = largeSite();
    const EventRenderer renderer(site);
    const std::string query = reportQuery(site.devices[50].id);
    size_t rows = 0, bytes = 0;
    for (auto _ : state) {
        const auto found = runSearch(parseSearchQuery(query, site), site);
        const std::string reply = renderer.reply(found);
        rows = found.size();
        bytes = reply.size();
        benchmark::DoNotOptimize(reply.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SearchAndRenderPage)->Unit(benchmark::kMillisecond);

// One page over HTTP on loopback, keep-alive, as the client asks for it.
void BM_HttpPage(benchmark::State& state) {
    static Server server(generateSite(kLargeSite));
    static const int port = server.start();
    httplib::Client client("127.0.0.1", port);
    auto login =
        client.Post("/api/login", "{\"User\":{\"login_id\":\"admin\",\"password\":\"admin\"}}",
                    "application/json");
    const httplib::Headers headers{{"bs-session-id", login->get_header_value("bs-session-id")}};
    std::string query;
    server.readSite([&](const Site& site) { query = reportQuery(site.devices[50].id); });
    size_t bytes = 0;
    for (auto _ : state) {
        auto res = client.Post("/api/events/search", headers, query, "application/json");
        if (!res || res->status != 200) {
            state.SkipWithError("search failed");
            break;
        }
        bytes = res->body.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HttpPage)->Unit(benchmark::kMillisecond);

} // namespace
