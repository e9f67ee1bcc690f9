// The printed report written through cairo (no Qt), read back with pdftotext as a reader sees it.

#include "core/base/error.h"
#include "painter/report_pdf_file.h"
#include "pdf_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace quillmere::report {
namespace {

using testing::contains;
using testing::pdfPages;
using testing::reportRow;

class ReportPdfFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("qm-pdf-file-" + std::to_string(::getpid()));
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
    content.window = listedWindow("2026-03-01T00:00:00Z", "", "Fàbrica");
    content.rows = {reportRow("Núria Puig i Ferrer", "Producció", "Fàbrica", "in"),
                    reportRow("José Muñoz Ibáñez", "Logística", "Fàbrica", "in"),
                    reportRow("Lluïsa Çanet", "Visitants", "Fàbrica", "count"),
                    reportRow("Ángel Peña", "Producció", "Fàbrica#Moll", "out")};
    ASSERT_NO_THROW(writeReportPdfFile(pdf("zones.pdf"), content));
    const std::vector<std::string> pages = pdfPages(pdf("zones.pdf"));
    ASSERT_EQ(pages.size(), 2u);
    for (const std::string& page : pages) {
        EXPECT_TRUE(contains(page, "Qui és a la planta · ¿Quién está?")) << page;
        EXPECT_TRUE(contains(page, "2026-03-01 09:30:00")) << page;
        EXPECT_TRUE(contains(page, "Zone: Fàbrica")) << page;
    }
    for (const char* text : {"Fàbrica --> in", "Núria Puig i Ferrer", "Producció",
                             "José Muñoz Ibáñez", "Logística", "Total: 2", "Fàbrica --> count",
                             "Lluïsa Çanet", "Total: 1", "1/2"}) {
        EXPECT_TRUE(contains(pages[0], text)) << text << "\n" << pages[0];
    }
    EXPECT_FALSE(contains(pages[0], "Ángel Peña")) << pages[0];
    EXPECT_TRUE(contains(pages[1], "Fàbrica#Moll --> out")) << pages[1];
    EXPECT_TRUE(contains(pages[1], "Ángel Peña")) << pages[1];
    EXPECT_TRUE(contains(pages[1], "2/2")) << pages[1];
}

TEST_F(ReportPdfFileTest, AFileThatCannotBeWrittenIsAnError) {
    const std::string path = pdf("no/such/folder/report.pdf");
    try {
        writeReportPdfFile(path, ReportContent{});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind(), ErrorKind::store);
        EXPECT_EQ(e.message(), "Cannot write the PDF file \"" + path + "\"");
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace quillmere::report
