/*
 * Builds the content of a printed report and shows it in Qt's modal print preview, from which it
 * can be printed or saved as a PDF. The public functions differ in where the content comes from:
 * rows given, rows selected from a table, or a finished roll call; each ends in showPreview. The
 * preview, the printer and the PDF file are fed from the same content object. An Error raised
 * while the preview is built or open comes back as text in the caller's msg, and one raised inside
 * a slot is held until the preview closes.
 */
#include "ui/attendance/report_pdf.h"

#include "core/base/error.h"
#include "painter/report_painter.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <exception>

namespace quillmere {

namespace {

// A caption of Qt's own print preview, as Qt's catalogue translates it (not this program's).
QString qtCaption(const char* text) {
    // The context must be Qt's own class name, or the result would not match the text of the
    // dialog's actions. Without a translation, translate() gives back the text itself, so the
    // comparison also holds in English.
    return QCoreApplication::translate("QPrintPreviewDialog", text);
}

// The preview of `content` titled `title`; "Save as PDF" offers `file` as the file's name.
void showPreview(QWidget* parent, const report::ReportContent& content, const QString& title,
                 const QString& file, std::string& msg) {
    try {
        const QImage logo = report::reportLogo();

        // Declared before the dialog, which keeps a pointer to it, so that the printer is
        // destroyed after the dialog.
        QPrinter printer(QPrinter::HighResolution);
        report::setReportPageLayout(printer);
        printer.setDocName(QString::fromStdString(content.header));
        QPrintPreviewDialog preview(&printer, parent);
        preview.setObjectName(QStringLiteral("report_preview"));
        preview.setWindowTitle(title);
        // The preview's page view and toolbar are reached by searching its children; where Qt
        // offers none, that adjustment is skipped and the preview still opens.
        if (auto* pages = preview.findChild<QPrintPreviewWidget*>()) {
            pages->setZoomMode(QPrintPreviewWidget::CustomZoom);
            pages->setZoomFactor(1.0);
            // The fit buttons no longer hold: the page is at its own size.
            for (QAction* action : preview.findChildren<QAction*>()) {
                // Qt's own captions, in the language Qt's catalogue gives them.
                const QString text = action->text();
                // Only the fit button that is checked now is released; other checked buttons, such
                // as the page orientation, stay as they are.
                if (action->isCheckable() && action->isChecked() &&
                    (text == qtCaption("Fit width") || text == qtCaption("Fit page"))) {
                    action->setChecked(false);
                }
            }
        }
        // Shared by the save and paint slots below, which hold it by reference. That works because
        // exec() returns before this function's locals end. Several failures leave the last one.
        std::string failure;
        // Beside print: save the report as a PDF file straight away.
        if (auto* tools = preview.findChild<QToolBar*>()) {
            QAction* save = tools->addAction(
                QCoreApplication::translate("quillmere::ReportPreview", "Save as PDF"));
            save->setObjectName(QStringLiteral("save_as_pdf"));
            save->setToolTip(QCoreApplication::translate("quillmere::ReportPreview",
                                                         "Save the report as a PDF file"));
            QObject::connect(save, &QAction::triggered, &preview, [&preview, &content, &failure, &file] {
                const QString path = QFileDialog::getSaveFileName(
                    &preview,
                    QCoreApplication::translate("quillmere::ReportPreview",
                                                "Save the report as PDF"),
                    file,
                    QCoreApplication::translate("quillmere::ReportPreview", "PDF files (*.pdf)"));
                // An empty path means the operator cancelled the file dialog; this is no failure,
                // and the preview stays open.
                if (path.isEmpty()) {
                    return;
                }
                try {
                    report::writeReportPdf(path, content);
                } catch (const Error& e) {
                    failure = e.message();
                }
            });
        }
        // Painted for the preview and again for the printer the operator prints on.
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                         [&content, &logo, &failure](QPrinter* target) {
                             try {
                                 // The layout is computed anew for each target, because the
                                 // operator can change paper or orientation in the preview and the
                                 // pages must then be broken differently.
                                 report::paintReport(*target, report::layoutFor(content, *target),
                                                     logo);
                             } catch (const Error& e) {
                                 // The message is kept instead of letting the Error pass through
                                 // Qt's event loop, which slots must not do.
                                 failure = e.message();
                             }
                         });
        preview.exec();
        // Copied only when there is something to say, so a good run leaves the caller's msg as it
        // was.
        if (!failure.empty()) {
            msg = failure;
        }
    } catch (const Error& e) {
        msg = e.message();
    } catch (const std::exception& e) {
        msg = e.what();
    }
}

} // namespace

void reportPdf(QWidget* parent, const std::vector<AttendanceRow>& rows, bool by_group,
               const std::string& header, std::string& msg, const std::string& window,
               const std::string& list_moment) {
    report::ReportContent content;
    content.window = window;
    content.rows = rows;
    content.by_group = by_group;
    content.header = header;
    // A list printed as it was shown says when it was read, beside the printing time.
    content.printed_at = report::printingMoment() +
                         (list_moment.empty() ? std::string() : ", list of " + list_moment);
    // The content is a local passed by reference; it outlives the preview because showPreview
    // blocks until the dialog is closed.
    showPreview(parent, content,
                QCoreApplication::translate("quillmere::ReportPreview", "Presence report"),
                QStringLiteral("presence_report.pdf"), msg);
}

void rollCallPdf(QWidget* parent, const report::ReportContent& content, std::string& msg) {
    showPreview(parent, content,
                QCoreApplication::translate("quillmere::ReportPreview", "Roll call"),
                QStringLiteral("roll_call.pdf"), msg);
}

// Selects and sorts first, then hands over to the overload that takes rows. A failed selection
// sets msg and opens no preview. Window and list moment keep their empty defaults, so only the
// printing time is printed.
void reportPdf(QWidget* parent, const AttendanceTable& table, const AttendanceFilter& filter,
               bool by_group, const std::string& header, std::string& msg) {
    std::vector<AttendanceRow> rows;
    try {
        // The order has to agree with by_group, since the rows overload expects rows sorted by
        // group first when it is set.
        rows = selectRows(table, filter,
                          by_group ? AttendanceOrder::ByGroup : AttendanceOrder::ByZone);
    } catch (const std::exception& e) {
        msg = e.what();
        return;
    }
    reportPdf(parent, rows, by_group, header, msg);
}

} // namespace quillmere
