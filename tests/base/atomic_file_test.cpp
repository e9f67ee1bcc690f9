/*
 * Checks that a file written through AtomicFile takes its target name only at commit, and then as
 * a whole. The fixture gives each test a fresh folder; the tests write through an AtomicFile, read
 * the target back and often list the folder, so that wrong content and leftover temporary files
 * both show. Permissions, symbolic links and failures to create or replace a file are checked in
 * the same way.
 */
#include "core/base/atomic_file.h"
#include "core/base/error.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// A folder of its own for one test, removed afterwards.
class AtomicFileTest : public ::testing::Test {
protected:
    AtomicFileTest() {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
        std::string pattern = (fs::temp_directory_path() / "qm-atomic-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        target = (folder / "presence.csv").string();
    }
    ~AtomicFileTest() override { fs::remove_all(folder); }

    static std::string read(const fs::path& path) {
        // A file that cannot be opened reads as an empty string, the same as an empty file.
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    static void put(const fs::path& path, const std::string& text) {
        // The unnamed stream closes at the end of this statement, so the text is in the file
        // before the caller goes on.
        std::ofstream(path, std::ios::binary) << text;
    }
    // The names in the folder: the target alone means no temporary file was left.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            found.push_back(entry.path().filename().string());
        }
        // The directory iterator promises no order, so the names are sorted before they are
        // compared.
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path folder;
    std::string target;
};

TEST_F(AtomicFileTest, TheOldFileStaysWholeUntilTheNewOneReplacesIt) {
    put(target, "old report\n");
    ::chmod(target.c_str(), 0640);
    {
        AtomicFile file(target);
        file.write("new ");
        file.write("report\n");
        // Until commit the readers see the old file, and the new one is not under its name.
        EXPECT_EQ(read(target), "old report\n");
        // The temporary has to share the target's folder, because a rename cannot cross from one
        // file system to another.
        EXPECT_EQ(fs::path(file.temporaryPath()).parent_path(), folder);
        EXPECT_TRUE(
            fs::path(file.temporaryPath()).filename().string().starts_with(".presence.csv."));
        file.commit();
    }
    EXPECT_EQ(read(target), "new report\n");
    EXPECT_EQ(names(), std::vector<std::string>{"presence.csv"});
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask 0777 drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file's permissions are kept";
}

TEST_F(AtomicFileTest, AModeGivenIsTheFilesWhateverTheUmaskAndTheFileReplaced) {
    // The umask belongs to the whole process, so the old one is kept for the end of the test.
    const mode_t before = ::umask(022);
    for (const bool replacing : {false, true}) {
        if (replacing) {
            // In this round the target exists with mode 0600 from the round before, and rewriting
            // keeps a file's mode, so chmod is what makes it 0644.
            put(target, "old\n");
            ::chmod(target.c_str(), 0644);
        }
        AtomicFile file(target, 0600);
        file.write("names\n");
        file.commit();
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << (replacing ? "replacing a 0644 file" : "new");
    }
    ::umask(before);
}

TEST_F(AtomicFileTest, DroppedWithoutCommitTheOldFileStaysAndTheTemporaryGoes) {
    put(target, "old report\n");
    {
        AtomicFile file(target);
        file.write("half of a new rep");
    }
    EXPECT_EQ(read(target), "old report\n");
    EXPECT_EQ(names(), std::vector<std::string>{"presence.csv"});

    // A new file: none is made.
    const std::string fresh = (folder / "new.json").string();
    { AtomicFile file(fresh); }
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_EQ(names(), std::vector<std::string>{"presence.csv"});
}

TEST_F(AtomicFileTest, AWriterMayFillTheTemporaryFileByName) {
    const std::string pdf = (folder / "presence.pdf").string();
    AtomicFile file(pdf);
    // Nothing goes through write() here: commit has to publish what another stream put into the
    // temporary.
    put(file.temporaryPath(), "%PDF-1.4 ...");
    file.commit();
    EXPECT_EQ(read(pdf), "%PDF-1.4 ...");
    EXPECT_EQ(names(), std::vector<std::string>{"presence.pdf"});
    struct stat info {};
    ASSERT_EQ(::stat(pdf.c_str(), &info), 0);
    // The umask can only be read by setting it, hence the two calls. With a mask of 022 the
    // expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask) << "a new file as the umask makes it";
}

TEST_F(AtomicFileTest, ASymbolicLinkIsReplacedNotFollowed) {
    const fs::path elsewhere = folder / "elsewhere.txt";
    put(elsewhere, "not to be touched\n");
    fs::create_symlink(elsewhere, target);
    AtomicFile file(target);
    file.write("new report\n");
    file.commit();
    EXPECT_EQ(read(elsewhere), "not to be touched\n");
    // A rename replaces the link itself, so the target is now a regular file and the file it
    // pointed to is left alone.
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read(target), "new report\n");
}

TEST_F(AtomicFileTest, AFileThatCannotBeMadeIsNamedWithTheReason) {
    const std::string missing = (folder / "no-such-folder" / "r.csv").string();
    try {
        // The parent folder is missing, so the constructor itself has to throw, before any write.
        AtomicFile file(missing);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Cannot write " + missing + ": No such file or directory");
    }
    // A folder in the way of the rename: the folder stays, the temporary goes.
    fs::create_directory(folder / "taken");
    {
        // Here the constructor succeeds and only commit fails; the temporary has to be gone once
        // this block ends.
        AtomicFile file((folder / "taken").string());
        file.write("text");
        EXPECT_THROW(file.commit(), Error);
    }
    EXPECT_TRUE(fs::is_directory(folder / "taken"));
    EXPECT_EQ(names(), std::vector<std::string>{"taken"});
}

} // namespace
} // namespace quillmere
