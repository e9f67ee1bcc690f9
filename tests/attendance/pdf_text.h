#pragma once

// Reads a PDF back as a reader sees it: the text of every page, through pdftotext -layout.

#ifdef QT_CORE_LIB
#include <QString>
#endif
#include "core/attendance/attendance_table.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quillmere::testing {

// The text of every page of the PDF at `path`; no page when it cannot be read.
inline std::vector<std::string> pdfPages(const std::string& path) {
    const std::string command = "pdftotext -layout '" + path + "' - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string text;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while (pipe && (n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        text.append(buffer.data(), n);
    }
    // pdftotext ends every page with a form feed.
    std::vector<std::string> pages;
    std::size_t begin = 0;
    for (std::size_t ff = text.find('\f'); ff != std::string::npos; ff = text.find('\f', begin)) {
        pages.push_back(text.substr(begin, ff - begin));
        begin = ff + 1;
    }
    return pages;
}

#ifdef QT_CORE_LIB
inline std::vector<std::string> pdfPages(const QString& path) {
    return pdfPages(path.toStdString());
}
#endif

// A row of the report at 2026-03-01 08:15:00, for a report to print.
inline AttendanceRow reportRow(std::string name, std::string group, std::string zone,
                               std::string event) {
    return {"1",
            std::move(name),
            std::move(group),
            "2026-03-01 08:15:00",
            std::move(zone),
            std::move(event)};
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace quillmere::testing
