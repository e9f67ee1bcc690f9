#include "app/start_options.h"

#include "settings/app_identity.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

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
        if (argument.size() > 2 && argument.startsWith(QLatin1Char('-')) &&
            !argument.startsWith(QStringLiteral("--"))) {
            return true;
        }
    }
    return false;
}

QString identityLine() {
    SetQuillmereIdentity();
    const TAppIdentity& id = AppIdentity();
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
    parser.addOptions({help, version, config_dir, screenshot});
    const bool parsed = parser.parse(arguments);

    StartOptions options;
    if (parser.isSet(help)) {
        // The usage line names the program, not the path it was started by.
        QString text = parser.helpText();
        text.replace(0, text.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: quillmere [options]"));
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
    QString fault;
    if (!parsed) {
        fault = parser.errorText();
    } else if (!parser.positionalArguments().isEmpty()) {
        fault = QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    } else if (parser.isSet(config_dir) && parser.value(config_dir).isEmpty()) {
        fault = QStringLiteral("--config-dir needs a folder.");
    } else if (parser.isSet(screenshot) && parser.value(screenshot).isEmpty()) {
        fault = QStringLiteral("--screenshot needs a folder.");
    }
    if (!fault.isEmpty()) {
        if (final_read || !mayHoldQtOptions(arguments)) {
            options.action = StartOptions::Action::BadUsage;
            options.message = fault;
        }
        return options;
    }
    if (parser.isSet(config_dir)) {
        options.config_dir = QFileInfo(parser.value(config_dir)).absoluteFilePath();
    }
    options.screenshot_folder = parser.value(screenshot);
    return options;
}

void applyConfigDir(const StartOptions& options) {
    if (!options.config_dir.isEmpty()) {
        qputenv("QUILLMERE_CONFIG_DIR", QFile::encodeName(options.config_dir));
    }
}

QString dataDir(const QString& program_dir) {
    return QDir::cleanPath(program_dir + QStringLiteral("/../share"));
}

QIcon applicationIcon(const QString& program_dir) {
    const QString name = QString::fromLatin1(kDesktopId);
    const QString hicolor = dataDir(program_dir) + QStringLiteral("/icons/hicolor/");
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString file = hicolor + QStringLiteral("%1x%1/apps/").arg(size) + name +
                             QStringLiteral(".png");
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
