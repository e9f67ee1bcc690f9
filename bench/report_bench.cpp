// The report run on the large benchmark site (200 punch devices with 5,000 punches each in the
// window, 2,000 users):
// - BM_ClientCostPerEvent: what the client spends on one event once its page has arrived (parse
//   the reply, load the record, local date-time, map the key, record it); budget 2 us;
// - BM_WholeRun/connections/compressed: wall time of a whole run over HTTP on loopback with 1
//   and with 4 connections; 4 must take at most 0.4 x the time of 1 and give the same rows;
//   compressed:1 against a simulator that answers in gzip (bs2sim --compress), the same rows;
// - BM_BareTransfer/connections/compressed: the same searches sent with libcurl alone, reading
//   nothing: the run's floor (report_over_bare), and the bytes on the wire (wire_MB, libcurl's
//   CURLINFO_SIZE_DOWNLOAD_T) against the decoded text (MB);
// - BM_InsertIndexed / BM_InsertLinearWalk: 1,000,000 punches over 20,000 (user, zone) rows, in
//   the table (rows found by user and zone ids) and by walking the rows as a table without index
//   does; budget 50 ns per punch. BM_InsertIndexedIds passes ids looked up beforehand (and
//   prefetches, as the feed of a batch does), BM_InsertInputOnly only reads the punches.

#include "adapters/biostar_punch_source.h"
#include "bs2sim/replies.h"
#include "bs2sim/server.h"
#include "bs2sim/site_settings.h"
#include "core/attendance/attendance_table.h"
#include "core/attendance/punch_feed.h"
#include "core/attendance/report_run.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/biostar/biostar_client.h"
#include "core/settings/password_codec.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "bare_transfer.h"
#include "site_store.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <curl/curl.h>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The tree-read event made ready to record, its texts moved out of it; false when its date-time
// does not convert (such an event is left out, as the run leaves it out).
bool appendPunch(quillmere::EventRecord& event, std::vector<quillmere::ReadPunch>& punches) {
    std::string date_time;
    try {
        date_time = event.datetimeZoneFormat("yyyy-mm-dd hh:nn:ss");
    } catch (const std::exception&) {
        return false;
    }
    quillmere::ReadPunch& punch = punches.emplace_back();
    punch.date_time = std::move(date_time);
    punch.userid = std::move(event.User.Id);
    punch.name = std::move(event.User.Name);
    punch.group = std::move(event.UserGroup.Name);
    punch.device_id = std::move(event.Device.Id);
    punch.tna_key = event.TnaKey;
    return true;
}

using namespace quillmere;

const bs2sim::SiteOptions kLargeSite{.seed = 1,
                                     .devices = 200,
                                     .users = 2000,
                                     .events_per_device = 5000,
                                     .window_hours = 24,
                                     .now_ms = *bs2sim::parseIsoMs("2026-03-01T12:00:00Z")};
// Just before the window opens.
const std::string kFrom = "2026-02-28T11:59:59.000Z";

// The simdjson kernels parsing runs on, in the benchmark's context lines.
const bool kKernelsNamed = [] {
    const JsonKernels kernels = jsonKernels();
    benchmark::AddCustomContext("simdjson_structure_kernel", kernels.structure);
    benchmark::AddCustomContext("simdjson_structure_kernel_description",
                                kernels.structure_description);
    benchmark::AddCustomContext("simdjson_values_kernel", kernels.values);
    return true;
}();

// Local time: Central European, whatever the machine's zone.
const bool kLocalZoneSet = [] {
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    return true;
}();

// A settings store of its own for the whole benchmark, removed at exit.
class BenchConfigDir {
public:
    BenchConfigDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-XXXXXX");
        root_ = ::mkdtemp(pattern.data());
        ::setenv("QUILLMERE_CONFIG_DIR", (root_ / "config").c_str(), 1);
    }
    ~BenchConfigDir() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::filesystem::path root_;
};

// The large site served on loopback, with the settings that configure the run for it in a
// store of its own.
// The cores a list such as "0-3,8" names; empty for an empty or malformed list.
std::optional<cpu_set_t> coresOf(const char* list) {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (list == nullptr || *list == '\0') {
        return std::nullopt;
    }
    const char* at = list;
    while (*at != '\0') {
        char* end = nullptr;
        const long first = std::strtol(at, &end, 10);
        long last = first;
        if (end == at || first < 0) {
            return std::nullopt;
        }
        if (*end == '-') {
            at = end + 1;
            last = std::strtol(at, &end, 10);
            if (end == at || last < first) {
                return std::nullopt;
            }
        }
        for (long core = first; core <= last && core < CPU_SETSIZE; ++core) {
            CPU_SET(static_cast<int>(core), &cores);
        }
        at = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0') {
            return std::nullopt;
        }
    }
    return cores;
}

// Keeps the calling thread, and the threads it starts from now on, on the cores the environment
// variable names (bench-report.sh gives the simulator and the client cores of their own).
void pinTo(const char* variable) {
    if (const std::optional<cpu_set_t> cores = coresOf(std::getenv(variable))) {
        if (sched_setaffinity(0, sizeof *cores, &*cores) != 0) {
            std::perror("sched_setaffinity");
        }
    }
}

struct LargeSite {
    BenchConfigDir config;
    std::string folder = settingsFolder();
    bs2sim::Server server{bs2sim::generateSite(kLargeSite)};

    explicit LargeSite(bool compress) {
        // The simulator's threads start on its cores; the run's threads, started later, on the
        // client's.
        pinTo("QUILLMERE_BENCH_SERVER_CORES");
        const int port = server.start({.compress = compress});
        pinTo("QUILLMERE_BENCH_CLIENT_CORES");
        storeSiteSettings(server, port, folder);
    }
};

// The site as it is sent (compressed: in gzip, as bs2sim --compress sends it).
LargeSite& largeSite(bool compressed = false) {
    if (compressed) {
        static LargeSite site(true);
        return site;
    }
    static LargeSite site(false);
    return site;
}

// A whole run's or a bare transfer's setting: the connections, and whether the replies come
// compressed.
using RunKind = std::pair<int, bool>;

RunKind runKind(const benchmark::State& state) {
    return {static_cast<int>(state.range(0)), state.range(1) != 0};
}

// 1 and 4 connections, the replies as they are and compressed; three runs each.
void everyRunKind(benchmark::internal::Benchmark* b) {
    b->ArgNames({"connections", "compressed"})
        ->Args({1, 0})
        ->Args({4, 0})
        ->Args({1, 1})
        ->Args({4, 1})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
}

// --- Client cost per event -----------------------------------------------------------------

// Pages of the first devices as the server sends them, and the key settings they need.
struct Pages {
    std::vector<std::string> replies;
    std::map<std::string, std::string> settings;
    std::size_t events = 0;
};

const Pages& pages() {
    static const Pages pages = [] {
        Pages p;
        const bs2sim::Site site = bs2sim::generateSite(kLargeSite);
        const bs2sim::EventRenderer renderer(site);
        const std::vector<int> codes = site.punchCodes();
        for (int d = 0; d < 8; ++d) {
            std::vector<uint32_t> punches;
            for (const uint32_t position : site.deviceEvents(d)) {
                if (std::find(codes.begin(), codes.end(), site.events[position].type_code) !=
                    codes.end()) {
                    punches.push_back(position);
                }
            }
            p.events += punches.size();
            p.replies.push_back(renderer.reply(punches));
        }
        for (const SettingValue& value : bs2sim::siteSettings(site, {})) {
            p.settings[value.name] = value.text;
        }
        return p;
    }();
    return pages;
}

// The key map of the site's stored settings.
TnaKeyMap siteKeys(const Pages& p) {
    return TnaKeyMap(
        [&p](const std::string& device_id, std::int32_t key) -> std::optional<KeyMapping> {
            const std::string prefix = device_id + "_tnakey_" + std::to_string(key);
            auto text = [&p](const std::string& name) {
                const auto it = p.settings.find(name);
                return it == p.settings.end() ? std::string() : it->second;
            };
            return KeyMapping{text(prefix + "_url"), text(prefix + "_location_id")};
        });
}

// Stages, each including the ones before: 0 parse the reply; 1 load the records (and free them);
// 2 make the punches ready (local date-time); 3 map the keys and record the punches: the whole
// cost.
void BM_ClientCostPerEvent(benchmark::State& state) {
    const Pages& p = pages();
    const int stage = static_cast<int>(state.range(0));
    // One table and one key map for the whole benchmark, as for a whole run.
    AttendanceTable table;
    TnaKeyMap keys = siteKeys(p);
    std::size_t events = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& reply : p.replies) {
            const JsonDocument document = JsonDocument::parse(reply);
            bytes += reply.size();
            const JsonValue rows = document.at("EventCollection.rows");
            events += rows.size();
            if (stage < 1) {
                continue;
            }
            EventRecords page;
            for (const JsonValue row : rows.elements()) {
                page.push_back(std::make_unique<EventRecord>());
                page.back()->load(row);
            }
            if (stage < 2) {
                continue;
            }
            std::vector<ReadPunch> punches;
            punches.reserve(page.size());
            for (const auto& event : page) {
                appendPunch(*event, punches);
            }
            if (stage < 3) {
                continue;
            }
            feedPunches(table, keys, punches);
        }
    }
    // items_per_second counts events: its inverse is the cost of one event.
    state.SetItemsProcessed(static_cast<std::int64_t>(events));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["rows"] = static_cast<double>(table.size());
}
BENCHMARK(BM_ClientCostPerEvent)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The way a report run reads a page: 0 the reply read into its punches (a copy of the text into
// the page, as the transport receives it, included); 1 held in a batch, mapped and recorded;
// 2 held in a batch only, so that 1 - 2 is the feed's own cost and 2 - 0 the batch's.
void BM_PunchCostPerEvent(benchmark::State& state) {
    const Pages& p = pages();
    const int stage = static_cast<int>(state.range(0));
    AttendanceTable table;
    TnaKeyMap keys = siteKeys(p);
    std::size_t events = 0;
    std::size_t bytes = 0;
    EventPage page;
    for (auto _ : state) {
        for (const std::string& reply : p.replies) {
            page.reply.reserve(reply.size() + kJsonPadding);
            page.reply.assign(reply);
            readEventReply(page);
            bytes += reply.size();
            events += page.events.size();
            if (stage < 1) {
                continue;
            }
            PunchBatch batch;
            for (const EventPunch& event : page.events) {
                batch.add(punchRecordOf(event));
            }
            if (stage == 2) {
                benchmark::DoNotOptimize(batch.size());
                continue;
            }
            feedPunches(table, keys, batch);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(events));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["rows"] = static_cast<double>(table.size());
}
BENCHMARK(BM_PunchCostPerEvent)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// --- Whole run --------------------------------------------------------------------------------

std::map<RunKind, std::vector<AttendanceRow>>& runRows() {
    static std::map<RunKind, std::vector<AttendanceRow>> rows;
    return rows;
}

// The mean wall time of a whole run, in seconds.
std::map<RunKind, double>& runSeconds() {
    static std::map<RunKind, double> seconds;
    return seconds;
}

// The event searches of one whole run as the server received them, by device in the order the
// devices were first searched.
std::vector<std::vector<std::string>>& runSearches() {
    static std::vector<std::vector<std::string>> searches;
    return searches;
}

// The device a search asks for: the value of its device_id condition.
std::string searchedDevice(const std::string& body) {
    const JsonDocument query = JsonDocument::parse(body);
    for (const JsonValue condition : query.at("Query.conditions").elements()) {
        if (condition.at("column").text() == "device_id") {
            return condition.at("values").element(0).str();
        }
    }
    return {};
}

void keepSearches(const std::vector<bs2sim::RecordedRequest>& requests) {
    std::vector<std::vector<std::string>> searches;
    std::map<std::string, std::size_t> device_index;
    for (const bs2sim::RecordedRequest& request : requests) {
        if (request.path != "/api/events/search") {
            continue;
        }
        const auto [it, added] = device_index.try_emplace(searchedDevice(request.body),
                                                          searches.size());
        if (added) {
            searches.emplace_back();
        }
        searches[it->second].push_back(request.body);
    }
    runSearches() = std::move(searches);
}

ReportRunResult runWholeReport(const LargeSite& site, int connections) {
    ReportRunRequest request;
    request.clock_types = {"in", "out", "count"};
    request.from = kFrom;
    request.connections = connections;
    BioStarPunchSource source(BioStarClient(), [folder = site.folder] {
        SettingsStore registry(folder, true);
        return readStoredLogin(registry);
    });
    {
        SettingsStore registry(site.folder, true);
        request.settings = readReportSettings(registry);
    }
    request.source = &source;
    return runReport(request);
}

void BM_WholeRun(benchmark::State& state) {
    const RunKind kind = runKind(state);
    const int connections = kind.first;
    LargeSite& site = largeSite(kind.second);
    ReportRunResult result;
    double seconds = 0;
    for (auto _ : state) {
        site.server.clearRequests();
        const auto start = std::chrono::steady_clock::now();
        result = runWholeReport(site, connections);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    keepSearches(site.server.requests());
    runSeconds()[kind] = seconds / static_cast<double>(state.iterations());
    (void)kLocalZoneSet;
    (void)kKernelsNamed;
    state.counters["devices"] = result.devices_searched;
    state.counters["events"] = static_cast<double>(result.events_read);
    state.counters["searches"] = static_cast<double>(result.event_searches);
    state.counters["rows"] = static_cast<double>(result.count());
    runRows()[kind] = result.rows;
    if (const auto first = runRows().find({1, false}); first != runRows().end()) {
        state.counters["same_rows_as_1"] = first->second == result.rows ? 1 : 0;
    }
}
BENCHMARK(BM_WholeRun)->Apply(everyRunKind);

// --- Bare transfer ----------------------------------------------------------------------------

// The event searches of a whole run sent again with libcurl alone, over the same number of
// connections (each takes the next device and sends its searches in order), reading nothing of
// the replies but their size: the floor a run's wall time is measured against.
// report_over_bare is the whole run's wall time divided by this one's.
void BM_BareTransfer(benchmark::State& state) {
    const RunKind kind = runKind(state);
    const int connections = kind.first;
    LargeSite& site = largeSite(kind.second);
    if (runSearches().empty() || runSeconds().count(kind) == 0) {
        // Run alone: one whole run to learn the searches and its wall time.
        site.server.clearRequests();
        const auto start = std::chrono::steady_clock::now();
        runWholeReport(site, connections);
        runSeconds()[kind] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        keepSearches(site.server.requests());
    }
    const std::vector<std::vector<std::string>>& searches = runSearches();
    const std::string api = site.server.apiUrl();
    // A session of its own (the simulator's account, as the site's settings store it).
    CurlHeaders headers(searchHeaders(bareSession(api)));
    const std::string url = api + "events/search";
    std::size_t bytes = 0;
    std::size_t wire_bytes = 0;
    std::size_t requests = 0;
    bool all_ok = true;
    double seconds = 0;
    for (auto _ : state) {
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> total_bytes{0};
        std::atomic<std::size_t> total_wire_bytes{0};
        std::atomic<std::size_t> total_requests{0};
        std::atomic<bool> ok{true};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (int c = 0; c < connections; ++c) {
            workers.emplace_back([&] {
                BareConnection connection;
                std::size_t mine = 0;
                for (std::size_t d = next++; d < searches.size(); d = next++) {
                    for (const std::string& body : searches[d]) {
                        if (connection.post(url, body, headers.list, countBytes, &mine) != 200) {
                            ok = false;
                        }
                        ++total_requests;
                    }
                }
                total_bytes += mine;
                total_wire_bytes += connection.wireBytes();
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bytes = total_bytes;
        wire_bytes = total_wire_bytes;
        requests = total_requests;
        all_ok = all_ok && ok;
    }
    seconds /= static_cast<double>(state.iterations());
    state.counters["searches"] = static_cast<double>(requests);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["wire_MB"] = static_cast<double>(wire_bytes) / 1e6;
    state.counters["all_200"] = all_ok ? 1 : 0;
    state.counters["report_over_bare"] = runSeconds()[kind] / seconds;
}
BENCHMARK(BM_BareTransfer)->Apply(everyRunKind);

// --- insertOrUpdate: index against a linear walk --------------------------------------------

struct Punch {
    std::string userid, name, group, date_time, zone, event;
};

// 1,000,000 punches over 10,000 users in two zones each: 20,000 rows.
const std::vector<Punch>& insertPunches() {
    static const std::vector<Punch> punches = [] {
        std::mt19937 random(7);
        std::vector<Punch> out;
        out.reserve(1000000);
        const char* events[] = {"in", "out", "count"};
        for (int i = 0; i < 1000000; ++i) {
            const int user = static_cast<int>(random() % 10000);
            const int zone = static_cast<int>(random() % 2);
            char date_time[32];
            std::snprintf(date_time, sizeof date_time, "2026-03-01 %.2d:%.2d:%.2d",
                          static_cast<int>(random() % 24), static_cast<int>(random() % 60),
                          static_cast<int>(random() % 60));
            out.push_back({std::to_string(100000 + user), "Employee " + std::to_string(user),
                           "Group " + std::to_string(user % 5), date_time,
                           zone == 0 ? "Plant#Hall" : "Offices#Meeting Room",
                           events[random() % 3]});
        }
        return out;
    }();
    return punches;
}

void BM_InsertIndexed(benchmark::State& state) {
    const std::vector<Punch>& punches = insertPunches();
    std::size_t rows = 0;
    for (auto _ : state) {
        AttendanceTable table;
        for (const Punch& p : punches) {
            table.insertOrUpdate(p.userid, p.name, p.group, p.date_time, p.zone, p.event);
        }
        rows = table.size();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(punches.size()));
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_InsertIndexed)->Unit(benchmark::kMillisecond);

// The same punches with user and zone ids looked up beforehand, and the slot of the punch 16
// ahead prefetched, as the feed of a batch passes them: the cost of the row lookup and update
// alone.
void BM_InsertIndexedIds(benchmark::State& state) {
    const std::vector<Punch>& punches = insertPunches();
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<AttendanceTable>();
        std::vector<std::pair<AttendanceTable::UserId, AttendanceTable::ZoneId>> ids;
        ids.reserve(punches.size());
        for (const Punch& p : punches) {
            ids.emplace_back(table->userId(p.userid), table->zoneId(p.zone));
        }
        state.ResumeTiming();
        for (std::size_t i = 0; i < punches.size(); ++i) {
            const Punch& p = punches[i];
            if (i + 16 < punches.size()) {
                table->prefetch(ids[i + 16].first, ids[i + 16].second);
            }
            table->insertOrUpdate(ids[i].first, p.name, p.group, p.date_time, ids[i].second,
                                  p.event);
        }
        rows = table->size();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(punches.size()));
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_InsertIndexedIds)->Unit(benchmark::kMillisecond);

// Only reading the punches' texts as the two benchmarks above do: the part of their time that is
// the benchmark's own input, not the table.
void BM_InsertInputOnly(benchmark::State& state) {
    const std::vector<Punch>& punches = insertPunches();
    std::size_t sum = 0;
    for (auto _ : state) {
        for (const Punch& p : punches) {
            sum += p.userid.size() + p.name.size() + p.group.size() + p.event.size() +
                   static_cast<unsigned char>(p.date_time.back()) +
                   static_cast<unsigned char>(p.zone.back());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(punches.size()));
}
BENCHMARK(BM_InsertInputOnly)->Unit(benchmark::kMillisecond);

// The same punches recorded by walking the rows from the first until (userid, zone) matches.
void BM_InsertLinearWalk(benchmark::State& state) {
    const std::vector<Punch>& punches = insertPunches();
    std::size_t rows = 0;
    for (auto _ : state) {
        std::vector<AttendanceRow> table;
        for (const Punch& p : punches) {
            auto row = std::find_if(table.begin(), table.end(), [&](const AttendanceRow& r) {
                return r.userid == p.userid && r.zone == p.zone;
            });
            if (row == table.end()) {
                table.push_back({p.userid, p.name, p.group, p.date_time, p.zone, p.event});
            } else if (row->date_time < p.date_time) {
                row->group = p.group;
                row->date_time = p.date_time;
                row->event = p.event;
            }
        }
        rows = table.size();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(punches.size()));
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_InsertLinearWalk)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
