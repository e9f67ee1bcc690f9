#pragma once

// What both painters of the printed report take from the settings and the clock: the header,
// the printing moment and where the logo is looked for. Neither Qt nor cairo, so the desktop
// links no cairo for them and the CLI no Qt.

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::report {

// The header printed for the stored "E_ReportHeader": the text itself, or for an empty one the
// text the main window shows in its place.
std::string printedHeader(const std::string& stored);

// The date and time of printing, "yyyy-mm-dd hh:nn:ss" in local time.
std::string printingMoment();

// Where the logo is looked for, in order: "logo.png" in the current folder, then "logo.png" in the
// settings folder (beside settings.db, so QUILLMERE_CONFIG_DIR moves it too).
std::vector<std::filesystem::path> logoPaths();

} // namespace quillmere::report
