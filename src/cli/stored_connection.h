#pragma once

// The BioStar 2 connection the settings store holds, logged in the way the report run logs in:
// "bs2-api-url", "bs2-userid" and the decoded "bs2-password", with the stored certificate and
// timeout settings.

#include "core/biostar/biostar_client.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {
class SettingsStore;
}

namespace quillmere::cli {

// Raises Error "No BioStar 2 connection is stored: ..." when there is no "bs2-api-url".
void requireConnection(SettingsStore& registry);

// Seconds as an option gives them: "0.5", "2", "600".
std::string secondsText(std::chrono::milliseconds span);

// How long a command that talks to the server may take, login included: its --deadline, else
// the stored "report-deadline"; and what it says when that time is up, "The <command> did not
// finish within its deadline of N s ("report-deadline")".
struct CommandDeadline {
    std::chrono::milliseconds allowed;
    std::string message;
};
CommandDeadline commandDeadline(SettingsStore& registry, std::string_view command,
                                std::optional<double> seconds);

// Adds --deadline (seconds, fractions too) to `command`.
void addDeadlineOption(CLI::App* command, std::optional<double>& seconds);

// A client logged in with the stored connection, no request of which runs past the command's
// deadline (commandDeadline). Raises Error "No BioStar 2 connection is stored: ..." when there
// is no "bs2-api-url", and the login's own message when it fails.
BioStarClient loginWithStoredConnection(SettingsStore& registry, std::string_view command,
                                        std::optional<double> deadline_seconds);

} // namespace quillmere::cli
