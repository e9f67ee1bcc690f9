// Runs the settings frame and presence dialog tests inside one QApplication on the offscreen
// platform, in UTC, with the program's identity set and its English catalogue (the singular forms
// of counts) installed as the program does.

#include "app/start_options.h"
#include "core/settings/app_identity.h"

#include <QApplication>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    QApplication app(argc, argv);
    quillmere::setQuillmereIdentity();
    if (!quillmere::app::installTranslations(QStringLiteral("en"))) {
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
