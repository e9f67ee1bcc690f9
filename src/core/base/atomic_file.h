#pragma once

// A file that replaces another in one step: it is written in full under a temporary name in the
// same folder, flushed to the disk, then renamed over the file it replaces. A program that reads
// the file meanwhile sees the old file or the new one, whole, never part of one; when writing
// fails, or the replacement is dropped, the old file stays as it was and the temporary file is
// removed.

#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

class AtomicFile {
public:
    // Creates the temporary file ".<name>.XXXXXX" beside `path`, readable by its user only
    // until commit(). Raises Error("Cannot write <path>: <reason>") when it cannot be created
    // (no such folder, no permission).
    explicit AtomicFile(std::string path);
    // As above; commit() gives the file exactly `mode` (0600: its user's only), whatever the
    // umask and the file it replaces, before it takes the name.
    AtomicFile(std::string path, unsigned mode);
    // Without commit(): removes the temporary file; `path` is left as it was.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::string& path() const { return path_; }
    // The temporary file, for a writer that opens a file by its name (it writes there instead of
    // using write()).
    const std::string& temporaryPath() const { return temporary_; }

    // Appends bytes to the temporary file. Raises Error on a failed write (a full disk).
    void write(std::string_view bytes);

    // Flushes the temporary file to the disk, gives it the permissions of the file it replaces
    // (of a new file under the process's umask when there is none), or the mode it was made
    // with, and renames it to `path`;
    // a symbolic link at `path` is replaced, not followed. Raises Error when any step fails,
    // and `path` is then as it was.
    void commit();

private:
    [[noreturn]] void fail(const std::string& what) const;

    std::string path_;
    std::string temporary_;
    std::optional<unsigned> mode_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace quillmere
