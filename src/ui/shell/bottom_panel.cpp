/*
 * Shows the bar of page images under a stack of pages, together with the language choice and the
 * help menu. initialize takes the pages and hides the images; from then on each page change of the
 * stack runs pageChanged, which works out visibility and enabling afresh from the current page.
 * The help menu is built from a JSON list in the settings store and rebuilt when the language
 * changes. A chosen entry passes through helpLink, which decides whether its text may be opened at
 * all.
 */
#include "ui/shell/bottom_panel.h"

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/settings/app_identity.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_text.h"

#include <QApplication>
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
#include <algorithm>

namespace quillmere {

namespace {

// An image of the panel with its short caption under it (`caption` empty: the image alone).
QToolButton* makeImage(QWidget* parent, const char* name, QStyle::StandardPixmap icon,
                       const QString& hint, const QString& caption = {}) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(parent->style()->standardIcon(icon));
    button->setIconSize(QSize(20, 20));
    if (caption.isEmpty()) {
        // An image without a caption gets a fixed size; one with a caption may grow with its
        // translated text from a minimum width.
        button->setFixedSize(33, 30);
    } else {
        button->setText(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        QFont small = button->font();
        // A 10-point font becomes 8.5 points, so the caption fits under the image.
        small.setPointSizeF(small.pointSizeF() * 0.85);
        button->setFont(small);
        button->setMinimumWidth(44);
    }
    button->setAutoRaise(true);
    // A flat image shows no focus: it stands raised while it has the focus.
    QObject::connect(qApp, &QApplication::focusChanged, button,
                     [button](QWidget* old, QWidget* now) {
                         // focusChanged is sent for the whole application, so changes that do not
                         // concern this button are skipped. Passing the button as context ends the
                         // connection when it is destroyed.
                         if (old == button || now == button) {
                             button->setAutoRaise(now != button);
                         }
                     });
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    // pageChanged dims a disabled image through this effect. Setting another effect, or null,
    // deletes it.
    button->setGraphicsEffect(new QGraphicsOpacityEffect(button));
    return button;
}

// The stored text of `name`, or its default; a store that cannot be read says so and gives "".
QString storedText(QWidget* parent, const std::string& name) {
    try {
        SettingsStore registry(settingsFolder(), true);
        return qtext(readStringOrDefault(registry, name));
    } catch (const Error& e) {
        Dialogs::current().error(parent, qtext("--> ERROR: " + e.message()));
        return {};
    }
}

// The text of member `name` of a help entry; "" when it is no string.
QString memberText(JsonValue entry, std::string_view name) {
    // A missing member and a member of another type give the same empty text; fillHelpMenu checks
    // for missing ones itself beforehand.
    const std::optional<JsonValue> member = entry.find(name);
    return member && member->isString() ? qtext(member->text()) : QString();
}

} // namespace

BottomPanel::BottomPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("bottom_panel"));
    // As high as the images with their captions under them.
    setFixedHeight(std::max(36, fontMetrics().height() + 36));
    setFrameShape(QFrame::StyledPanel);
    // openHelp opens links only through this callable, which by default hands them to the desktop.
    opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    applicationButton_ = new QPushButton(tr(">> Aplicacio >>"), this);
    applicationButton_->setObjectName(QStringLiteral("application_button"));
    applicationButton_->setMinimumWidth(289);
    configButton_ = makeImage(this, "connection_button", QStyle::SP_ComputerIcon, tr("Connection"),
                              tr("Connection"));
    settingsButton_ = makeImage(this, "settings_button", QStyle::SP_FileDialogDetailedView,
                                tr("Application settings"), tr("Settings"));
    testButton_ =
        makeImage(this, "test_button", QStyle::SP_DialogApplyButton, tr("Test"), tr("Test"));
    userIdButton_ = makeImage(this, "user_id_button", QStyle::SP_FileDialogInfoView, tr("User id"),
                              tr("User id"));
    applicationPageButton_ =
        makeImage(this, "application_page_button", QStyle::SP_FileDialogContentsView,
                  tr("Attendance report"), tr("Report"));
    // The hint stays empty until addRefresh gives the button its page and text.
    refreshButtonA_ =
        makeImage(this, "refresh_a", QStyle::SP_BrowserReload, QString(), tr("Refresh"));
    refreshButtonB_ =
        makeImage(this, "refresh_b", QStyle::SP_BrowserReload, QString(), tr("Refresh"));
    // The refresh images are shown or hidden but not dimmed, so they need no opacity effect.
    refreshButtonA_->setGraphicsEffect(nullptr);
    refreshButtonB_->setGraphicsEffect(nullptr);
    languageBox_ = new QComboBox(this);
    languageBox_->setObjectName(QStringLiteral("language"));
    languageBox_->addItems({QStringLiteral("CAT"), QStringLiteral("ENG"), QStringLiteral("ESP")});
    languageBox_->setToolTip(tr("Selected Language"));
    languageBox_->setAccessibleName(tr("Selected Language"));
    helpButton_ = makeImage(this, "help_button", QStyle::SP_DialogHelpButton,
                            tr("Press \"right mouse button\" to Display the Help List"));
    helpButton_->setGraphicsEffect(nullptr);
    helpButton_->setAccessibleName(tr("Help"));
    helpButton_->setContextMenuPolicy(Qt::CustomContextMenu);
    helpMenu_ = new QMenu(this);
    helpMenu_->setObjectName(QStringLiteral("help_menu"));
    connect(helpButton_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { helpMenu_->popup(helpButton_->mapToGlobal(at)); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    layout->addWidget(applicationButton_);
    for (QWidget* w : {configButton_, settingsButton_, testButton_, userIdButton_,
                       applicationPageButton_, refreshButtonA_, refreshButtonB_}) {
        // Hidden widgets take no room in the layout, so the images still visible move together.
        layout->addWidget(w);
    }
    layout->addStretch(1);
    layout->addWidget(languageBox_);
    layout->addWidget(helpButton_);
}

// Each page may be null. The settings, test, user id and report images then stay hidden, because
// pageChanged leaves them out.
void BottomPanel::initialize(QStackedWidget* pages, QWidget* config_page, QWidget* settings_page,
                             QWidget* test_page, QWidget* user_id_page, QWidget* application_page,
                             HelpMode help_mode) {
    tc_ = pages;
    configPage_ = config_page;
    settingsPage_ = settings_page;
    testPage_ = test_page;
    userIdPage_ = user_id_page;
    applicationPage_ = application_page;
    help_ = help_mode;
    if (tc_ != nullptr) {
        // The unique connection keeps a second initialize with the same stack from running
        // pageChanged twice for each change.
        connect(tc_, &QStackedWidget::currentChanged, this, &BottomPanel::pageChanged,
                Qt::UniqueConnection);
    }
    for (QWidget* w :
         {static_cast<QWidget*>(configButton_), static_cast<QWidget*>(settingsButton_),
          static_cast<QWidget*>(applicationPageButton_), static_cast<QWidget*>(testButton_),
          static_cast<QWidget*>(userIdButton_), static_cast<QWidget*>(refreshButtonA_),
          static_cast<QWidget*>(refreshButtonB_)}) {
        // All hidden at first; pageChanged brings back those that fit when the stack next changes
        // page.
        w->setVisible(false);
    }
    QString language;
    if (help_ == HelpMode::helpMultiLanguage) {
        languageBox_->setVisible(true);
        helpButton_->setVisible(true);
        // Disconnected while the stored language is selected below; otherwise that selection would
        // run languageChanged and write the value straight back.
        disconnect(languageBox_, nullptr, this, nullptr);
        const QString stored = storedText(this, "language");
        const int index = languageBox_->findText(stored);
        // findText gives -1 for an empty or unknown language, and English is selected instead.
        languageBox_->setCurrentIndex(index >= 0 ? index
                                                 : languageBox_->findText(QStringLiteral("ENG")));
        connect(languageBox_, &QComboBox::currentIndexChanged, this, &BottomPanel::languageChanged);
        language = languageBox_->currentText();
    } else {
        languageBox_->setVisible(false);
        languageBox_->setCurrentIndex(-1);
        helpButton_->setVisible(true);
    }
    // Has to come last: it may hide the help image and the languages that were shown just above.
    // Without the language choice the text is empty, and the members looked for are "name_" and
    // "url_".
    fillHelpMenu(language);
}

void BottomPanel::fillHelpMenu(const QString& language) {
    // Deletes the menu's old actions and with them their connections to openHelp.
    helpMenu_->clear();
    // A missing or malformed list hides the help image and the languages.
    JsonDocument document;
    try {
        document = JsonDocument::parse(storedText(this, "help").toStdString());
    } catch (const Error&) {
        document = JsonDocument();
    }
    if (document.type() != JsonType::Array) {
        // Nothing in fillHelpMenu shows them again; that takes another initialize.
        languageBox_->setVisible(false);
        helpButton_->setVisible(false);
        return;
    }
    const std::string nameMember = "name_" + language.toStdString();
    const std::string urlMember = "url_" + language.toStdString();
    for (JsonValue entry : document.root().elements()) {
        // An entry needs both members for the chosen language. With {"name_ENG": ..., "url_ENG":
        // ...} and CAT selected, "name_CAT" is not found and the entry is left out.
        if (!entry.find(nameMember) || !entry.find(urlMember)) {
            continue;
        }
        const QString link = memberText(entry, urlMember);
        QAction* item = helpMenu_->addAction(memberText(entry, nameMember));
        item->setData(link);
        // The link is captured by value, since the local text is gone by the time the entry is
        // chosen.
        connect(item, &QAction::triggered, this, [this, link] { openHelp(link); });
    }
}

// Turns a stored text into a URL that may be opened, or an empty one. "C:/docs/help.pdf" has the
// scheme "c" and is absolute on Windows, so it becomes a local file. "docs/help.html" has no
// scheme and is resolved against the current directory. "ftp:..." has a scheme outside the list
// and is no absolute path, so it is refused.
QUrl BottomPanel::helpLink(const QString& stored) {
    const QString text = stored.trimmed();
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == u"http" || scheme == u"https" || scheme == u"file")) {
        return url;
    }
    // A Windows drive letter reads as a one-letter scheme; any other scheme is refused.
    if (!text.isEmpty() && (scheme.isEmpty() || QFileInfo(text).isAbsolute())) {
        return QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath());
    }
    return {};
}

void BottomPanel::openHelp(const QString& link) {
    const QUrl url = helpLink(link);
    // A refused or empty link does nothing when chosen, without a message.
    if (url.isValid() && opener_) {
        opener_(url);
    }
}

// When the language cannot be stored, the error is shown and the menu still follows the selection.
void BottomPanel::languageChanged() {
    try {
        SettingsStore::setString(settingsFolder(), "language",
                                 languageBox_->currentText().toStdString());
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    fillHelpMenu(languageBox_->currentText());
}

void BottomPanel::addRefresh(QToolButton* button, QWidget* page, const QString& hint) {
    // Stored as a QObject* because pageChanged reads the property back as exactly that type; the
    // name and the type have to match in both places. The visibility changes only at the next page
    // change.
    button->setProperty("tag", QVariant::fromValue(static_cast<QObject*>(page)));
    button->setToolTip(hint);
    button->setAccessibleName(hint);
}

// Derives the whole bar from the current page, with no memory of the one before. On the connection
// page the application button stands alone but for the refresh images; elsewhere the page images
// appear, the one for the current page dimmed.
void BottomPanel::pageChanged() {
    if (tc_ == nullptr) {
        return;
    }
    const int current = tc_->currentIndex();
    auto is = [this, current](QWidget* page) {
        // indexOf gives -1 for a page outside the stack, and currentIndex is -1 for an empty
        // stack. The null check keeps a page that was not given from matching there.
        return page != nullptr && tc_->indexOf(page) == current;
    };
    const bool onConfig = is(configPage_);
    applicationButton_->setVisible(onConfig);

    auto show = [](QToolButton* image, bool visible, bool enabled) {
        image->setVisible(visible);
        image->setEnabled(enabled);
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(image->graphicsEffect())) {
            effect->setOpacity(enabled ? 1.0 : 0.4);
        }
    };
    // Enabled from the settings page only: on the test page, for example, it is visible but
    // dimmed.
    show(configButton_, !onConfig, is(settingsPage_));
    if (settingsPage_ != nullptr) {
        show(settingsButton_, !onConfig, !is(settingsPage_));
    }
    if (testPage_ != nullptr) {
        show(testButton_, !onConfig, !is(testPage_));
    }
    if (userIdPage_ != nullptr) {
        show(userIdButton_, !onConfig, !is(userIdPage_));
    }
    if (applicationPage_ != nullptr) {
        show(applicationPageButton_, !onConfig, !is(applicationPage_));
    }
    for (QToolButton* refresh : {refreshButtonA_, refreshButtonB_}) {
        auto* page = qobject_cast<QWidget*>(refresh->property("tag").value<QObject*>());
        // A refresh image without a page from addRefresh is left as it is, hidden since
        // initialize.
        if (page != nullptr) {
            refresh->setVisible(is(page));
        }
    }
}

} // namespace quillmere
