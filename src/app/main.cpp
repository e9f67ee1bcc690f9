// quillmere: the desktop application. The main window sets the identity first and builds the
// rest; the program ends when it closes. quillmere --help lists the options.

#include "app/start_options.h"
#include "core/base/secrets.h"
#include "quillmere_version.h"
#include "ui/shell/main_window.h"
#include "ui/shell/screenshots.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>

namespace {

// Prints what the command line asked for instead of a window, and gives the exit code.
int answer(const quillmere::app::StartOptions& options) {
    using Action = quillmere::app::StartOptions::Action;
    if (options.action == Action::BadUsage) {
        QTextStream(stderr) << options.message << "\nRun with --help for more information.\n";
        return 2;
    }
    QTextStream(stdout) << options.message;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    quillmere::disableCoreDumps(); // the password and the session never land in a core file
    using quillmere::app::StartOptions;
    // --help and --version answer before the Qt application exists, so they need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    if (const StartOptions early = quillmere::app::readStartOptions(arguments, false);
        early.action != StartOptions::Action::Run) {
        return answer(early);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    QApplication::setApplicationVersion(QString::fromLatin1(quillmere::kVersion));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(quillmere::app::kDesktopId));
    QApplication::setWindowIcon(
        quillmere::app::applicationIcon(QCoreApplication::applicationDirPath()));
    const StartOptions options = quillmere::app::readStartOptions(QApplication::arguments(), true);
    if (options.action != StartOptions::Action::Run) {
        return answer(options);
    }
    quillmere::app::applyConfigDir(options);
    const QString language = quillmere::app::chooseLanguage(options.language, QLocale::system());
    if (!quillmere::app::installTranslations(language)) {
        QTextStream(stderr) << "The " << language << " translation is missing; showing English.\n";
    }

    quillmere::MainWindow window;
    if (!window.startedUp()) {
        return 1;
    }
    window.show();
    if (!options.screenshot_folder.isEmpty()) {
        const QString& folder = options.screenshot_folder;
        // Pictured once the start-up login test has answered.
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [&window, folder, poll] {
            if (window.startUpPending()) {
                return;
            }
            poll->stop();
            for (const QString& file : quillmere::saveScreenshots(window, folder)) {
                QTextStream(stdout) << file << "\n";
            }
            window.close();
        });
        poll->start(300);
    }
    return QApplication::exec();
}
