// The desktop application's command line, read in-process and as the built program answers it,
// and the window icon found beside the program.

#include "../cli/program_run.h"
#include "app/start_options.h"
#include "core/settings/registry.h"
#include "quillmere_version.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>

namespace quillmere::app {
namespace {

using Action = StartOptions::Action;
using testing::runProgram;

// The version as both programs print it; the caption shows the same "V." form.
const char* const kVersionLine = "Quillmere - Biostar2 V." QUILLMERE_VERSION "\n";

// Neither a display nor a platform that could stand in for one: --help and --version need none.
const std::map<std::string, std::string> kNoDisplay = {
    {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

// The program's name, then `arguments`.
QStringList commandLine(std::initializer_list<const char*> arguments) {
    // The list has the shape of argv, so even the case with no arguments hands the reader one
    // element, and {"--version"} becomes {"quillmere", "--version"}.
    QStringList list{QStringLiteral("quillmere")};
    for (const char* argument : arguments) {
        list << QString::fromUtf8(argument);
    }
    return list;
}

// Each row is one call of readStartOptions. The same mistake can end in two ways: "--bogus" alone
// is BadUsage even on the first read, but next to "-platform" it gives Run while final_read is
// false and BadUsage once it is true.
TEST(StartOptions, ReadsTheCommandLine) {
    struct Case {
        const char* why;
        QStringList arguments;
        // False is the read before Qt has taken its own options out of the list, true the read
        // after it.
        bool final_read;
        Action action;
        std::string message; // empty: not compared
    };
    const Case cases[] = {
        {"no option opens the window", commandLine({}), true, Action::Run, ""},
        {"the version", commandLine({"--version"}), false, Action::Version, kVersionLine},
        {"the short version", commandLine({"-v"}), false, Action::Version, kVersionLine},
        {"help wins over a mistake", commandLine({"--bogus", "--help"}), false, Action::Help, ""},
        {"an unknown option", commandLine({"--bogus"}), false, Action::BadUsage,
         "Unknown option 'bogus'."},
        {"a Qt option may explain the mistake before Qt has read its own",
         commandLine({"-platform", "offscreen", "--bogus"}), false, Action::Run, ""},
        {"after Qt read its own options the mistake is one",
         commandLine({"-platform", "offscreen", "--bogus"}), true, Action::BadUsage,
         "Unknown options: platform, bogus."},
        {"a folder is missing", commandLine({"--config-dir"}), false, Action::BadUsage,
         "Missing value after '--config-dir'."},
        {"an empty folder", commandLine({"--config-dir", ""}), false, Action::BadUsage,
         "--config-dir needs a folder."},
        {"an argument the program does not take", commandLine({"report.pdf"}), true,
         Action::BadUsage, "Unexpected argument 'report.pdf'."},
        {"a language with a catalogue", commandLine({"--lang", "ca"}), true, Action::Run, ""},
        {"English", commandLine({"--lang", "en"}), true, Action::Run, ""},
        {"a language without one", commandLine({"--lang", "fr"}), true, Action::BadUsage,
         "--lang takes ca, es or en, not 'fr'."},
    };
    for (const Case& c : cases) {
        const StartOptions options = readStartOptions(c.arguments, c.final_read);
        EXPECT_EQ(options.action, c.action) << c.why;
        // The Run and Help rows leave the message empty and are judged by their action alone.
        if (!c.message.empty()) {
            EXPECT_EQ(options.message.toStdString(), c.message) << c.why;
        }
    }
}

// Two steps are checked: readStartOptions passes on the option's value, or an empty string when
// there is none, and chooseLanguage settles the rest. An option beats the system, so "en" on ca_ES
// stays "en"; without one, fr_FR has no translation and falls back to "en".
TEST(StartOptions, TheLanguageIsTheOptionsElseTheSystemsWhenTranslated) {
    EXPECT_EQ(readStartOptions(commandLine({"--lang", "es"}), true).language, QStringLiteral("es"));
    EXPECT_TRUE(readStartOptions(commandLine({}), true).language.isEmpty());
    const struct {
        const char* option;
        const char* system;
        const char* chosen;
    } cases[] = {
        {"", "ca_ES", "ca"}, {"", "es_AR", "es"},   {"", "en_GB", "en"},
        {"", "fr_FR", "en"}, {"en", "ca_ES", "en"}, {"es", "ca_ES", "es"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            chooseLanguage(QString::fromLatin1(c.option), QLocale(QString::fromLatin1(c.system))),
            QString::fromLatin1(c.chosen))
            << c.option << " on " << c.system;
    }
}

TEST(StartOptions, ConfigDirIsMadeAbsoluteAndMovesTheSettingsStore) {
    // The environment belongs to the whole process, so the value found here is put back at the end
    // for the tests that run later.
    const QByteArray previous = qgetenv("QUILLMERE_CONFIG_DIR");
    const StartOptions options = readStartOptions(
        commandLine({"--config-dir", "site/config", "--screenshot", "pics"}), true);
    // Stopping here on a failed read leaves the environment untouched, since applyConfigDir has
    // not run yet.
    ASSERT_EQ(options.action, Action::Run);
    // The relative folder is resolved against the current directory, while the screenshot folder
    // below stays as typed.
    const std::string absolute = QDir::currentPath().toStdString() + "/site/config";
    EXPECT_EQ(options.config_dir.toStdString(), absolute);
    EXPECT_EQ(options.screenshot_folder.toStdString(), "pics");
    // This must come before settingsFilePath is asked, because it is what makes the store's path
    // follow the option.
    applyConfigDir(options);
    EXPECT_EQ(settingsFilePath().string(), absolute + "/settings.db");
    // A null array means the variable was not set at all, which differs from set but empty, so it
    // is removed again instead of being stored as an empty value.
    if (previous.isNull()) {
        qunsetenv("QUILLMERE_CONFIG_DIR");
    } else {
        qputenv("QUILLMERE_CONFIG_DIR", previous);
    }
}

// Icons and pixmaps need a running QGuiApplication, which the tests of this suite share.
class WindowIcon : public ::testing::Test {
protected:
    // Qt allows one application object at a time, so it is made once for the suite and not once
    // per test.
    static void SetUpTestSuite() { app_ = std::make_unique<QGuiApplication>(argc_, argv_); }
    static void TearDownTestSuite() { app_.reset(); }
    // QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // are static members and not locals of the setup.
    static inline int argc_ = 1;
    // A writable array, since the entries of argv are plain char pointers and a string literal
    // cannot be one.
    static inline char name_[] = "test_app";
    static inline char* argv_[] = {name_, nullptr};
    static inline std::unique_ptr<QGuiApplication> app_;
};

TEST_F(WindowIcon, IsTheIconBesideTheProgram) {
    QTemporaryDir root;
    // One call of arg fills both places of %1, so size 16 gives share/icons/hicolor/16x16/apps.
    const QString apps = root.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps"));
    for (const int size : {16, 48}) {
        ASSERT_TRUE(QDir().mkpath(apps.arg(size)));
        QImage image(size, size, QImage::Format_ARGB32);
        // A new QImage has undefined pixels until it is filled.
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(apps.arg(size) + QLatin1Char('/') + QLatin1String(kDesktopId) +
                               QStringLiteral(".png")));
    }
    // The folder itself is not created; its path is enough to find "share" next to it.
    const QString bin = root.filePath(QStringLiteral("bin"));
    const QIcon icon = applicationIcon(bin);
    EXPECT_EQ(icon.availableSizes(), QList<QSize>({QSize(16, 16), QSize(48, 48)}));
    EXPECT_EQ(dataDir(bin), root.filePath(QStringLiteral("share")));
}

TEST_F(WindowIcon, TheBuildFolderHoldsEverySizeWhereTheProgramLooks) {
    const QIcon icon = applicationIcon(QStringLiteral(QUILLMERE_BINARY_DIR "/bin"));
    EXPECT_EQ(icon.availableSizes().size(), 8);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(256, 256)));
    EXPECT_EQ(icon.pixmap(32, 32).size(), QSize(32, 32));
}

// With these variables a QGuiApplication could not start, so the answers have to be given before
// one is created.
TEST(Program, HelpAndVersionNeedNoDisplay) {
    const auto version = runProgram(QUILLMERE_APP_PATH, {"--version"}, kNoDisplay);
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, kVersionLine);
    EXPECT_EQ(version.err, "");

    const auto help = runProgram(QUILLMERE_APP_PATH, {"--help"}, kNoDisplay);
    EXPECT_EQ(help.code, 0);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test of the prefix.
    EXPECT_EQ(help.out.rfind(
                  "Usage: quillmere [options]\nQuillmere - Biostar2 V." QUILLMERE_VERSION ": ", 0),
              0u)
        << help.out;
    for (const char* option : {"-h, --help", "-v, --version", "--config-dir <DIR>",
                               "QUILLMERE_CONFIG_DIR", "--screenshot <FOLDER>"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
    }

    // A usage mistake exits with 2 and writes to the error stream alone, so standard output stays
    // empty.
    const auto bad = runProgram(QUILLMERE_APP_PATH, {"--bogus"}, kNoDisplay);
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "Unknown option 'bogus'.\nRun with --help for more information.\n");
}

// The option and the environment name different folders, and the option must win: "fresh/config"
// is created with its missing parent, and "other" does not even come into being.
TEST(Program, ConfigDirHoldsTheSettingsOfTheRun) {
    QTemporaryDir root;
    const std::string folder = root.path().toStdString();
    const auto run =
        runProgram(QUILLMERE_APP_PATH,
                   {"--config-dir", folder + "/fresh/config", "--screenshot", folder + "/pictures"},
                   {{"QT_QPA_PLATFORM", "offscreen"}, {"QUILLMERE_CONFIG_DIR", folder + "/other"}});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(folder + "/fresh/config/settings.db"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/other"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/pictures/first_start.png")) << run.out;
}

} // namespace
} // namespace quillmere::app
