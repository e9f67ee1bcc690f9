#pragma once

// Writes the printed presence report (report_layout.h) as a PDF file with cairo's PDF surface:
// the same layout the QPainter painter draws, with no display stack and no Qt, so a server that
// only mails the morning report installs no desktop libraries. The fonts are embedded (subsets,
// with their character maps), so the text reads back as it was, accents and all.

#include "core/attendance/layout/report_layout.h"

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

// Lays `content` out with the widths of the report's fonts as cairo sets them.
std::vector<Page> layoutForPdfFile(const ReportContent& content);

// Writes the report as a PDF file at `path` (A4, 10 mm margins), with the first of logoPaths()
// that is a PNG picture as its logo, else the built-in one. Raises Error (kind store) when the file
// cannot be written.
void writeReportPdfFile(const std::string& path, const ReportContent& content);

} // namespace quillmere::report
