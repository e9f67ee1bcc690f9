/*
 * Builds the bottom strip's controls once, then drives them from the host's page stack:
 * Inicialitzar stores the page pointers and hooks the stack's page change, and TabChange compares
 * the current page with them to show, enable and fade the images. The help menu takes a separate
 * path, from the stored "help" JSON through fillHelpMenu to menu items whose links pass helpLink
 * before the opener gets them. Inicialitzar has to run before the pages or the help list have any
 * effect, and AddRefresh is needed before a refresh button can appear. Settings are opened afresh
 * for each read or write, and failures there are shown in a dialog.
 */
#include "shell/ui/bottom_panel.h"

#include "base/error.h"
#include "base/json.h"
#include "settings/app_identity.h"
#include "settings/registry.h"
#include "settings/value_map.h"
#include "widgets/dialogs.h"
#include "widgets/qt_text.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>

namespace quillmere {

namespace {

// The opacity effect attached here is what TabChange later fades, and the button owns it. A
// control that should stay at full strength has its effect taken off again after this call. The
// hint doubles as the accessible name, because an image button has no text of its own.
QToolButton* makeImage(QWidget* parent, const char* name, QStyle::StandardPixmap icon,
                       const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(parent->style()->standardIcon(icon));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(33, 30);
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setGraphicsEffect(new QGraphicsOpacityEffect(button));
    return button;
}

// The stored text of `name`, or its default; a store that cannot be read says so and gives "".
QString storedText(QWidget* parent, const std::string& name) {
    try {
        TAPIRegistry registry(settingsFolder(), true);
        return qtext(readStringOrDefault(registry, name));
    } catch (const Error& e) {
        Dialogs::current().error(parent, qtext("--> ERROR: " + e.message()));
        return {};
    }
}

// The text of member `name` of a help entry; "" when it is no string.
QString memberText(JsonValue entry, std::string_view name) {
    const std::optional<JsonValue> member = entry.find(name);
    return member && member->isString() ? qtext(member->text()) : QString();
}

} // namespace

TFAppBottomPanel::TFAppBottomPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("FAppBottomPanel"));
    setFixedHeight(36);
    setFrameShape(QFrame::StyledPanel);
    // The default opener; setUrlOpener can replace it, and MenuItemHelpClick does nothing when it
    // is empty.
    opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    btnAcces_ = new QPushButton(tr(">> Aplicacio >>"), this);
    btnAcces_->setObjectName(QStringLiteral("Btn_AccesAplicacio"));
    btnAcces_->setMinimumWidth(289);
    imgConfig_ = makeImage(this, "imgConfig", QStyle::SP_ComputerIcon, tr("Connection"));
    imgSettings_ = makeImage(this, "imgSettings", QStyle::SP_FileDialogDetailedView,
                             tr("Application settings"));
    imgTest_ = makeImage(this, "imgTest", QStyle::SP_DialogApplyButton, tr("Test"));
    imgUserIdChange_ =
        makeImage(this, "imgUserIdChange", QStyle::SP_FileDialogInfoView, tr("User id"));
    imgAplicacio_ =
        makeImage(this, "imgAplicacio", QStyle::SP_FileDialogContentsView, tr("Attendance report"));
    btnRefreshA_ = makeImage(this, "btnRefresh_A", QStyle::SP_BrowserReload, QString());
    btnRefreshB_ = makeImage(this, "btnRefresh_B", QStyle::SP_BrowserReload, QString());
    // Passing null deletes the effect makeImage attached. The refresh buttons are shown or hidden,
    // never faded.
    btnRefreshA_->setGraphicsEffect(nullptr);
    btnRefreshB_->setGraphicsEffect(nullptr);
    cbLanguage_ = new QComboBox(this);
    cbLanguage_->setObjectName(QStringLiteral("CB_Language"));
    cbLanguage_->addItems({QStringLiteral("CAT"), QStringLiteral("ENG"), QStringLiteral("ESP")});
    cbLanguage_->setToolTip(tr("Selected Language"));
    cbLanguage_->setAccessibleName(tr("Selected Language"));
    imgHelp_ = makeImage(this, "imgHelp", QStyle::SP_DialogHelpButton,
                         tr("Press \"right mouse button\" to Display the Help List"));
    imgHelp_->setGraphicsEffect(nullptr);
    imgHelp_->setAccessibleName(tr("Help"));
    imgHelp_->setContextMenuPolicy(Qt::CustomContextMenu);
    helpMenu_ = new QMenu(this);
    helpMenu_->setObjectName(QStringLiteral("PUpMnu_help"));
    // The signal gives the point in the image's own coordinates, while popup wants screen
    // coordinates.
    connect(imgHelp_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { helpMenu_->popup(imgHelp_->mapToGlobal(at)); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    layout->addWidget(btnAcces_);
    for (QWidget* w : {imgConfig_, imgSettings_, imgTest_, imgUserIdChange_, imgAplicacio_,
                       btnRefreshA_, btnRefreshB_}) {
        layout->addWidget(w);
    }
    layout->addStretch(1);
    layout->addWidget(cbLanguage_);
    layout->addWidget(imgHelp_);
}

// May be called again: the page connection is unique and the language connection is dropped before
// it is made anew, so no handler runs twice for one change. It does not call TabChange, so the
// controls follow the pages from the next page change on.
void TFAppBottomPanel::Inicialitzar(QStackedWidget* _tc, QWidget* _ti_config, QWidget* _ti_settings,
                                    QWidget* _ti_test, QWidget* _ti_user_id_change,
                                    QWidget* _ti_aplicacio, TFHelp _help) {
    tc_ = _tc;
    tiConfig_ = _ti_config;
    tiSettings_ = _ti_settings;
    tiTest_ = _ti_test;
    tiUserIdChange_ = _ti_user_id_change;
    tiAplicacio_ = _ti_aplicacio;
    help_ = _help;
    if (tc_ != nullptr) {
        connect(tc_, &QStackedWidget::currentChanged, this, &TFAppBottomPanel::TabChange,
                Qt::UniqueConnection);
    }
    // The images start hidden, whichever page is current. TabChange brings back those that have a
    // page; an image or refresh button without one stays hidden from here on.
    for (QWidget* w : {static_cast<QWidget*>(imgConfig_), static_cast<QWidget*>(imgSettings_),
                       static_cast<QWidget*>(imgAplicacio_), static_cast<QWidget*>(imgTest_),
                       static_cast<QWidget*>(imgUserIdChange_), static_cast<QWidget*>(btnRefreshA_),
                       static_cast<QWidget*>(btnRefreshB_)}) {
        w->setVisible(false);
    }
    QString language;
    if (help_ == TFHelp::helpMultiLanguage) {
        cbLanguage_->setVisible(true);
        imgHelp_->setVisible(true);
        // Cut before the stored language is selected and connected again after it, so that
        // restoring the choice does not run LanguageChange and write the value straight back.
        disconnect(cbLanguage_, nullptr, this, nullptr);
        const QString stored = storedText(this, "language");
        const int index = cbLanguage_->findText(stored);
        // findText gives -1 for a text that is not in the list, such as an empty or unknown stored
        // language; the selector then shows ENG.
        cbLanguage_->setCurrentIndex(index >= 0 ? index
                                                : cbLanguage_->findText(QStringLiteral("ENG")));
        connect(cbLanguage_, &QComboBox::currentIndexChanged, this,
                &TFAppBottomPanel::LanguageChange);
        language = cbLanguage_->currentText();
    } else {
        cbLanguage_->setVisible(false);
        // With no language selected, the empty string goes on to fillHelpMenu.
        cbLanguage_->setCurrentIndex(-1);
        imgHelp_->setVisible(true);
    }
    fillHelpMenu(language);
}

void TFAppBottomPanel::fillHelpMenu(const QString& language) {
    helpMenu_->clear();
    // A missing or malformed list hides the help image and the languages.
    JsonDocument document;
    try {
        document = JsonDocument::parse(storedText(this, "help").toStdString());
    } catch (const Error&) {
        document = JsonDocument();
    }
    if (document.type() != JsonType::Array) {
        cbLanguage_->setVisible(false);
        imgHelp_->setVisible(false);
        return;
    }
    // The language picks the members to read: "ENG" gives "name_ENG" and "url_ENG", and the empty
    // language of the single mode gives "name_" and "url_". An entry lacking either member is
    // skipped below, so a menu may be shorter than the stored list.
    const std::string nameMember = "name_" + language.toStdString();
    const std::string urlMember = "url_" + language.toStdString();
    for (JsonValue entry : document.root().elements()) {
        if (!entry.find(nameMember) || !entry.find(urlMember)) {
            continue;
        }
        const QString link = memberText(entry, urlMember);
        QAction* item = helpMenu_->addAction(memberText(entry, nameMember));
        item->setData(link);
        // The link is captured by value, so the item does not depend on the JSON document, which
        // is gone when this method returns.
        connect(item, &QAction::triggered, this, [this, link] { MenuItemHelpClick(link); });
    }
}

QUrl TFAppBottomPanel::helpLink(const QString& stored) {
    const QString text = stored.trimmed();
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"file")) {
        return url;
    }
    // A Windows drive letter reads as a one-letter scheme; any other scheme is refused.
    if (!text.isEmpty() && (scheme.isEmpty() || QFileInfo(text).isAbsolute())) {
        // A text without a scheme, such as "docs/help.pdf", is a path relative to the working
        // directory and becomes an absolute file URL. "C:/help.pdf" has the scheme "c" but is an
        // absolute path on Windows, so it passes too. "mailto:desk" has a scheme and is no
        // absolute path, so it ends in the empty URL.
        return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
    }
    return {};
}

void TFAppBottomPanel::MenuItemHelpClick(const QString& link) {
    const QUrl url = helpLink(link);
    if (url.isValid() && opener_) {
        opener_(url);
    }
}

// The menu is rebuilt even when the language could not be stored, so the help list matches the
// selector for as long as the window is open.
void TFAppBottomPanel::LanguageChange() {
    try {
        TAPIRegistry::SetString(settingsFolder(), "language",
                                cbLanguage_->currentText().toStdString());
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    fillHelpMenu(cbLanguage_->currentText());
}

void TFAppBottomPanel::AddRefresh(QToolButton* _btnRefresh, QWidget* _visibleOnTabItem,
                                  const QString& _hint) {
    // The page is kept as a bare QObject pointer in a dynamic property, which TabChange reads
    // back. The page must therefore outlive its use here. Visibility does not change until the
    // next TabChange.
    _btnRefresh->setProperty("tag", QVariant::fromValue(static_cast<QObject*>(_visibleOnTabItem)));
    _btnRefresh->setToolTip(_hint);
    _btnRefresh->setAccessibleName(_hint);
}

void TFAppBottomPanel::TabChange() {
    if (tc_ == nullptr) {
        return;
    }
    // Pages are compared by their index in the stack. A null page never matches, and a page
    // outside the stack has index -1, which differs from the current index of a stack that holds
    // pages.
    const int current = tc_->currentIndex();
    auto is = [this, current](QWidget* page) {
        return page != nullptr && tc_->indexOf(page) == current;
    };
    const bool onConfig = is(tiConfig_);
    btnAcces_->setVisible(onConfig);

    auto show = [](QToolButton* image, bool visible, bool enabled) {
        image->setVisible(visible);
        image->setEnabled(enabled);
        // The cast gives null for a button without an opacity effect, which then keeps its full
        // strength.
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(image->graphicsEffect())) {
            effect->setOpacity(enabled ? 1.0 : 0.4);
        }
    };
    // The connection image can be clicked on the settings page alone; on other pages beyond the
    // configuration it shows faded. The images below work the other way round: each is disabled
    // while its own page is current.
    show(imgConfig_, !onConfig, is(tiSettings_));
    if (tiSettings_ != nullptr) {
        show(imgSettings_, !onConfig, !is(tiSettings_));
    }
    if (tiTest_ != nullptr) {
        show(imgTest_, !onConfig, !is(tiTest_));
    }
    if (tiUserIdChange_ != nullptr) {
        show(imgUserIdChange_, !onConfig, !is(tiUserIdChange_));
    }
    if (tiAplicacio_ != nullptr) {
        show(imgAplicacio_, !onConfig, !is(tiAplicacio_));
    }
    // A button that AddRefresh never saw has no page in its tag, so its hidden state from
    // Inicialitzar is left alone.
    for (QToolButton* refresh : {btnRefreshA_, btnRefreshB_}) {
        auto* page = qobject_cast<QWidget*>(refresh->property("tag").value<QObject*>());
        if (page != nullptr) {
            refresh->setVisible(is(page));
        }
    }
}

} // namespace quillmere
