#pragma once

// The strip along the bottom of the main window: the button that leads from the configuration
// page into the application, the page images, up to two refresh buttons, the language selector
// and the help image whose right-click menu opens the stored help links. It shows, enables and
// fades its controls by the host's current page; the host binds what the clicks do.

#include <QFrame>
#include <QUrl>
#include <functional>

class QComboBox;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quillmere {

enum class HelpMode { helpSingle, helpMultiLanguage };

class BottomPanel : public QFrame {
    Q_OBJECT

public:
    explicit BottomPanel(QWidget* parent = nullptr);

    // Connects the panel to its host's pages (any but pages and config_page may be null), follows
    // its page changes, fills the help menu from the stored "help" and sets the language mode.
    void initialize(QStackedWidget* pages, QWidget* config_page, QWidget* settings_page,
                    QWidget* test_page, QWidget* user_id_page, QWidget* application_page,
                    HelpMode help_mode);
    // Makes `button` (refreshButtonA or refreshButtonB) a refresh button shown only while
    // `page` is the current page.
    void addRefresh(QToolButton* button, QWidget* page, const QString& hint);
    // Shows and enables the controls for the current page.
    void pageChanged();

    QPushButton* applicationButton() const { return applicationButton_; }
    QToolButton* configButton() const { return configButton_; }
    QToolButton* settingsButton() const { return settingsButton_; }
    QToolButton* testButton() const { return testButton_; }
    QToolButton* userIdButton() const { return userIdButton_; }
    QToolButton* applicationPageButton() const { return applicationPageButton_; }
    QToolButton* refreshButtonA() const { return refreshButtonA_; }
    QToolButton* refreshButtonB() const { return refreshButtonB_; }
    QComboBox* languageBox() const { return languageBox_; }
    QToolButton* helpButton() const { return helpButton_; }
    QMenu* helpMenu() const { return helpMenu_; }

    // How a help link is opened (QDesktopServices::openUrl unless a test replaces it).
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { opener_ = std::move(opener); }
    // The link a help entry opens: an http, https or file URL, or a local path; any other
    // scheme gives an invalid URL, which is not opened.
    static QUrl helpLink(const QString& stored);

private:
    void fillHelpMenu(const QString& language);
    void openHelp(const QString& link);
    void languageChanged();

    QStackedWidget* tc_ = nullptr;
    QWidget* configPage_ = nullptr;
    QWidget* settingsPage_ = nullptr;
    QWidget* testPage_ = nullptr;
    QWidget* userIdPage_ = nullptr;
    QWidget* applicationPage_ = nullptr;
    HelpMode help_ = HelpMode::helpSingle;

    QPushButton* applicationButton_;
    QToolButton* configButton_;
    QToolButton* settingsButton_;
    QToolButton* testButton_;
    QToolButton* userIdButton_;
    QToolButton* applicationPageButton_;
    QToolButton* refreshButtonA_;
    QToolButton* refreshButtonB_;
    QComboBox* languageBox_;
    QToolButton* helpButton_;
    QMenu* helpMenu_;
    std::function<bool(const QUrl&)> opener_;
};

} // namespace quillmere
