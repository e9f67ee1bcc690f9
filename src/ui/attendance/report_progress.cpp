#include "ui/attendance/report_progress.h"

#include "core/base/error.h"
#include "ui/widgets/background_call.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProgressDialog>
#include <exception>
#include <memory>

namespace quillmere {

QString progressText(const ReportProgress& progress) {
    QString text =
        QCoreApplication::translate("quillmere::ReportProgress", "Reading device %1 of %2")
            .arg(progress.device)
            .arg(progress.devices);
    if (!progress.device_name.empty()) {
        text += QStringLiteral(": ") + QString::fromStdString(progress.device_name);
    }
    return text +
           QCoreApplication::translate("quillmere::ReportProgress", "\n%1 events read so far")
               .arg(progress.events_read);
}

ReportRunAnswer runReportWithProgress(QWidget* parent, ReportRunRequest request) {
    QProgressDialog dialog(
        QCoreApplication::translate("quillmere::ReportProgress", "Logging in ..."),
        QCoreApplication::translate("quillmere::ReportProgress", "Cancel"), 0, 0, parent);
    dialog.setObjectName(QStringLiteral("report_progress"));
    dialog.setWindowTitle(QCoreApplication::translate("quillmere::ReportProgress", "Report"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(300);
    dialog.setMinimumWidth(320);
    dialog.setValue(0);

    std::stop_source stop;
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&stop, &dialog] {
        stop.request_stop();
        dialog.setLabelText(
            QCoreApplication::translate("quillmere::ReportProgress", "Stopping ..."));
    });

    QPointer<QProgressDialog> shown(&dialog);
    request.stop = stop.get_token();
    request.on_progress = [shown](const ReportProgress& progress) {
        const QString label = progressText(progress);
        const int device = progress.device;
        const int devices = progress.devices;
        // Called on the worker thread: the dialog is changed on its own thread.
        QMetaObject::invokeMethod(
            shown.data(),
            [shown, label, device, devices] {
                if (shown && !shown->wasCanceled()) {
                    shown->setMaximum(devices);
                    shown->setValue(device - 1);
                    shown->setLabelText(label);
                }
            },
            Qt::QueuedConnection);
    };

    ReportRunAnswer answer;
    bool stopped = false; // the run failed because it was asked to stop
    // The window's own controls are disabled by the caller; the dialog is window-modal.
    try {
        answer.result = inBackground([&request] { return runReport(request); });
    } catch (const std::exception& e) {
        answer.error = e.what();
        answer.result = {};
        stopped = kindOf(e, ErrorKind::internal) == ErrorKind::cancelled;
    }
    // The operator cancelled: nothing of the run is shown, even when its last request had
    // already been answered; a cancelled run is no failure.
    if (stopped || stop.stop_requested() || dialog.wasCanceled()) {
        answer.result = {};
        answer.result.outcome = ReportOutcome::Cancelled;
        answer.error.reset();
    }
    return answer;
}

} // namespace quillmere
