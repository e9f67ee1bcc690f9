#pragma once

// The roll call of an open muster kept where a reader still finds it when the board, the network
// or the power is gone: the printed roll call as a PDF (rollCallContent through the cairo
// painter) and one self-contained HTML page (inline CSS, no script), written into a folder and
// into a second one if set (a USB stick, a share), each file replaced in one step (temporary file
// in the same folder, flushed, renamed), so a reader never sees half a file.

#include "core/attendance/muster_store.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere {
class SettingsStore;
}

namespace quillmere::cli {

struct SnapshotSettings {
    std::chrono::seconds interval{30};
    // The folders written, the first always there ("snapshots" beside the settings when
    // "muster-snapshot-folder" is empty, made when missing); a folder that is set is never made.
    std::vector<std::filesystem::path> folders;
    bool first_is_default = false;
};

// "muster-snapshot-interval" (at least 1 s), "muster-snapshot-folder" and
// "muster-snapshot-folder-2".
SnapshotSettings readSnapshotSettings(SettingsStore& registry);

// The file names of a muster's snapshots, without extension: "roll-call-yyyy-mm-dd-hhnnss" of
// its start.
std::string snapshotName(const Muster& muster);

// The roll call as one HTML page that needs nothing else: the muster, when it was written, the
// counts, the unaccounted by zone (name, user id, group, since), then the accounted (status, who
// marked them and when). Every text of the site is escaped.
std::string rollCallHtml(const Muster& muster, const std::vector<RollCallLine>& lines,
                         const std::string& header, const std::string& written_at);

// The printed roll call as PDF bytes (rollCallContent, as the desktop prints it).
std::string rollCallPdf(const Muster& muster, const std::vector<RollCallLine>& lines,
                        const std::string& printed_at);

// What one round of snapshots did in one folder: empty `error` when both files were written.
struct SnapshotOutcome {
    std::filesystem::path folder;
    std::string error;
};

// Writes `<name>.pdf` (not when `pdf` is empty: it could not be painted) and `<name>.html`
// into each folder; a folder that fails (gone, full, read-only) is said in its outcome and the
// others are still written.
std::vector<SnapshotOutcome> writeSnapshots(const SnapshotSettings& settings,
                                            const std::string& name, const std::string& pdf,
                                            const std::string& html);

// Removes the temporary files (".roll-call-*.XXXXXX") a board that was killed while it wrote left
// in the folder, when they are more than an hour old (another board may be writing a newer one).
void sweepStaleSnapshots(const std::filesystem::path& folder);

// The warning the board shows for a folder that failed.
std::string snapshotWarning(const SnapshotOutcome& outcome);

} // namespace quillmere::cli
