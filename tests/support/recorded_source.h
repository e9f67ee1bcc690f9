#pragma once

// A punch source that serves recorded replies: the JSON texts a BioStar 2 server (or bs2sim)
// sends, kept in a fixture file, read by the client's own readers, with no HTTP at all. An event
// search is answered with the recorded reply for exactly those devices from exactly that moment;
// any other search fails, so a test also sees what the engine asked for.
//
// The fixture: {"event_types": [codes the searches must ask for],
//               "login": <login reply>, "devices": <device list reply>,
//               "searches": [{"devices": [ids], "from": "...", "until": "...", "reply": <reply>}]}
// ("until" may be left out: a search without an end).

#include "core/attendance/punch_source.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere::testing {

class RecordedSource : public PunchSource {
public:
    // Reads the fixture file; raises Error when it cannot be read.
    explicit RecordedSource(const std::string& fixture_path);

    SourceAnswer logIn() override;
    SourceAnswer devices(std::vector<PunchDevice>& devices) override;
    std::unique_ptr<PunchSource> withSameSession() const override;
    bool hasSession() const override { return logged_in_; }
    void setDeadline(std::optional<DeadlineClock::time_point>, const std::string&) override {}
    void fetchPunches(PunchPage& page, const PunchQuery& query) override;
    // The recording holds no push of events: opening it fails as a refused stream.
    std::unique_ptr<PushedEvents> pushedEvents(const PushOptions& options) const override;

    // The event searches answered so far, by this source and those carrying its session, as
    // "<device ids joined by ','> from <from>[ until <until>]".
    std::vector<std::string> searches() const;

private:
    struct Search {
        std::vector<std::string> devices;
        std::string from;
        std::string until;
        std::string reply;
    };
    struct Recording {
        std::vector<std::string> event_types;
        std::string login;
        std::string devices;
        std::vector<Search> searches;
        mutable std::mutex mutex;
        std::vector<std::string> asked; // under mutex
    };
    explicit RecordedSource(std::shared_ptr<Recording> recording);

    std::shared_ptr<Recording> recording_;
    bool logged_in_ = false;
};

} // namespace quillmere::testing
