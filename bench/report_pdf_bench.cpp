// The printed report of 5,000 lines (10 zones, three clock types each, 40 user groups) written as
// a PDF file: layout with the fonts' widths, painting and writing; budget 1 s. BM_LayoutOnly is
// the layout step alone, with the same widths.

#include "painter/report_painter.h"

#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace quillmere;

// Row i takes its values from remainders: i = 57 is user 1057 in Group 17, Zone 7, at 08:17:00
// with event count. Adding 10 to i % 50 keeps the minutes between 10 and 59, so they have two
// digits. As 10 and 3 share no factor, each zone gets all three events.
std::vector<AttendanceRow> fiveThousandLines() {
    const char* const events[] = {"count", "in", "out"};
    std::vector<AttendanceRow> rows;
    for (int i = 0; i < 5000; ++i) {
        AttendanceRow row;
        row.userid = std::to_string(1000 + i);
        row.name = "Employee " + std::to_string(i) + " Puig i Soler";
        row.group = "Group " + std::to_string(i % 40);
        row.date_time = "2026-03-01 08:" + std::to_string(10 + i % 50) + ":00";
        row.zone = "Plant#Zone " + std::to_string(i % 10);
        row.event = events[i % 3];
        rows.push_back(std::move(row));
    }
    // Neighbouring rows were made in different zones, so they are put in order here, before any
    // timing starts.
    std::sort(rows.begin(), rows.end(), AttendanceRowLess(AttendanceOrder::ByZone));
    return rows;
}

report::ReportContent content() {
    report::ReportContent c;
    c.rows = fiveThousandLines();
    c.header = "List of employees in the company";
    c.printed_at = "2026-03-01 09:00:00";
    return c;
}

void BM_PdfOf5000Lines(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the number
    // of iterations.
    static report::GuiApplicationScope gui;
    const report::ReportContent c = content();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    for (auto _ : state) {
        report::writeReportPdf(path, c);
    }
    // The page count comes from a separate layout after the timed loop, on a probe given the
    // report's page layout first.
    QPdfWriter probe(dir.filePath(QStringLiteral("probe.pdf")));
    report::setReportPageLayout(probe);
    state.counters["pages"] = static_cast<double>(report::layoutFor(c, probe).size());
}
BENCHMARK(BM_PdfOf5000Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LayoutOnly(benchmark::State& state) {
    static report::GuiApplicationScope gui;
    const report::ReportContent c = content();
    QTemporaryDir dir;
    QPdfWriter writer(dir.filePath(QStringLiteral("probe.pdf")));
    report::setReportPageLayout(writer);
    for (auto _ : state) {
        // Keeps the compiler from dropping a layout whose result is not read.
        benchmark::DoNotOptimize(report::layoutFor(c, writer));
    }
}
BENCHMARK(BM_LayoutOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
