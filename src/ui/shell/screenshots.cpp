/*
 * Drives the main window through its pages by finding widgets by object name or type, operating
 * them in code and writing a picture after each change. Everything runs in one pass on the
 * window's own thread, and the order matters: the stale list needs a finished report before it,
 * and the muster picture needs a new run after the cancelled one. Steps that block in a dialog or
 * a run are answered by a timer armed beforehand. A widget that is not found only skips its own
 * pictures.
 */
#include "ui/shell/screenshots.h"

#include "ui/attendance/attendance_grid.h"
#include "ui/shell/main_window.h"
#include "ui/shell/presence_dialog.h"
#include "ui/zones/device_block.h"
#include "ui/zones/devices_tab.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <algorithm>

namespace quillmere {

namespace {

// Handling one batch of events can post more, such as layout requests and repaints, so a single
// pass could leave the window half drawn.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
}

} // namespace

QStringList saveScreenshots(MainWindow& window, const QString& folder) {
    QDir().mkpath(folder);
    QStringList written;
    // Events are settled before the grab so the picture shows the latest change. A picture that
    // cannot be written is left out of the returned list, and the run goes on.
    auto save = [&](QWidget* widget, const QString& name) {
        settle();
        const QString path = QDir(folder).filePath(name);
        if (widget->grab().save(path)) {
            written << path;
        }
    };
    auto* pages = window.findChild<QStackedWidget*>(QStringLiteral("tabs"));
    if (pages == nullptr || pages->currentWidget()->objectName() != QStringLiteral("report_page")) {
        save(&window, QStringLiteral("first_start.png"));
        return written;
    }
    if (auto* update = window.findChild<QPushButton*>(QStringLiteral("update_report"))) {
        update->click();
    }
    save(&window, QStringLiteral("report.png"));
    // The same list once a new run was cancelled: kept, greyed and marked stale.
    if (auto* update = window.findChild<QPushButton*>(QStringLiteral("update_report"))) {
        // The timer has to be running before the click, because the click does not return until
        // the run ends. With an interval of 0 it fires on each pass of the event loop, and it
        // stops and deletes itself once it has found and cancelled the progress dialog.
        auto* cancel = new QTimer(&window);
        QObject::connect(cancel, &QTimer::timeout, &window, [&window, cancel] {
            if (auto* progress =
                    window.findChild<QProgressDialog*>(QStringLiteral("report_progress"))) {
                progress->cancel();
                cancel->stop();
                cancel->deleteLater();
            }
        });
        cancel->start(0);
        update->click();
        save(&window, QStringLiteral("report_stale.png"));
    }
    if (auto* dialog = window.findChild<PresenceDialog*>()) {
        // Shown with show() rather than modally, so control comes back here for the picture.
        dialog->show();
        save(dialog, QStringLiteral("presence_dialog.png"));
        dialog->hide();
    }
    // A muster open over the list, two people ticked, the unaccounted first.
    if (auto* start = window.findChild<QPushButton*>(QStringLiteral("start_muster"));
        start != nullptr && start->isEnabled()) {
        start->click();
        // A fresh list: the one before was left stale by the cancelled run.
        if (auto* update = window.findChild<QPushButton*>(QStringLiteral("update_report"))) {
            update->click();
        }
        auto* grid = window.findChild<QTableView*>(QStringLiteral("grid"));
        if (AttendanceGridModel* model = gridModel(grid)) {
            // A list with one row gets one tick and an empty list gets none.
            for (int line = 0; line < std::min(2, model->rowCount()); ++line) {
                model->setData(model->index(line, MarkColumn), Qt::Checked, Qt::CheckStateRole);
            }
        }
        if (auto* sortBy = window.findChild<QComboBox*>(QStringLiteral("sort_by"))) {
            const int first = sortBy->findData(static_cast<int>(MarkColumn));
            sortBy->setCurrentIndex(first);
            // Qt emits activated only for a choice made by the user, so setCurrentIndex alone
            // would not reach a handler connected to that signal.
            emit sortBy->activated(first);
        }
        save(&window, QStringLiteral("muster.png"));
    }
    window.showApplicationPage();
    save(&window, QStringLiteral("application_settings.png"));
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("application_tabs"));
    if (auto* zones = window.findChild<QWidget*>(QStringLiteral("zones_page")); tabs && zones) {
        tabs->setCurrentWidget(zones);
        save(&window, QStringLiteral("zones_tab.png"));
        tabs->setCurrentIndex(0);
    }
    if (auto* devices = window.findChild<DevicesTab*>(); tabs && devices) {
        tabs->setCurrentWidget(devices->parentWidget());
        save(&window, QStringLiteral("devices_tab.png"));
        // The T&A parameters dialog of the first device, pictured while it is shown.
        if (!devices->blocks().empty()) {
            // Armed before editDeviceParameters, which returns only after its modal dialog has
            // closed. The timer fires inside the dialog's own event loop, and reject() then lets
            // the call below return.
            QTimer::singleShot(300, &window, [&] {
                if (QWidget* dialog = QApplication::activeModalWidget()) {
                    save(dialog, QStringLiteral("device_parameters.png"));
                    if (auto* modal = qobject_cast<QDialog*>(dialog)) {
                        modal->reject();
                    }
                }
            });
            devices->blocks().front()->editDeviceParameters();
        }
        tabs->setCurrentIndex(0);
    }
    window.openConnectionPage();
    save(&window, QStringLiteral("configuration.png"));
    return written;
}

} // namespace quillmere
