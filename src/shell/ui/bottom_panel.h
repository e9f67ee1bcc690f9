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

enum class TFHelp { helpSingle, helpMultiLanguage };

class TFAppBottomPanel : public QFrame {
    Q_OBJECT

public:
    explicit TFAppBottomPanel(QWidget* parent = nullptr);

    // Connects the panel to its host's pages (any but _tc and _ti_config may be null), follows
    // its page changes, fills the help menu from the stored "help" and sets the language mode.
    void Inicialitzar(QStackedWidget* _tc, QWidget* _ti_config, QWidget* _ti_settings,
                      QWidget* _ti_test, QWidget* _ti_user_id_change, QWidget* _ti_aplicacio,
                      TFHelp _help);
    // Makes `_btnRefresh` (btnRefresh_A or btnRefresh_B) a refresh button shown only while
    // `_visibleOnTabItem` is the current page.
    void AddRefresh(QToolButton* _btnRefresh, QWidget* _visibleOnTabItem, const QString& _hint);
    // Shows and enables the controls for the current page.
    void TabChange();

    QPushButton* Btn_AccesAplicacio() const { return btnAcces_; }
    QToolButton* imgConfig() const { return imgConfig_; }
    QToolButton* imgSettings() const { return imgSettings_; }
    QToolButton* imgTest() const { return imgTest_; }
    QToolButton* imgUserIdChange() const { return imgUserIdChange_; }
    QToolButton* imgAplicacio() const { return imgAplicacio_; }
    QToolButton* btnRefresh_A() const { return btnRefreshA_; }
    QToolButton* btnRefresh_B() const { return btnRefreshB_; }
    QComboBox* CB_Language() const { return cbLanguage_; }
    QToolButton* imgHelp() const { return imgHelp_; }
    QMenu* PUpMnu_help() const { return helpMenu_; }

    // How a help link is opened (QDesktopServices::openUrl unless a test replaces it).
    void setUrlOpener(std::function<bool(const QUrl&)> opener) { opener_ = std::move(opener); }
    // The link a help entry opens: an http, https or file URL, or a local path; any other
    // scheme gives an invalid URL, which is not opened.
    static QUrl helpLink(const QString& stored);

private:
    void fillHelpMenu(const QString& language);
    void MenuItemHelpClick(const QString& link);
    void LanguageChange();

    QStackedWidget* tc_ = nullptr;
    QWidget* tiConfig_ = nullptr;
    QWidget* tiSettings_ = nullptr;
    QWidget* tiTest_ = nullptr;
    QWidget* tiUserIdChange_ = nullptr;
    QWidget* tiAplicacio_ = nullptr;
    TFHelp help_ = TFHelp::helpSingle;

    QPushButton* btnAcces_;
    QToolButton* imgConfig_;
    QToolButton* imgSettings_;
    QToolButton* imgTest_;
    QToolButton* imgUserIdChange_;
    QToolButton* imgAplicacio_;
    QToolButton* btnRefreshA_;
    QToolButton* btnRefreshB_;
    QComboBox* cbLanguage_;
    QToolButton* imgHelp_;
    QMenu* helpMenu_;
    std::function<bool(const QUrl&)> opener_;
};

} // namespace quillmere
