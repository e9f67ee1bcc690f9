/*
 * Replaces a file by building its new content under a temporary name in the target's own folder
 * and renaming that into place. The constructor creates the temporary file, write() appends
 * through fd_, and commit() closes that descriptor, sets the permissions, flushes and renames. The
 * folder is shared because rename() cannot cross filesystems. Failures end in fail(), which words
 * its message from errno as it stands at that moment.
 */
#include "core/base/atomic_file.h"

#include "core/base/error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

namespace {

namespace fs = std::filesystem;

// The longest file name part the temporary name keeps, so that ".<name>.XXXXXX" stays within
// the 255 bytes a file name may have.
constexpr std::size_t kMaxNameKept = 200;

// The process's umask, read once (from /proc where it says it, so that the umask is never
// changed while other threads create files).
mode_t processUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:")) {
            try {
                // stoul skips the blanks after the colon and reads octal: "Umask:\t0022" gives
                // 022.
                return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
            } catch (const std::exception&) {
                break;
            }
        }
    }
    // umask() can only be read by setting it, so the old mask is put straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The mask is kept from the first call, so later umask changes do not show here. With mask 022 the
// result is 0644.
mode_t newFileMode() {
    static const mode_t mask = processUmask();
    return static_cast<mode_t>(0666 & ~mask);
}

} // namespace

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    const fs::path target(path_);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = target.filename().string();
    // A path such as "dir/" has an empty file name. No system call has failed yet, so errno is set
    // by hand for fail().
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR;
        fail("Cannot write " + path_);
    }
    std::string temporary_name(1, '.');
    // At most 1 + 200 + 7 = 208 bytes.
    temporary_name.append(name, 0, kMaxNameKept);
    temporary_name.append(".XXXXXX");
    std::string pattern = (folder / temporary_name).string();
    // mkostemp writes the chosen name over the X's, so the pattern must be a writable buffer.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        fail("Cannot write " + path_);
    }
    temporary_ = pattern;
}

AtomicFile::AtomicFile(std::string path, unsigned mode) : AtomicFile(std::move(path)) {
    mode_ = mode & 07777;
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!committed_ && !temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
}

void AtomicFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        // A signal interrupted the call before any byte was written, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail("Cannot write " + path_);
        }
        // write() may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void AtomicFile::commit() {
    if (committed_) {
        return;
    }
    if (::close(fd_) != 0) {
        // Cleared before fail() throws, so that the destructor does not close the same number
        // again.
        fd_ = -1;
        fail("Cannot write " + path_);
    }
    fd_ = -1;
    // The temporary file may have been written by name: flush what its name holds now.
    const int written = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    if (written < 0) {
        fail("Cannot write " + path_);
    }
    struct stat old {};
    // An explicit mode wins, then the permission bits of a regular file at path_. lstat does not
    // follow a symbolic link, so a link there gets the mode of a new file.
    const mode_t mode = mode_ ? static_cast<mode_t>(*mode_)
                        : ::lstat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)
                            ? old.st_mode & 0777
                            : newFileMode();
    // The mode is set before the rename, so the final name never shows the temporary file's
    // permissions.
    const bool synced = ::fchmod(written, mode) == 0 && ::fsync(written) == 0;
    // Saved because close() may overwrite errno.
    const int sync_error = errno;
    ::close(written);
    if (!synced) {
        errno = sync_error;
        fail("Cannot write " + path_);
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        fail("Cannot write " + path_);
    }
    // The temporary name is gone after the rename, so the destructor must not unlink it.
    committed_ = true;
    // The rename itself reaches the disk with the folder.
    const fs::path target(path_);
    const std::string folder =
        target.has_parent_path() ? target.parent_path().string() : std::string(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void AtomicFile::fail(const std::string& what) const {
    throw Error(ErrorKind::store, what + ": " + std::strerror(errno));
}

} // namespace quillmere
