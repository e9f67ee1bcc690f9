#pragma once

// Writes the printed presence report (report_layout.h) as a PDF file with cairo's PDF surface:
// the same layout the QPainter painter draws, with no Qt, display server or Mesa (cairo brings
// only small X client libraries), so a server that only mails the morning report installs no
// desktop stack. The fonts are embedded (subsets,
// with their character maps), so the text reads back as it was, accents and all.

#include "core/attendance/layout/report_layout.h"
#include "painter/report_common.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::report {

// Lays `content` out with the widths of the report's fonts as cairo sets them.
std::vector<Page> layoutForPdfFile(const ReportContent& content);

// Writes the report as a PDF file at `path` (A4, 10 mm margins), with the first of logoPaths()
// that is a PNG picture as its logo, else the built-in one. Raises Error (kind store) when the file
// cannot be written.
void writeReportPdfFile(const std::string& path, const ReportContent& content);

} // namespace quillmere::report
