#pragma once

// The report run and the live session as a front end starts them: the settings read from the
// store once, and the BioStar 2 source of the stored connection.

#include "adapters/biostar_punch_source.h"
#include "core/attendance/live_session.h"
#include "core/attendance/report_run.h"
#include "core/biostar/biostar_client.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"

#include <memory>
#include <utility>

namespace quillmere::testing {

// The run of `request` with the stored settings, over a client of its own reaching the server
// with `transport`, or over `client` when given (its session stays after the run).
inline ReportRunResult runStoredReport(ReportRunRequest request,
                                       const TransportOptions& transport = {},
                                       BioStarClient* client = nullptr) {
    std::unique_ptr<BioStarPunchSource> source;
    {
        SettingsStore registry(settingsFolder(), true);
        request.settings = readReportSettings(registry);
        source = client != nullptr
                     ? std::make_unique<BioStarPunchSource>(*client, storedLoginReader())
                     : std::make_unique<BioStarPunchSource>(BioStarClient(transport),
                                                            storedLoginReader());
    }
    request.source = source.get();
    return runReport(request);
}

// `request` with the stored settings and a source of its own over `transport`.
inline LiveRequest withStoredSettings(LiveRequest request, const TransportOptions& transport = {}) {
    SettingsStore registry(settingsFolder(), true);
    request.settings = readReportSettings(registry);
    request.source =
        std::make_shared<BioStarPunchSource>(BioStarClient(transport), storedLoginReader());
    return request;
}

} // namespace quillmere::testing
