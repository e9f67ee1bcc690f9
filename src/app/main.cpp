// quillmere: the desktop application. The main window sets the identity first and builds the
// rest; the program ends when it closes.
//
// quillmere --screenshot FOLDER saves a picture of each page into FOLDER and ends.

#include "shell/ui/main_window.h"
#include "shell/ui/screenshots.h"

#include <QApplication>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    const QStringList arguments = QApplication::arguments();
    const qsizetype option = arguments.indexOf(QStringLiteral("--screenshot"));
    if (option >= 0 && option + 1 >= arguments.size()) {
        QTextStream(stderr) << "--screenshot needs a folder\n";
        return 2;
    }

    quillmere::TFMain window;
    if (!window.startedUp()) {
        return 1;
    }
    window.show();
    if (option >= 0) {
        const QString& folder = arguments.at(option + 1);
        QTimer::singleShot(300, &window, [&window, folder] {
            for (const QString& file : quillmere::saveScreenshots(window, folder)) {
                QTextStream(stdout) << file << "\n";
            }
            window.close();
        });
    }
    return QApplication::exec();
}
