/*
 * Turns the command line into StartOptions and then applies it: the settings folder, the language
 * with its translators, and the window icon. readStartOptions neither prints nor exits; it hands
 * back an action and a message, and main prints them. main calls it twice, before and after the
 * QApplication exists, and goes on only while the action is Run. One list of catalogued languages
 * serves the check of --lang, the choice of a language and the installing of translators.
 * applyConfigDir works through the process environment, so main runs it before it builds the
 * window.
 */
#include "app/start_options.h"

#include "core/settings/app_identity.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace quillmere::app {

namespace {

// Qt's own options are single-dash words (-platform, -style=fusion, -reverse); ours are --words
// and the one-letter -h and -v.
bool mayHoldQtOptions(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QStringLiteral("--")) {
            break;
        }
        // The length test leaves out -h, -v and a lone "-": "-platform" counts, "-h" and "--lang"
        // do not.
        if (argument.size() > 2 && argument.startsWith(QLatin1Char('-')) &&
            !argument.startsWith(QStringLiteral("--"))) {
            return true;
        }
    }
    return false;
}

// The languages with a catalogue besides English, the source language.
const QStringList& translatedLanguages() {
    // Each code here also names a catalogue, ":/i18n/quillmere_<code>.qm", which
    // installTranslations loads.
    static const QStringList languages = {QStringLiteral("ca"), QStringLiteral("es")};
    return languages;
}

QString identityLine() {
    // Set here because the command line is read before the main window, which otherwise sets the
    // identity, exists.
    setQuillmereIdentity();
    const ApplicationIdentity& id = appIdentity();
    return QString::fromStdString(id.Title + " " + id.Version);
}

} // namespace

StartOptions readStartOptions(const QStringList& arguments, bool final_read) {
    QCommandLineParser parser;
    // -platform reads as one word, as Qt's own options are written.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        identityLine() +
        QStringLiteral(": who is present in each zone of a site guarded by a BioStar 2 server."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help and end."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and end."));
    const QCommandLineOption config_dir(
        QStringLiteral("config-dir"),
        QStringLiteral("Keep the settings in DIR instead of the user's own settings folder "
                       "(as QUILLMERE_CONFIG_DIR=DIR does)."),
        QStringLiteral("DIR"));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of each page into FOLDER, then end."),
        QStringLiteral("FOLDER"));
    const QCommandLineOption lang(
        QStringLiteral("lang"),
        QStringLiteral("Show the windows in LANG: ca (Catalan), es (Spanish) or en (English); "
                       "without it, in the system's language when it is one of these, else in "
                       "English."),
        QStringLiteral("LANG"));
    parser.addOptions({help, version, config_dir, lang, screenshot});
    // parse() only reports failure, where process() would print and end the program itself.
    // Options it did recognise stay set, so --help beside a mistyped option still gives the help.
    const bool parsed = parser.parse(arguments);

    StartOptions options;
    if (parser.isSet(help)) {
        // The usage line names the program, not the path it was started by.
        QString text = parser.helpText();
        text.replace(0, text.indexOf(QLatin1Char('\n')),
                     QStringLiteral("Usage: quillmere [options]"));
        text += QStringLiteral("\nThe settings are shared with quillmere-cli.\n"
                               "Exit codes: 0 closed normally, 1 could not start, 2 bad usage.\n");
        options.action = StartOptions::Action::Help;
        options.message = text;
        return options;
    }
    if (parser.isSet(version)) {
        options.action = StartOptions::Action::Version;
        options.message = identityLine() + QLatin1Char('\n');
        return options;
    }
    // Only the first fault found is reported.
    QString fault;
    if (!parsed) {
        fault = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        fault =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    } else if (parser.isSet(config_dir) && parser.value(config_dir).isEmpty()) {
        // "--config-dir=" arrives here. Left alone, its empty value would read as "not given"
        // further on.
        fault = QStringLiteral("--config-dir needs a folder.");
    } else if (parser.isSet(lang) && !translatedLanguages().contains(parser.value(lang)) &&
               parser.value(lang) != QStringLiteral("en")) {
        fault = QStringLiteral("--lang takes ca, es or en, not '%1'.").arg(parser.value(lang));
    } else if (parser.isSet(screenshot) && parser.value(screenshot).isEmpty()) {
        fault = QStringLiteral("--screenshot needs a folder.");
    }
    if (!fault.isEmpty()) {
        // In the early reading "-platform offscreen" is a fault to this parser, yet Qt will take
        // it. The action then stays Run, so main goes on to create the QApplication and read
        // again.
        if (final_read || !mayHoldQtOptions(arguments)) {
            options.action = StartOptions::Action::BadUsage;
            options.message = fault;
        }
        return options;
    }
    if (parser.isSet(config_dir)) {
        // Resolved against the working directory now, so a later change of directory does not move
        // the settings.
        options.config_dir = QFileInfo(parser.value(config_dir)).absoluteFilePath();
    }
    // An option that was not given has an empty value, which is how StartOptions marks it as
    // absent.
    options.language = parser.value(lang);
    options.screenshot_folder = parser.value(screenshot);
    return options;
}

QString chooseLanguage(const QString& option, const QLocale& system) {
    if (!option.isEmpty()) {
        return option;
    }
    // uiLanguages() lists the preferred first ("ca-ES", "ca", "en-US"...); English among them
    // before a catalogued one keeps English.
    for (const QString& tag : system.uiLanguages()) {
        // Only the part before the first "-" counts: with "fr-FR", "es-ES", "en-US" the French tag
        // is passed over and "es" is chosen.
        QString language = tag.section(QLatin1Char('-'), 0, 0).toLower();
        if (language == QStringLiteral("en") || translatedLanguages().contains(language)) {
            return language;
        }
    }
    return QStringLiteral("en");
}

bool installTranslations(const QString& language) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!translatedLanguages().contains(language)) {
        // English needs its catalogue only for the singular forms of counts ("1 person").
        auto* english = new QTranslator(app);
        if (english->load(QStringLiteral(":/i18n/quillmere_en.qm"))) {
            QCoreApplication::installTranslator(english);
        } else {
            delete english;
        }
        return true;
    }
    // A system without Qt's catalogue is no failure: the standard buttons just stay untranslated.
    auto* qt = new QTranslator(app);
    if (qt->load(QStringLiteral("qtbase_") + language,
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt);
    } else {
        delete qt;
    }
    // The program's own catalogue is built into it.
    auto* own = new QTranslator(app);
    if (!own->load(QStringLiteral(":/i18n/quillmere_") + language + QStringLiteral(".qm"))) {
        delete own;
        return false;
    }
    // Installed after Qt's because Qt searches the newest translator first, so the program's own
    // texts win.
    QCoreApplication::installTranslator(own);
    return true;
}

void applyConfigDir(const StartOptions& options) {
    if (!options.config_dir.isEmpty()) {
        // Replaces a value inherited from the shell; without the option that value stays in force.
        qputenv("QUILLMERE_CONFIG_DIR", QFile::encodeName(options.config_dir));
    }
}

QString dataDir(const QString& program_dir) {
    // A change to the text of the path only: "/opt/q/bin" gives "/opt/q/share", whether or not the
    // folder exists.
    return QDir::cleanPath(program_dir + QStringLiteral("/../share"));
}

QIcon applicationIcon(const QString& program_dir) {
    const QString name = QString::fromLatin1(kDesktopId);
    const QString hicolor = dataDir(program_dir) + QStringLiteral("/icons/hicolor/");
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString file =
            hicolor + QStringLiteral("%1x%1/apps/").arg(size) + name + QStringLiteral(".png");
        // Only files that exist are added, so isNull() below still tells that none was found. Size
        // 48 looks in "48x48/apps/".
        if (QFileInfo(file).isFile()) {
            icon.addFile(file, QSize(size, size));
        }
    }
    if (icon.isNull()) {
        icon = QIcon::fromTheme(name);
    }
    return icon;
}

} // namespace quillmere::app
