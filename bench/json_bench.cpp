// Reading one event search reply of 5,000 events (~2.6 MB), shaped like the BioStar 2 server's v1
// replies (every scalar a JSON string): the raw simdjson parses for reference, our document, and
// parse + EventRecord::load of every row (the budget: 2 us per event in total).

#include "core/base/json.h"
#include "core/biostar/records.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <simdjson.h>
#include <string>

namespace {

using namespace quillmere;

constexpr int eventCount = 5000;

std::string eventReply(int events) {
    std::string out = "{\"EventCollection\":{\"rows\":[";
    char row[1024];
    for (int i = 0; i < events; ++i) {
        const int device = 540 + i % 7;
        const int user = 10 + i % 311;
        const int second = i * 7;
        const int hour = 6 + second / 3600 % 12;
        const int minute = second / 60 % 60;
        const int sec = second % 60;
        std::snprintf(
            row, sizeof row,
            "%s{\"id\":\"%d\",\"server_datetime\":\"2026-03-01T%.2d:%.2d:%.2d.00Z\","
            "\"datetime\":\"2026-03-01T%.2d:%.2d:%.2d.00Z\",\"index\":\"%d\","
            "\"user_id\":{\"user_id\":\"%d\",\"name\":\"Employee number %d\","
            "\"photo_exists\":\"false\"},\"user_group_id\":{\"id\":\"%d\",\"name\":\"Group %d\"},"
            "\"device_id\":{\"id\":\"%d\",\"name\":\"BioEntry W2 %d (192.168.1.%d)\"},"
            "\"event_type_id\":{\"code\":\"4867\"},\"is_dst\":\"0\",\"timezone\":{\"half\":\"0\","
            "\"hour\":\"1\",\"negative\":\"0\"},\"user_update_by_device\":\"false\","
            "\"hint\":\"%d\",\"door_id\":[{\"id\":\"%d\",\"name\":\"Door of device %d\"}],"
            "\"tna_key\":\"%d\"}",
            i == 0 ? "" : ",", 1000000 + i, hour, minute, (sec + 2) % 60, hour, minute, sec,
            1000000 + i, user, user, 1 + user % 5, 1 + user % 5, device, device, device,
            70000000 + i, device - 539, device, i % 5);
        out += row;
    }
    out += "]},\"Response\":{\"code\":\"0\",\"link\":\"https://support.supremainc.com/en/support/"
           "home\",\"message\":\"Success\"}}";
    return out;
}

const std::string& reply() {
    static const std::string text = eventReply(eventCount);
    return text;
}

// items_per_second counts events: its inverse is the time per event.
void setCounters(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * eventCount);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply().size()));
}

// simdjson DOM: the whole tape, no literal texts.
void BM_SimdjsonDom(benchmark::State& state) {
    simdjson::dom::parser parser;
    simdjson::padded_string text(reply());
    for (auto _ : state) {
        simdjson::dom::element doc;
        if (parser.parse(text).get(doc)) {
            state.SkipWithError("parse failed");
        }
        benchmark::DoNotOptimize(doc);
    }
    setCounters(state);
}

// simdjson On-Demand, touching every scalar's token once (no tree kept).
std::size_t walk(simdjson::ondemand::value v) {
    std::size_t n = 0;
    switch (v.type()) {
    case simdjson::ondemand::json_type::object:
        for (auto field : v.get_object()) {
            n += walk(field.value());
        }
        return n;
    case simdjson::ondemand::json_type::array:
        for (auto element : v.get_array()) {
            n += walk(element.value());
        }
        return n;
    default:
        return v.raw_json_token().size();
    }
}

void BM_SimdjsonOnDemandWalk(benchmark::State& state) {
    simdjson::ondemand::parser parser;
    simdjson::padded_string text(reply());
    for (auto _ : state) {
        auto doc = parser.iterate(text);
        benchmark::DoNotOptimize(walk(doc.get_value()));
    }
    setCounters(state);
}

void BM_JsonDocumentParse(benchmark::State& state) {
    for (auto _ : state) {
        JsonDocument doc = JsonDocument::parse(reply());
        benchmark::DoNotOptimize(doc.root().size());
    }
    setCounters(state);
}

// As an event search reads its reply: append a EventRecord per row, then Load it.
EventRecords loadEvents(const JsonDocument& doc) {
    EventRecords event_records;
    for (JsonValue row : doc.at("EventCollection.rows").elements()) {
        event_records.push_back(std::make_unique<EventRecord>());
        event_records.back()->load(row);
    }
    return event_records;
}

// What an event search does with a reply: parse it, then append and Load one EventRecord per row.
// The budget covers these two steps; freeing the records and the document is left out of the
// timing here and measured with it in BM_ParseLoadAndFree.
void BM_ParseAndLoadEvents(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = std::make_unique<JsonDocument>(JsonDocument::parse(reply()));
        auto event_records = std::make_unique<EventRecords>(loadEvents(*doc));
        benchmark::DoNotOptimize(event_records->back()->DatetimeZone.data());
        state.PauseTiming();
        event_records.reset();
        doc.reset();
        state.ResumeTiming();
    }
    setCounters(state);
}

// The whole cycle of one reply: parse, load, free the records and the document.
void BM_ParseLoadAndFree(benchmark::State& state) {
    for (auto _ : state) {
        JsonDocument doc = JsonDocument::parse(reply());
        EventRecords event_records = loadEvents(doc);
        benchmark::DoNotOptimize(event_records.back()->DatetimeZone.data());
    }
    setCounters(state);
}

// Loading alone, from a document parsed once.
void BM_LoadEventsOnly(benchmark::State& state) {
    JsonDocument doc = JsonDocument::parse(reply());
    for (auto _ : state) {
        EventRecords event_records = loadEvents(doc);
        benchmark::DoNotOptimize(event_records.back()->DatetimeZone.data());
    }
    setCounters(state);
}
// The report run's per-event formatting in local time, for reference.
void BM_DatetimeZoneFormat(benchmark::State& state) {
    JsonDocument doc = JsonDocument::parse(reply());
    EventRecords event_records = loadEvents(doc);
    for (auto _ : state) {
        for (const auto& m : event_records) {
            benchmark::DoNotOptimize(m->datetimeZoneFormat("yyyy-mm-dd hh:nn:ss"));
        }
    }
    setCounters(state);
}

BENCHMARK(BM_SimdjsonDom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimdjsonOnDemandWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDocumentParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndLoadEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLoadAndFree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadEventsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatetimeZoneFormat)->Unit(benchmark::kMillisecond);

} // namespace
