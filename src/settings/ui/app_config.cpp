/*
 * Builds the page where the BioStar 2 connection is entered, tests it with a login and tells the
 * main window the outcome through signals. The owner calls Inicialitzar first, which fills the
 * fields from the settings and runs StartUpTest or leaves that to a later call, and Tancar at the
 * end. A test goes from connectionFields through a background login to showResult, which records
 * success in the Tag property of LBI_bs2_api_, where connectionTested reads it. The settings
 * registry is opened anew for each piece of work and not kept.
 */
#include "settings/ui/app_config.h"

#include "base/error.h"
#include "bs2api/bs2api_client.h"
#include "settings/app_identity.h"
#include "settings/registry.h"
#include "settings/value_map.h"
#include "widgets/background_call.h"
#include "widgets/dialogs.h"
#include "widgets/qt_text.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>
#include <initializer_list>

namespace quillmere {

namespace {

// The eye drawn on the show/hide button; crossed out while the password is shown.
QIcon eyeIcon(bool crossed) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(80, 80, 80), 1.4));
    painter.drawEllipse(QRectF(1.5, 4.5, 13, 7));
    // The brush is set after the outline is drawn, so only the pupil is filled. Both ellipses are
    // centred on (8, 8) of the 16 x 16 pixmap.
    painter.setBrush(QColor(80, 80, 80));
    painter.drawEllipse(QRectF(6, 6, 4, 4));
    if (crossed) {
        painter.drawLine(QPointF(2, 14), QPointF(14, 2));
    }
    return QIcon(pixmap);
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    return label;
}

// The connection header in the operator's language.
QString headerCaption(const std::string& header) {
    // Only the two known headers are translated; other text is shown as it came. The context is
    // spelled out because a free function has no tr() of the class.
    if (header == kHeaderReachable) {
        return QCoreApplication::translate("quillmere::TFAppConfig", "BIOSTAR2 API COMMUNICATION");
    }
    if (header == kHeaderUnavailable) {
        return QCoreApplication::translate("quillmere::TFAppConfig",
                                           "BIOSTAR2 API COMMUNICATION - UNAVAILABLE");
    }
    return qtext(header);
}

// The question shown when the server's certificate is not trusted.
QString trustQuestion(const ServerCertificate& certificate) {
    // The five values go in through one arg() call, which fills the places in a single pass. With
    // chained calls, a "%2" inside a certificate's subject would be taken for a place and
    // replaced.
    return QCoreApplication::translate(
               "quillmere::TFAppConfig",
               "The server presents a certificate that this computer does not trust.\n\n"
               "Subject: %1\nIssuer: %2\nValid: %3 - %4\nSHA-256 public key: %5\n\n"
               "Check these against the BioStar 2 server. Trust this server?")
        .arg(qtext(certificate.subject), qtext(certificate.issuer), qtext(certificate.not_before),
             qtext(certificate.not_after), qtext(certificate.public_key_pin));
}

} // namespace

// Builds the widgets with their default values and connects them; settings are not read until
// Inicialitzar. The Qt parents own the widgets, so the destructor has none to delete.
TFAppConfig::TFAppConfig(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FAppConfig"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    LB_components_ = new QScrollArea(this);
    LB_components_->setObjectName(QStringLiteral("LB_components"));
    LB_components_->setWidgetResizable(true);
    LB_components_->setFrameShape(QFrame::NoFrame);
    outer->addWidget(LB_components_);

    auto* list = new QWidget(LB_components_);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(8, 8, 8, 8);
    LB_components_->setWidget(list);

    LBI_bs2_api_ = new QFrame(list);
    LBI_bs2_api_->setObjectName(QStringLiteral("LBI_bs2_api"));
    LBI_bs2_api_->setMinimumHeight(121);
    // Tag holds the test state: 0 until a login has succeeded, then 1. showResult writes it and
    // connectionTested reads it.
    LBI_bs2_api_->setProperty("Tag", 0);
    listLayout->addWidget(LBI_bs2_api_);
    listLayout->addStretch();

    auto* grid = new QGridLayout(LBI_bs2_api_);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);

    // Before the first test the header has the plain wording but already the colour of an
    // unavailable connection; showResult sets both from the result.
    L_bs2_api_header_ = new QLabel(headerCaption(std::string(kHeaderReachable)), LBI_bs2_api_);
    L_bs2_api_header_->setObjectName(QStringLiteral("L_bs2_api_header"));
    QFont headerFont = L_bs2_api_header_->font();
    headerFont.setBold(true);
    L_bs2_api_header_->setFont(headerFont);
    QPalette headerPalette = L_bs2_api_header_->palette();
    headerPalette.setColor(QPalette::WindowText, QColor::fromRgba(kHeaderUnavailableArgb));
    L_bs2_api_header_->setPalette(headerPalette);
    L_bs2_api_error_ = new QLabel(LBI_bs2_api_);
    L_bs2_api_error_->setObjectName(QStringLiteral("L_bs2_api_error"));
    L_bs2_api_error_->setWordWrap(true);
    L_bs2_api_error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    L_bs2_api_error_->setPalette(headerPalette);
    L_bs2_api_error_->hide();
    auto* headerBox = new QVBoxLayout;
    headerBox->setSpacing(0);
    headerBox->addWidget(L_bs2_api_header_);
    headerBox->addWidget(L_bs2_api_error_);
    grid->addLayout(headerBox, 0, 0, 1, 6);

    grid->addWidget(caption(tr("Protocol"), LBI_bs2_api_), 1, 0);
    grid->addWidget(caption(tr("IP"), LBI_bs2_api_), 1, 1);
    grid->addWidget(caption(tr("Port"), LBI_bs2_api_), 1, 3);
    L_bs2_api_ta_port_ = caption(tr("T&A Port"), LBI_bs2_api_);
    L_bs2_api_ta_port_->setObjectName(QStringLiteral("L_bs2_api_ta_port"));
    grid->addWidget(L_bs2_api_ta_port_, 1, 5);

    auto* protocolFrame = new QFrame(LBI_bs2_api_);
    protocolFrame->setObjectName(QStringLiteral("R_bs2_api_protocol"));
    protocolFrame->setFrameShape(QFrame::Box);
    protocolFrame->setStyleSheet(QStringLiteral("#R_bs2_api_protocol { border: 1px solid grey; }"));
    auto* protocolRow = new QHBoxLayout(protocolFrame);
    protocolRow->setContentsMargins(6, 1, 6, 1);
    RB_http_ = new QRadioButton(QStringLiteral("HTTP"), protocolFrame);
    RB_http_->setObjectName(QStringLiteral("RB_http"));
    RB_https_ = new QRadioButton(QStringLiteral("HTTPS"), protocolFrame);
    RB_https_->setObjectName(QStringLiteral("RB_https"));
    RB_https_->setChecked(true);
    // The group keeps exactly one of the two checked, which lets connectionFields look at RB_http_
    // alone.
    auto* protocolGroup = new QButtonGroup(protocolFrame);
    protocolGroup->addButton(RB_http_);
    protocolGroup->addButton(RB_https_);
    protocolRow->addWidget(RB_http_);
    protocolRow->addWidget(RB_https_);
    grid->addWidget(protocolFrame, 2, 0);

    E_bs2_api_ip_ = new QLineEdit(QStringLiteral("127.0.0.1"), LBI_bs2_api_);
    E_bs2_api_ip_->setObjectName(QStringLiteral("E_bs2_api_ip"));
    grid->addWidget(E_bs2_api_ip_, 2, 1);
    RB_http_->setAccessibleName(tr("Protocol HTTP"));
    RB_https_->setAccessibleName(tr("Protocol HTTPS"));
    E_bs2_api_ip_->setAccessibleName(tr("Server address"));
    grid->addWidget(new QLabel(QStringLiteral(":"), LBI_bs2_api_), 2, 2);
    E_bs2_api_port_ = new QLineEdit(QStringLiteral("443"), LBI_bs2_api_);
    E_bs2_api_port_->setObjectName(QStringLiteral("E_bs2_api_port"));
    E_bs2_api_port_->setMaximumWidth(70);
    E_bs2_api_port_->setAccessibleName(tr("Server port"));
    grid->addWidget(E_bs2_api_port_, 2, 3);
    L_bs2_api_ta_port_separator_ = new QLabel(QStringLiteral("/"), LBI_bs2_api_);
    L_bs2_api_ta_port_separator_->setObjectName(QStringLiteral("L_bs2_api_ta_port_separator"));
    grid->addWidget(L_bs2_api_ta_port_separator_, 2, 4);
    E_bs2_api_ta_port_ = new QLineEdit(QStringLiteral("3002"), LBI_bs2_api_);
    E_bs2_api_ta_port_->setObjectName(QStringLiteral("E_bs2_api_ta_port"));
    E_bs2_api_ta_port_->setMaximumWidth(70);
    E_bs2_api_ta_port_->setAccessibleName(tr("T&A port"));
    grid->addWidget(E_bs2_api_ta_port_, 2, 5);

    grid->addWidget(caption(tr("User Id.:"), LBI_bs2_api_), 3, 0);
    grid->addWidget(caption(tr("Password:"), LBI_bs2_api_), 3, 1);
    E_bs2_userid_ = new QLineEdit(LBI_bs2_api_);
    E_bs2_userid_->setObjectName(QStringLiteral("E_bs2_userid"));
    E_bs2_userid_->setPlaceholderText(tr("<Admin. 'Login Id'>"));
    E_bs2_userid_->setAccessibleName(tr("User Id."));
    grid->addWidget(E_bs2_userid_, 4, 0);
    E_bs2_password_ = new QLineEdit(LBI_bs2_api_);
    E_bs2_password_->setObjectName(QStringLiteral("E_bs2_password"));
    E_bs2_password_->setEchoMode(QLineEdit::Password);
    E_bs2_password_->setPlaceholderText(tr("<Admin. - 'Password'>"));
    // The eye is an action inside the field, not a button of its own, so it is disabled together
    // with the field during a test.
    Btn_bs2_password_ = E_bs2_password_->addAction(eyeIcon(false), QLineEdit::TrailingPosition);
    Btn_bs2_password_->setObjectName(QStringLiteral("Btn_bs2_password"));
    E_bs2_password_->setAccessibleName(tr("Password"));
    Btn_bs2_password_->setToolTip(tr("Show the password"));
    grid->addWidget(E_bs2_password_, 4, 1, 1, 5);

    btn_try_api_login_ = new QPushButton(tr("Try Biostar2 local API Login "), LBI_bs2_api_);
    btn_try_api_login_->setObjectName(QStringLiteral("btn_try_api_login"));
    btn_try_api_login_->setAccessibleName(tr("Try the login"));
    btn_back_ = new QPushButton(tr("&Back"), LBI_bs2_api_);
    btn_back_->setObjectName(QStringLiteral("btn_back"));
    btn_back_->setToolTip(tr("Back to the report with the stored connection (Esc)"));
    btn_back_->hide();
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(btn_try_api_login_);
    buttons->addWidget(btn_back_);
    buttons->addStretch(1);
    grid->addLayout(buttons, 5, 0, 1, 6);
    grid->setColumnStretch(1, 1);

    // The T&A port is hidden but still in use: showFields fills it and connectionFields hands it
    // on with the visible fields.
    L_bs2_api_ta_port_->hide();
    L_bs2_api_ta_port_separator_->hide();
    E_bs2_api_ta_port_->hide();

    connect(btn_try_api_login_, &QPushButton::clicked, this, &TFAppConfig::btn_try_api_loginClick);
    connect(btn_back_, &QPushButton::clicked, this, &TFAppConfig::btn_backClick);
    // Return in the password field starts the same test as the button.
    connect(E_bs2_password_, &QLineEdit::returnPressed, this, &TFAppConfig::E_bs2_password_return);
    connect(Btn_bs2_password_, &QAction::triggered, this, &TFAppConfig::Btn_password_showClick);
}

TFAppConfig::~TFAppConfig() = default;

// Returns true only when the login test ran here and succeeded. False covers three cases: the
// settings could not be used (mustEnd_ is set and programMustEnd sent), the test was put off with
// test_later, or the test failed. cform and the button may be null; the steps for them are then
// left out.
bool TFAppConfig::Inicialitzar(QWidget* cform, bool activar_control_acces,
                               QAbstractButton* _btn_acces_aplicacio, int def_width, int def_height,
                               bool test_later) {
    const TAppIdentity& identity = AppIdentity();
    if (cform != nullptr) {
        cform->setWindowTitle(qtext(identity.Title + " (" + identity.Version + ")"));
    }
    Btn_AccesAplicacio_ = _btn_acces_aplicacio;
    if (Btn_AccesAplicacio_ != nullptr) {
        Btn_AccesAplicacio_->setText(qtext(identity.ConfigCaption));
    }
    // Made before the settings are read, because a test without gAPI_ returns at once and does
    // nothing.
    gAPI_ = std::make_unique<TDM_BS2API>();

    try {
        TAPIRegistry registry(settingsFolder(), true);
        if (cform != nullptr) {
            // No stored place (a first start): the window opens in the middle of the screen.
            const bool placed =
                registry.ReadValue("Left").has_value() && registry.ReadValue("Top").has_value();
            applyGeometry(cform, readWindowGeometry(registry, def_width, def_height), placed);
        }
        showFields(loadConnectionFields(registry));
    } catch (const std::exception&) {
        // Set before the dialog and the signal, so a slot that looks at it finds it already true.
        mustEnd_ = true;
        Dialogs::current().error(
            cform, qtext("\"" + identity.Title + "\" must be executed as Administrator !"));
        emit programMustEnd();
        return false;
    }

    // The caller has to run StartUpTest itself later. Until then the panel stays hidden and the
    // button disabled; showResult brings them back when the login succeeds.
    if (test_later) {
        // Nothing leads past the connection until the test has answered.
        emit bottomPanelVisibilityChanged(false);
        if (Btn_AccesAplicacio_ != nullptr) {
            Btn_AccesAplicacio_->setEnabled(false);
        }
        return false;
    }
    return StartUpTest(activar_control_acces);
}

// Runs one test with the fields as filled from the settings and returns whether the connection is
// proven. On failure it opens the connection page, provided activar_control_acces allows it.
bool TFAppConfig::StartUpTest(bool activar_control_acces) {
    btn_try_api_loginClick();
    // The stored password is never shown back; the report run reads it from the store.
    E_bs2_password_->clear();

    // The click handler has shown its result by the time it returns, so Tag can be read at once.
    const bool tested = connectionTested();
    if (!tested) {
        VisualitzarSettings(activar_control_acces, false);
    }
    return tested;
}

// Sizes and places the window from the stored geometry, kept on the desktop, or centres it when no
// place is stored. The desktop is the area of all screens together, so a window left on a second
// screen can return there.
void TFAppConfig::applyGeometry(QWidget* cform, const WindowGeometry& geometry, bool stored) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen != nullptr ? screen->virtualGeometry() : QRect();
    WindowRect placed =
        keepOnDesktop(geometry.rect, {desktop.x(), desktop.y(), desktop.width(), desktop.height()});
    // Centred in the part of the primary screen that panels leave free: 800 x 600 in a free 1920 x
    // 1040 at (0, 0) goes to left 560, top 220. For a window larger than that, max with 0 puts its
    // corner at the free area's corner instead of outside it.
    if (!stored && screen != nullptr) {
        const QRect free = screen->availableGeometry();
        placed.left = free.x() + std::max(0, (free.width() - placed.width) / 2);
        placed.top = free.y() + std::max(0, (free.height() - placed.height) / 2);
    }
    // Size and place come before the state, so a maximised window has a normal geometry to go back
    // to.
    cform->resize(placed.width, placed.height);
    cform->move(placed.left, placed.top);
    // A window closed while minimised opens normal: a minimised start would hide it.
    cform->setWindowState(geometry.state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TFAppConfig::showFields(const ConnectionFields& fields) {
    // An exclusive group ignores unchecking its checked button, so setting RB_http_ alone could
    // not switch to HTTPS. Going from HTTP to HTTPS, the first call has no effect and the second
    // checks RB_https_, which unchecks RB_http_.
    RB_http_->setChecked(!fields.https);
    RB_https_->setChecked(fields.https);
    E_bs2_api_ip_->setText(qtext(fields.ip));
    E_bs2_api_port_->setText(qtext(fields.port));
    E_bs2_api_ta_port_->setText(qtext(fields.ta_port));
    // An empty user id or password leaves the field as it is, unlike the address and the ports,
    // which are overwritten even with empty text.
    if (!fields.user_id.empty()) {
        E_bs2_userid_->setText(qtext(fields.user_id));
    }
    if (!fields.password.empty()) {
        E_bs2_password_->setText(qtext(fields.password));
    }
}

ConnectionFields TFAppConfig::connectionFields() const {
    ConnectionFields fields;
    fields.https = !RB_http_->isChecked();
    fields.ip = E_bs2_api_ip_->text().toStdString();
    fields.port = E_bs2_api_port_->text().toStdString();
    fields.ta_port = E_bs2_api_ta_port_->text().toStdString();
    fields.user_id = E_bs2_userid_->text().toStdString();
    fields.password = E_bs2_password_->text().toStdString();
    return fields;
}

// Tests the connection in the fields and shows the result; the start-up test, the button and
// Return in the password field all come through here. Exceptions become a failed result, so
// callers get none from the test and read the outcome from connectionTested.
void TFAppConfig::btn_try_api_loginClick() {
    // Events are still handled while the login runs, so a second call can arrive before the first
    // has finished; testing_ turns it away.
    if (!gAPI_ || testing_) {
        return;
    }
    // The fields are copied on the user-interface thread, since the worker must not touch widgets.
    const ConnectionFields fields = connectionFields();
    setTesting(true);
    LoginTestResult result;
    try {
        CertificateSettings certificates;
        {
            // The inner block ends this registry before the worker opens its own; only the
            // certificate settings are carried over.
            TAPIRegistry registry(settingsFolder(), true);
            certificates = certificateSettingsFromSettings(registry);
        }
        // The login runs off the user-interface thread; the window paints meanwhile.
        TDM_BS2API* api = gAPI_.get();
        // The lambda holds fields and certificates by reference: they must outlive the run, and a
        // key pinned after the first run is seen by the second without a new lambda. The
        // quillmere:: prefix picks the free function, which the method of the same name would
        // otherwise hide.
        const auto test = [api, &fields, &certificates] {
            TAPIRegistry registry(settingsFolder(), true);
            return quillmere::btn_try_api_loginClick(registry, *api, fields, certificates);
        };
        result = inBackground(test);
        // Asked once per test: a second refusal (another key than the one shown) stays red.
        if (!result.ok && result.untrusted_certificate && fields.https &&
            Dialogs::current().question(this, tr("Untrusted server certificate"),
                                        trustQuestion(*result.untrusted_certificate),
                                        DefaultAnswer::No)) {
            // The key the operator has just accepted is pinned for the second run, so a server
            // that now presents another key is refused.
            certificates.pinned_key = result.untrusted_certificate->public_key_pin;
            result = inBackground(test);
        }
    } catch (const std::exception& e) {
        // Starts from an empty result, so nothing from a first run that did finish is left beside
        // the error.
        result = LoginTestResult{};
        result.header = std::string(kHeaderUnavailable);
        result.error = e.what();
    }
    // Reached after a failure too, since the handler above does not rethrow. Otherwise the fields
    // would stay disabled and the busy cursor would remain.
    setTesting(false);
    showResult(result);
}

// Calls must come in pairs, true then false: Qt keeps override cursors on a stack, and each
// restore takes one off. testing_ is also what stops a second test from starting.
void TFAppConfig::setTesting(bool testing) {
    testing_ = testing;
    btn_try_api_login_->setText(testing ? tr("Testing the login ...")
                                        : tr("Try Biostar2 local API Login "));
    for (QWidget* w : std::initializer_list<QWidget*>{btn_try_api_login_, btn_back_, RB_http_,
                                                      RB_https_, E_bs2_api_ip_, E_bs2_api_port_,
                                                      E_bs2_userid_, E_bs2_password_}) {
        w->setEnabled(!testing);
    }
    if (testing) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// Puts a result on the page and passes it on: header text and colour, error text, Tag, the signal
// for the bottom panel and the access button.
void TFAppConfig::showResult(const LoginTestResult& result) {
    L_bs2_api_header_->setText(headerCaption(result.header));
    QPalette palette = L_bs2_api_header_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(result.header_argb));
    L_bs2_api_header_->setPalette(palette);
    L_bs2_api_error_->setText(result.ok ? QString() : qtext(result.error));
    // A failure without a text hides the label too, so no empty line appears under the header.
    L_bs2_api_error_->setVisible(!result.ok && !result.error.empty());
    // Tag is set before the signal and the button, because connectionTested reads it for the
    // button and a slot may ask as well.
    LBI_bs2_api_->setProperty("Tag", result.ok ? 1 : 0);
    emit bottomPanelVisibilityChanged(result.ok);
    if (Btn_AccesAplicacio_ != nullptr) {
        Btn_AccesAplicacio_->setEnabled(connectionTested());
    }
}

bool TFAppConfig::connectionTested() const {
    return LBI_bs2_api_->property("Tag").toInt() == 1;
}

void TFAppConfig::E_bs2_password_return() {
    btn_try_api_loginClick();
}

void TFAppConfig::Btn_password_showClick() {
    // Taken before the mode changes, so it also tells the new state: a masked password becomes
    // visible, and the crossed eye and "Hide the password" go with that.
    const bool masked = E_bs2_password_->echoMode() == QLineEdit::Password;
    E_bs2_password_->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
    Btn_bs2_password_->setIcon(eyeIcon(masked));
    Btn_bs2_password_->setToolTip(masked ? tr("Hide the password") : tr("Show the password"));
}

// Opens the connection page, with the way back offered only if a stored connection exists. When
// activar_control_acces is false it does nothing, so the panel stays as showResult left it.
void TFAppConfig::VisualitzarSettings(bool activar_control_acces, bool /*show_components*/) {
    if (activar_control_acces) {
        emit bottomPanelVisibilityChanged(false);
        LBI_bs2_api_->show();
        btn_back_->setVisible(storedConnection());
    }
}

// Needs both the address and the password: a store with just one of them gives no connection to
// return to.
bool TFAppConfig::storedConnection() const {
    try {
        TAPIRegistry registry(settingsFolder(), true);
        return !readStringOrDefault(registry, "bs2-api-url").empty() &&
               !readStringOrDefault(registry, "bs2-password").empty();
    } catch (const Error&) {
        return false; // a store that cannot be read holds no connection to go back to
    }
}

// Leaves the connection page without a test and drops what was typed in favour of the stored
// fields.
void TFAppConfig::btn_backClick() {
    // Asked again, because the store may have changed since the button was shown; without a
    // connection the button goes and the page stays.
    if (!storedConnection()) {
        btn_back_->hide();
        return;
    }
    try {
        TAPIRegistry registry(settingsFolder(), true);
        showFields(loadConnectionFields(registry));
    } catch (const std::exception& e) {
        Dialogs::current().error(this, qtext(std::string("--> ERROR: ") + e.what()));
    }
    // showFields may have put the stored password into the field, so it is cleared after it, as in
    // StartUpTest.
    E_bs2_password_->clear();
    btn_back_->hide();
    // The panel is brought back before backRequested, so a slot that opens the report finds it
    // already visible. Both signals are sent even when the stored fields could not be read and the
    // error was shown.
    emit bottomPanelVisibilityChanged(true);
    emit backRequested();
}

void TFAppConfig::keyPressEvent(QKeyEvent* event) {
    // Escape works just when the button would: it must not be hidden on this page, and setTesting
    // disables it during a login. In other cases the key goes on to the base class.
    if (event->key() == Qt::Key_Escape && btn_back_->isVisibleTo(this) && btn_back_->isEnabled()) {
        btn_backClick();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Stores place, size and state for applyGeometry. pos() includes the window's frame and size()
// does not, which matches move() and resize() when they are applied again.
void TFAppConfig::GravarMidaFinestra(QWidget* cform) {
    WindowGeometry geometry;
    const Qt::WindowStates states = cform->windowState();
    // Maximised is asked first: a window minimised from the maximised state can carry both flags
    // and is then stored as 2, so it opens maximised again. applyGeometry opens 0 and 1 alike as
    // normal.
    geometry.state = states.testFlag(Qt::WindowMaximized)   ? 2
                     : states.testFlag(Qt::WindowMinimized) ? 1
                                                            : 0;
    // A maximised or minimised window keeps the place it comes back to.
    const QRect frame =
        geometry.state == 0 ? QRect(cform->pos(), cform->size()) : cform->normalGeometry();
    // A frame pushed past the desktop's top or left edge (its title bar out of reach) is stored
    // at that edge, so it comes back where it can be moved.
    const QRect desktop = QGuiApplication::primaryScreen() != nullptr
                              ? QGuiApplication::primaryScreen()->virtualGeometry()
                              : QRect(frame.topLeft(), QSize(1, 1));
    // With the desktop at (0, 0), a frame at (-30, -12) is stored at (0, 0) with its size
    // unchanged; the right and bottom edges are not limited here. Without a screen, the desktop
    // starts at the frame's own corner and the place stays as it is.
    geometry.rect = {std::max(frame.x(), desktop.x()), std::max(frame.y(), desktop.y()),
                     frame.width(), frame.height()};
    TAPIRegistry registry(settingsFolder(), true);
    quillmere::GravarMidaFinestra(registry, geometry);
}

// Ends the use of the page: stores the window geometry if asked and releases gAPI_. After that a
// test request returns at once, because gAPI_ is null.
void TFAppConfig::Tancar(QWidget* cform, bool _gravar_mida_finestra) {
    try {
        if (_gravar_mida_finestra && cform != nullptr) {
            GravarMidaFinestra(cform);
        }
        gAPI_.reset();
    } catch (const std::exception& e) {
        // Released on this path too, so a geometry that cannot be stored does not keep the API
        // object alive. The caller gets an Error with the same text, whatever standard exception
        // was raised.
        gAPI_.reset();
        throw Error(e.what());
    }
}

} // namespace quillmere
