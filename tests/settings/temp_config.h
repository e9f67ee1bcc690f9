#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace quillmere::testing {

// Points QUILLMERE_CONFIG_DIR at a fresh folder (not created yet) under a new temporary folder,
// so a test never touches the user's own settings; removes it all afterwards and gives the
// variable back its previous value.
class TempConfigDir {
public:
    TempConfigDir() {
        if (const char* previous = std::getenv("QUILLMERE_CONFIG_DIR")) {
            previous_ = previous;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "qm-settings-XXXXXX");
        root_ = ::mkdtemp(pattern.data());
        folder_ = root_ / "config";
        use(folder_);
    }
    ~TempConfigDir() {
        std::error_code ignored;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root_, ignored);
        if (previous_.empty()) {
            ::unsetenv("QUILLMERE_CONFIG_DIR");
        } else {
            ::setenv("QUILLMERE_CONFIG_DIR", previous_.c_str(), 1);
        }
    }
    TempConfigDir(const TempConfigDir&) = delete;
    TempConfigDir& operator=(const TempConfigDir&) = delete;

    // Moves the store to another folder under the same temporary folder.
    void use(const std::filesystem::path& folder) {
        ::setenv("QUILLMERE_CONFIG_DIR", folder.c_str(), 1);
    }

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path file() const { return folder_ / "settings.db"; }

private:
    std::filesystem::path root_;
    std::filesystem::path folder_;
    std::string previous_; // the folder an enclosing TempConfigDir set, restored afterwards
};

// The permission bits of a file or folder; 0 when it cannot be read.
inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Damages a settings file the way a failing disk does, in a way that reads do not notice: the
// first `from` in its bytes becomes `to` (of the same length), so a value's key no longer sorts
// where the file keeps it. Returns the damaged bytes.
inline std::string damageBytes(const std::filesystem::path& path, const std::string& from,
                               const std::string& to) {
    std::string bytes = readBytes(path);
    const std::size_t at = bytes.find(from);
    if (at == std::string::npos || from.size() != to.size()) {
        return {};
    }
    bytes.replace(at, from.size(), to);
    writeBytes(path, bytes);
    return bytes;
}

} // namespace quillmere::testing
