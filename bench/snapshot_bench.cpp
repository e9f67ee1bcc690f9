// The roll call's snapshots of a large muster: painting the PDF and writing the HTML page, and
// one round written to two folders (temporary file, fsync, rename, each file). A round must stay
// well within the snapshots' interval (30 s unless set), so the muster's files are never older
// than about one interval.

#include "cli/muster_snapshots.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

using namespace quillmere;

std::vector<RollCallLine> largeRollCall(int people) {
    std::vector<RollCallLine> lines;
    lines.reserve(static_cast<std::size_t>(people));
    for (int i = 0; i < people; ++i) {
        RollCallLine line;
        line.userid = std::to_string(1000 + i);
        line.name = "Person " + std::to_string(i) + " Núñez";
        line.group = "Group " + std::to_string(i % 12);
        line.zone = "Plant#Zone " + std::to_string(i % 40);
        line.since = "2027-01-01 07:" + std::to_string(10 + i % 50) + ":00";
        line.status = i % 3 == 0 ? MarkStatus::Safe : MarkStatus::Unknown;
        line.accounted = isAccounted(line.status);
        if (line.accounted) {
            line.marked_by = "ona";
            line.marked_at = "2027-01-01 08:05:00";
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

const Muster kMuster{1, "2027-01-01 08:00:00", ""};

void paintPdf(benchmark::State& state) {
    const std::vector<RollCallLine> lines = largeRollCall(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = cli::rollCallPdf(kMuster, lines, "2027-01-01 08:10:00").size();
    }
    state.counters["pdf_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(paintPdf)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void writeHtml(benchmark::State& state) {
    const std::vector<RollCallLine> lines = largeRollCall(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = cli::rollCallHtml(kMuster, lines, "Plant", "2027-01-01 08:10:00").size();
    }
    state.counters["html_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(writeHtml)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// A whole round: both files painted and written atomically into two folders of the temporary
// folder's disk.
void wholeRound(benchmark::State& state) {
    const std::vector<RollCallLine> lines = largeRollCall(static_cast<int>(state.range(0)));
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-bench-XXXXXX").string();
    const std::filesystem::path root = ::mkdtemp(pattern.data());
    cli::SnapshotSettings settings;
    settings.folders = {root / "a", root / "b"};
    for (const auto& folder : settings.folders) {
        std::filesystem::create_directories(folder);
    }
    for (auto _ : state) {
        const std::string at = "2027-01-01 08:10:00";
        const auto outcomes =
            cli::writeSnapshots(settings, cli::snapshotName(kMuster),
                                cli::rollCallPdf(kMuster, lines, at),
                                cli::rollCallHtml(kMuster, lines, "Plant", at));
        for (const auto& outcome : outcomes) {
            if (!outcome.error.empty()) {
                state.SkipWithError(outcome.error.c_str());
            }
        }
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(wholeRound)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace
