#pragma once

// Paints the printed presence report (report_layout.h) with QPainter: on a printer, on a print
// preview, or into a PDF file. QtGui only, so a program without a display writes the PDF on the
// offscreen platform.

#include "core/attendance/layout/report_layout.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <string>
#include <vector>

class QGuiApplication;
class QPagedPaintDevice;
class QPaintDevice;

namespace quillmere::report {

// A QGuiApplication on the offscreen platform for as long as this lives, when the process has no
// Qt application yet; otherwise nothing. Painting fonts and writing a PDF need one.
class GuiApplicationScope {
public:
    GuiApplicationScope();
    ~GuiApplicationScope();
    GuiApplicationScope(const GuiApplicationScope&) = delete;
    GuiApplicationScope& operator=(const GuiApplicationScope&) = delete;

private:
    int argc_ = 3;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    QtMessageHandler previous_handler_ = nullptr;
    std::unique_ptr<QGuiApplication> app_;
};

// The header printed for the stored "E_ReportHeader": the text itself, or for an empty one the
// text the main window shows in its place.
std::string printedHeader(const std::string& stored);

// The date and time of printing, "yyyy-mm-dd hh:nn:ss" in local time.
std::string printingMoment();

// The built-in pictures of the page header, and the logo printed: the first of logoFiles() that
// can be read as a picture, else the built-in one.
QImage builtInPicture();
QImage builtInLogo();
QImage reportLogo();

// Where the logo is looked for, in order: "logo.png" in the current folder, then "logo.png" in the
// settings folder (beside settings.db, so QUILLMERE_CONFIG_DIR moves it too).
QStringList logoFiles();

// Puts the report's page (A4, 10 mm margins, portrait) on `device`.
void setReportPageLayout(QPagedPaintDevice& device);

// Lays `content` out with the widths of the report's fonts on `device`.
std::vector<Page> layoutFor(const ReportContent& content, QPaintDevice& device);

// Paints `pages` on `device`, which carries the report's page layout, starting on its current
// page; `logo` is printed in the logo's box. Raises Error when painting cannot start.
void paintReport(QPagedPaintDevice& device, const std::vector<Page>& pages, const QImage& logo);

// Writes the report as a PDF file at `path` (A4, 10 mm margins) with reportLogo(). Raises Error
// when the file cannot be written. Needs a QGuiApplication.
void writeReportPdf(const QString& path, const ReportContent& content);

} // namespace quillmere::report
