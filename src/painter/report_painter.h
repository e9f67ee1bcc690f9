#pragma once

// Paints the printed presence report (report_layout.h) with QPainter: on a printer, on a print
// preview, or into a PDF file. QtGui only, so a program without a display writes the PDF on the
// offscreen platform.

#include "core/attendance/layout/report_layout.h"
#include "painter/report_common.h"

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

// The built-in pictures of the page header, and the logo printed: the first of logoFiles() that
// can be read as a picture, else the built-in one.
QImage builtInPicture();
QImage builtInLogo();
QImage reportLogo();

// logoPaths() as Qt's file names.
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
