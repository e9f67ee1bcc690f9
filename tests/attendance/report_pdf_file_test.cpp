// The printed report written through cairo (no Qt), read back with pdftotext as a reader sees it.

#include "core/base/error.h"
#include "painter/report_pdf_file.h"
#include "pdf_text.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillmere::report {
namespace {

using testing::contains;
using testing::pdfPages;
using testing::reportRow;

// Gives each test an empty folder for its files. The process id keeps test programs that run side
// by side apart; within one program the tests follow one another and TearDown clears the folder,
// so the same name can be used again.
class ReportPdfFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("qm-pdf-file-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string pdf(const char* name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

TEST_F(ReportPdfFileTest, CatalanAndSpanishNamesZonesTotalsAndPageNumbers) {
    ReportContent content;
    content.header = "Qui és a la planta · ¿Quién está?";
    content.printed_at = "2026-03-01 09:30:00";
    // The zone given here reappears in the page header as "Zone: Fàbrica", on the page of
    // Fàbrica#Moll as well, since the window text belongs to the whole report and not to one
    // page's zone.
    content.window = listedWindow("2026-03-01T00:00:00Z", "", "Fàbrica");
    content.rows = {reportRow("Núria Puig i Ferrer", "Producció", "Fàbrica", "in"),
                    reportRow("José Muñoz Ibáñez", "Logística", "Fàbrica", "in"),
                    reportRow("Lluïsa Çanet", "Visitants", "Fàbrica", "count"),
                    reportRow("Ángel Peña", "Producció", "Fàbrica#Moll", "out")};
    ASSERT_NO_THROW(writeReportPdfFile(pdf("zones.pdf"), content));
    const std::vector<std::string> pages = pdfPages(pdf("zones.pdf"));
    // Three rows are in Fàbrica and one in Fàbrica#Moll, and a new zone starts a new page. On the
    // first page the two "in" rows give "Total: 2" and the single "count" row "Total: 1".
    ASSERT_EQ(pages.size(), 2u);
    for (const std::string& page : pages) {
        EXPECT_TRUE(contains(page, "Qui és a la planta · ¿Quién está?")) << page;
        EXPECT_TRUE(contains(page, "2026-03-01 09:30:00")) << page;
        EXPECT_TRUE(contains(page, "Zone: Fàbrica")) << page;
    }
    for (const char* text :
         {"Fàbrica --> in", "Núria Puig i Ferrer", "Producció", "José Muñoz Ibáñez", "Logística",
          "Total: 2", "Fàbrica --> count", "Lluïsa Çanet", "Total: 1", "1/2"}) {
        EXPECT_TRUE(contains(pages[0], text)) << text << "\n" << pages[0];
    }
    EXPECT_FALSE(contains(pages[0], "Ángel Peña")) << pages[0];
    EXPECT_TRUE(contains(pages[1], "Fàbrica#Moll --> out")) << pages[1];
    EXPECT_TRUE(contains(pages[1], "Ángel Peña")) << pages[1];
    EXPECT_TRUE(contains(pages[1], "2/2")) << pages[1];
}

// Text that is not valid UTF-8 (a header typed in another encoding, a name from the server)
// is printed with U+FFFD in place of each broken byte; the report is still written.
TEST_F(ReportPdfFileTest, BrokenUtf8IsPrintedWithReplacementCharacters) {
    ReportContent content;
    content.header = "Bad \xff header";
    content.printed_at = "2026-03-01 09:30:00";
    // The literal is split after \xe0 because a hex escape takes in every hex digit that follows,
    // and the b of "brica" is one. The byte announces a longer sequence that never comes, yet only
    // this one byte is replaced and the b is kept.
    content.window = listedWindow("2026-03-01T00:00:00Z", "", "F\xe0" "brica");
    content.rows = {reportRow("N\xfa" "ria \xc3", "Producci\xf3", "F\xe0" "brica", "in")};
    ASSERT_NO_THROW(writeReportPdfFile(pdf("broken.pdf"), content));
    const std::vector<std::string> pages = pdfPages(pdf("broken.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    for (const char* text : {"Bad \uFFFD header", "N\uFFFDria \uFFFD", "Producci\uFFFD",
                             "F\uFFFDbrica --> in"}) {
        EXPECT_TRUE(contains(pages[0], text)) << text << "\n" << pages[0];
    }
}

TEST_F(ReportPdfFileTest, AFileThatCannotBeWrittenIsAnError) {
    const std::string path = pdf("no/such/folder/report.pdf");
    try {
        writeReportPdfFile(path, ReportContent{});
        // Reached only when nothing was thrown; FAIL() records the failure and leaves the test, so
        // it is not caught below.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::store);
        EXPECT_EQ(e.message(), "Cannot write the PDF file \"" + path + "\"");
    }
    // The missing folders must not have been created along the way either.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The pictures a PDF holds, as pdfimages lists them: "width x height" each.
std::vector<std::string> pdfPictures(const std::string& path) {
    const std::string command = "pdfimages -list '" + path + "' 2>/dev/null";
    // The pipe is closed by pclose on each way out. If popen gives null, the deleter is not
    // called, the loop below does not run and the list comes back empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::vector<std::string> pictures;
    std::array<char, 512> line{};
    int number = 0;
    while (pipe && std::fgets(line.data(), line.size(), pipe.get()) != nullptr) {
        if (++number <= 2) {
            continue; // the heading and its rule
        }
        std::istringstream fields(line.data());
        std::string page, num, type, width, height;
        // Only the first five columns are read; width and height are the fourth and fifth, so the
        // ones before them must be read to reach them.
        fields >> page >> num >> type >> width >> height;
        pictures.push_back(width + " x " + height);
    }
    return pictures;
}

// The logo: logo.png in the current folder when it reads as a picture (a file that does not is
// passed over), else the built-in one, which is drawn, not a picture.
TEST_F(ReportPdfFileTest, TheLogoIsTheCurrentFoldersPngElseTheBuiltInDrawing) {
    // The current folder and the environment belong to the whole process, so both are kept here
    // and put back at the end for the tests that follow.
    const std::filesystem::path previous = std::filesystem::current_path();
    const char* previous_config = std::getenv("QUILLMERE_CONFIG_DIR");
    // The value is copied at once, since the pointer from getenv may no longer hold once setenv
    // changes the variable.
    const std::string kept_config = previous_config ? previous_config : "";
    std::filesystem::current_path(dir_);
    ::setenv("QUILLMERE_CONFIG_DIR", (dir_ / "config").c_str(), 1);
    ReportContent content;
    content.header = "Logo";

    ASSERT_NO_THROW(writeReportPdfFile(pdf("built-in.pdf"), content));
    // An empty list is also what a pdfimages that did not run would give; the "6 x 4" expected at
    // the end shows that the tool works.
    EXPECT_EQ(pdfPictures(pdf("built-in.pdf")), std::vector<std::string>{});

    // The stream is a temporary, so the file is closed and complete when this statement ends,
    // before the report looks for it.
    std::ofstream(dir_ / "logo.png") << "not a picture";
    ASSERT_NO_THROW(writeReportPdfFile(pdf("broken.pdf"), content));
    EXPECT_EQ(pdfPictures(pdf("broken.pdf")), std::vector<std::string>{});

    // A PNG of 6 x 4 pixels.
    static const char kPng[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x06\x00"
        "\x00\x00\x04\x08\x02\x00\x00\x00\x22\x66\xd9\x14\x00\x00\x00\x11\x49\x44\x41\x54\x78"
        "\x9c\x63\x50\x70\x38\x80\x86\x18\xc8\x15\x02\x00\xf3\x79\x1b\x01\x79\x3c\x74\x2f\x00"
        "\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    // The length is passed explicitly because the picture contains zero bytes, and the - 1 leaves
    // out the literal's closing zero. This replaces the unreadable logo.png of the step before.
    std::ofstream(dir_ / "logo.png", std::ios::binary).write(kPng, sizeof kPng - 1);
    ASSERT_NO_THROW(writeReportPdfFile(pdf("logo.pdf"), content));
    EXPECT_EQ(pdfPictures(pdf("logo.pdf")), std::vector<std::string>{"6 x 4"});

    // The current folder has to be left before TearDown deletes it.
    std::filesystem::current_path(previous);
    // A variable that was unset and one that was set but empty both arrive here as an empty
    // string, and both end up unset.
    if (kept_config.empty()) {
        ::unsetenv("QUILLMERE_CONFIG_DIR");
    } else {
        ::setenv("QUILLMERE_CONFIG_DIR", kept_config.c_str(), 1);
    }
}

} // namespace
} // namespace quillmere::report
