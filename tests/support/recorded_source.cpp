// Recorded BioStar 2 replies served as a punch source.

#include "recorded_source.h"

#include "adapters/biostar_punch_source.h"
#include "core/base/error.h"
#include "core/base/json.h"
#include "core/biostar/biostar_client.h"
#include "core/biostar/records.h"

#include <fstream>
#include <sstream>

namespace quillmere::testing {

namespace {

// Binary mode keeps the recorded bytes unchanged. A path that cannot be opened raises at once, so
// a misspelt fixture name does not turn up later as a JSON error.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Error(ErrorKind::protocol, "Cannot read the recording " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the order of the array, which matters because fetchPunches compares these lists element by
// element.
std::vector<std::string> texts(JsonValue array) {
    std::vector<std::string> out;
    for (const JsonValue element : array.elements()) {
        out.push_back(element.str());
    }
    return out;
}

// Devices "1" and "2" from "A" give "1,2 from A"; an end "B" adds " until B", and an empty end
// adds nothing.
std::string searchText(const std::vector<std::string>& devices, std::string_view from,
                       std::string_view until) {
    std::string text;
    for (const std::string& device : devices) {
        text += (text.empty() ? "" : ",") + device;
    }
    text += " from " + std::string(from);
    if (!until.empty()) {
        text += " until " + std::string(until);
    }
    return text;
}

// The client's own envelope check runs under refusalOf, so a recorded refusal comes back as a
// value. Without one the default answer counts as accepted.
SourceAnswer envelopeOf(JsonValue reply) {
    if (const std::optional<ServerRefusal> refused =
            refusalOf([&] { BioStarClient::checkEnvelope(reply); })) {
        return refusedAnswer(*refused);
    }
    return {};
}

// open and next raise, and refused() is true, so a caller sees a refused stream and not a broken
// one.
class NoPushedEvents : public PushedEvents {
public:
    void open(const std::stop_token&) override {
        throw Error(ErrorKind::protocol, "The recording holds no event stream");
    }
    std::optional<PushedEvent> next(const std::stop_token&) override {
        throw Error(ErrorKind::protocol, "The recording holds no event stream");
    }
    bool refused() const override { return true; }
};

} // namespace

RecordedSource::RecordedSource(const std::string& fixture_path)
    : recording_(std::make_shared<Recording>()) {
    const JsonDocument fixture = JsonDocument::parse(fileText(fixture_path));
    recording_->event_types = texts(fixture.at("event_types"));
    // Replies are kept as text because the parsed fixture lives only as long as this constructor;
    // logIn and devices parse their text again on each call.
    recording_->login = fixture.at("login").jsonText();
    recording_->devices = fixture.at("devices").jsonText();
    for (const JsonValue search : fixture.at("searches").elements()) {
        Search recorded;
        recorded.devices = texts(search.at("devices"));
        recorded.from = search.textAt("from");
        // A search without "until" is stored with an empty end, the same form a query without an
        // end has in fetchPunches.
        recorded.until = std::string(search.findText("until").value_or(""));
        recorded.reply = search.at("reply").jsonText();
        recording_->searches.push_back(std::move(recorded));
    }
}

// Shares the recording, and with it the log of searches, and counts as logged in from the start.
RecordedSource::RecordedSource(std::shared_ptr<Recording> recording)
    : recording_(std::move(recording)), logged_in_(true) {}

SourceAnswer RecordedSource::logIn() {
    const JsonDocument reply = JsonDocument::parse(recording_->login);
    SourceAnswer answer = envelopeOf(reply.root());
    // A refused login also ends a session held before.
    logged_in_ = answer.accepted();
    return answer;
}

// Appends to the given list without clearing it; a refused reply adds nothing.
SourceAnswer RecordedSource::devices(std::vector<PunchDevice>& devices) {
    const JsonDocument reply = JsonDocument::parse(recording_->devices);
    SourceAnswer answer = envelopeOf(reply.root());
    if (answer.accepted()) {
        for (const JsonValue row : reply.at("DeviceCollection.rows").elements()) {
            DeviceRecord device;
            device.load(row);
            devices.push_back(punchDeviceOf(device));
        }
    }
    return answer;
}

std::unique_ptr<PunchSource> RecordedSource::withSameSession() const {
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<PunchSource>(new RecordedSource(recording_));
}

void RecordedSource::fetchPunches(PunchPage& page, const PunchQuery& query) {
    EventReplyRoom& room = EventReplyRoom::of(page);
    // Cleared before the checks below, so a search that raises leaves no punches of an earlier one
    // in the page.
    page.clear();
    const std::vector<std::string> devices(query.device_ids.begin(), query.device_ids.end());
    const std::string asked = searchText(devices, query.from, query.until);
    std::vector<std::string> asked_types;
    for (const std::int32_t code : query.event_types) {
        asked_types.push_back(std::to_string(code));
    }
    // Compared as text and in order: the same codes in another order also fail.
    if (asked_types != recording_->event_types) {
        throw Error(ErrorKind::protocol,
                    "The search of " + asked + " asks for other event types than recorded");
    }
    {
        // Logged before the lookup, so a search without a recorded reply is listed too. The lock
        // covers just the log, as the constructor alone writes the other fields.
        const std::lock_guard lock(recording_->mutex);
        recording_->asked.push_back(asked);
    }
    for (const Search& search : recording_->searches) {
        // Devices must match in order and both times character for character; another spelling of
        // the same moment finds no reply.
        if (search.devices == devices && search.from == query.from && search.until == query.until) {
            room.reply.reply = search.reply;
            return;
        }
    }
    throw Error(ErrorKind::protocol, "No recorded reply to the search of " + asked);
}

std::unique_ptr<PushedEvents> RecordedSource::pushedEvents(const PushOptions&) const {
    return std::make_unique<NoPushedEvents>();
}

std::vector<std::string> RecordedSource::searches() const {
    const std::lock_guard lock(recording_->mutex);
    return recording_->asked;
}

} // namespace quillmere::testing
