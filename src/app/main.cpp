// quillmere: the desktop application. The main window sets the identity first and builds the
// rest; the program ends when it closes.

#include "shell/ui/main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmere"));
    quillmere::TFMain window;
    if (!window.startedUp()) {
        return 1;
    }
    window.show();
    return QApplication::exec();
}
