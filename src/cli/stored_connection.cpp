/*
 * Turns the settings store into a logged-in BioStarClient for commands that talk to the server.
 * loginWithStoredConnection sets the order: the stored address is checked, the login read and the
 * deadline put on the client before the login is sent, so the login counts against the limit too.
 * The smaller functions can also be called without logging in.
 */
#include "cli/stored_connection.h"

#include "adapters/biostar_punch_source.h"
#include "core/base/error.h"
#include "core/base/secrets.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "frontend/login_test.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace quillmere::cli {

void requireConnection(SettingsStore& registry) {
    if (registry.readString("bs2-api-url").empty()) {
        throw Error(ErrorKind::store,
                    "No BioStar 2 connection is stored: test one with quillmere-cli login-test "
                    "(or import the settings of a Windows installation)");
    }
}

std::string secondsText(std::chrono::milliseconds span) {
    std::ostringstream text;
    // Dividing as double keeps fractions: 1500 ms gives "1.5" and 2000 ms gives "2". The stream's
    // default precision is six significant digits, so 1234567 ms reads "1234.57".
    text << static_cast<double>(span.count()) / 1000.0;
    return text.str();
}

CommandDeadline commandDeadline(SettingsStore& registry, std::string_view command,
                                std::optional<double> seconds) {
    // A given option is rounded to whole milliseconds and raised to at least 1: 0.0004 s rounds to
    // 0 and becomes 1 ms. The stored setting is in seconds, so 600 becomes 600000 ms.
    const std::chrono::milliseconds allowed =
        seconds ? std::chrono::milliseconds(std::max<long long>(1, std::llround(*seconds * 1000)))
                : std::chrono::milliseconds(
                      std::chrono::seconds(positiveSetting(registry, "report-deadline")));
    return {allowed, "The " + std::string(command) + " did not finish within its deadline of " +
                         secondsText(allowed) + " s (\"report-deadline\")"};
}

void addDeadlineOption(CLI::App* command, std::optional<double>& seconds) {
    command
        ->add_option("--deadline", seconds,
                     "seconds the command may take (fractions too), login included; one still "
                     "waiting for the server then fails; default: the stored \"report-deadline\" "
                     "(600)")
        ->check(CLI::PositiveNumber);
}

BioStarClient loginWithStoredConnection(SettingsStore& registry, std::string_view command,
                                        std::optional<double> deadline_seconds) {
    requireConnection(registry);
    StoredLogin login = readStoredLogin(registry);
    const CommandDeadline deadline = commandDeadline(registry, command, deadline_seconds);
    BioStarClient api(transportOptionsFromSettings(registry));
    api.setDeadline(BioStarClient::DeadlineClock::now() + deadline.allowed, deadline.message);
    // The password is held for the logins only: a renewal after a 401 reads it again.
    holdPasswordForLogins(api, storedLoginReader());
    // Declared after login so that it is destroyed first, while the string it refers to still
    // exists. The destructor also runs when logIn throws.
    struct Forget {
        std::string& password;
        ~Forget() { wipeText(password); }
    } forget{login.password};
    // A refused login raises "Invalid Login".
    api.logIn(login.url, login.login_id, login.password, "");
    return api;
}

} // namespace quillmere::cli
