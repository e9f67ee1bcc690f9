#pragma once

// The printed presence report in a print preview, from which the operator prints it or saves it
// as a PDF file.

#include "core/attendance/attendance_table.h"
#include "core/attendance/layout/report_layout.h"

#include <string>
#include <vector>

class QWidget;

namespace quillmere {

// Lays out the report of `rows` (filtered, in the list order: group first when
// `by_group`) with `header`, the date and time of printing and the logo
// ("./logo.png" when it can be read), and shows it in a modal print preview; returns when the
// operator closes it. Never raises: on failure `msg` gets the error's message; on success it is
// left unchanged.
// `window` says what the list is of (presence moment, read window, zone) under the printing
// time; empty: nothing there.
void reportPdf(QWidget* parent, const std::vector<AttendanceRow>& rows, bool by_group,
               const std::string& header, std::string& msg, const std::string& window = {},
               const std::string& list_moment = {});

// The printed roll call of a muster (rollCallContent) in the same print preview.
void rollCallPdf(QWidget* parent, const report::ReportContent& content, std::string& msg);

// The same for the rows of `table` that pass `filter`, sorted as the grid sorts them.
void reportPdf(QWidget* parent, const AttendanceTable& table, const AttendanceFilter& filter,
               bool by_group, const std::string& header, std::string& msg);

} // namespace quillmere
