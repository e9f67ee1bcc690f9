#pragma once

// The desktop application's command line and the files it finds next to the installed program.
//
//   quillmere [--config-dir DIR] [--lang ca|es|en] [--screenshot FOLDER]
//   quillmere --help | --version

#include <QIcon>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace quillmere::app {

// The desktop entry's id; also the icon's name in the icon theme.
inline constexpr char kDesktopId[] = "io.github.quillmere.Quillmere";

// What the command line asks for.
struct StartOptions {
    enum class Action { Run, Help, Version, BadUsage };
    Action action = Action::Run;
    QString message;           // the help text, the version line, or what is wrong
    QString config_dir;        // --config-dir, made absolute; empty when not given
    QString language;          // --lang: "ca", "es" or "en"; empty when not given
    QString screenshot_folder; // --screenshot; empty when not given
};

// Reads `arguments` (the program's name first). With `final_read` false the Qt application does
// not exist yet, so options Qt itself takes (-platform, -style...) may still be among them: a
// mistake is then reported only when no such option could explain it, and is otherwise left to
// the final reading, after the Qt application removed its own options. The help text names the
// program of QCoreApplication when one exists.
StartOptions readStartOptions(const QStringList& arguments, bool final_read);

// Makes `--config-dir` take effect: the settings store is then opened in that folder, as when
// QUILLMERE_CONFIG_DIR names it.
void applyConfigDir(const StartOptions& options);

// The language the windows speak: `option` (--lang) when given, else the first of the system's
// UI languages that has a catalogue ("ca", "es"), else "en".
QString chooseLanguage(const QString& option, const QLocale& system);

// Installs the program's catalogue of `language` and Qt's own (qtbase_ca, qtbase_es, for the
// standard buttons and dialogs, when the system has it) into the running application. "en" needs
// none. False when the program's catalogue cannot be loaded.
bool installTranslations(const QString& language);

// The installed data folder of the program in `program_dir`: program_dir/../share (the layout of
// both the build folder and the installed tree).
QString dataDir(const QString& program_dir);

// The window icon: the PNG sizes and the SVG of the icon under dataDir(program_dir)/icons/hicolor,
// else the icon theme's icon of that name (null when neither has one).
QIcon applicationIcon(const QString& program_dir);

} // namespace quillmere::app
