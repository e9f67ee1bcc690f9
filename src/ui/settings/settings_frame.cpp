/*
 * Builds the connection block and carries it through the login test. initialize has to come first:
 * it creates the client that testLogin needs, restores the window and fills the fields from the
 * store; startUpTest then follows at once or is left to the caller. A test that runs ends in
 * showResult, which writes the outcome to the block's "Tag" property; connectionTested reads it
 * there, and a signal and the application button carry it to the rest of the window. The settings
 * store is opened anew for each use and let go at the end of its scope, so the login thread and
 * the window share no store object.
 */
#include "ui/settings/settings_frame.h"

#include "core/base/error.h"
#include "core/biostar/biostar_client.h"
#include "core/settings/app_identity.h"
#include "core/settings/registry.h"
#include "core/settings/value_map.h"
#include "frontend/running_board.h"
#include "ui/settings/board_dialog.h"
#include "ui/widgets/background_call.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_text.h"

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
    painter.setBrush(QColor(80, 80, 80));
    // Centred like the outline: 1.5 + 13/2 = 8 across and 4.5 + 7/2 = 8 down, and here 6 + 4/2 = 8
    // both ways, the middle of the 16-pixel square.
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
    // A free function has no tr(), so the class's translation context is named by hand. The two
    // known headers are matched exactly; other text passes through, such as the first-start prompt
    // of startUpTest, which arrives already translated.
    if (header == kHeaderReachable) {
        return QCoreApplication::translate("quillmere::SettingsFrame",
                                           "BIOSTAR2 API COMMUNICATION");
    }
    if (header == kHeaderUnavailable) {
        return QCoreApplication::translate("quillmere::SettingsFrame",
                                           "BIOSTAR2 API COMMUNICATION - UNAVAILABLE");
    }
    return qtext(header);
}

// The question shown when the server's certificate is not trusted.
QString trustQuestion(const ServerCertificate& certificate) {
    // One arg() call with all five values fills the markers in a single pass, so a "%1" inside a
    // certificate's own text stays as it is; chained calls would substitute into it.
    return QCoreApplication::translate(
               "quillmere::SettingsFrame",
               "The server presents a certificate that this computer does not trust.\n\n"
               "Subject: %1\nIssuer: %2\nValid: %3 - %4\nSHA-256 public key: %5\n\n"
               "Check these against the BioStar 2 server. Trust this server?")
        .arg(qtext(certificate.subject), qtext(certificate.issuer), qtext(certificate.not_before),
             qtext(certificate.not_after), qtext(certificate.public_key_pin));
}

} // namespace

// Lays the block out on a grid of six columns: the header across all of them, captions in rows 1
// and 3 with their fields in rows 2 and 4, the buttons in row 5. The protocol, address and ports
// set here stand until showFields replaces them.
SettingsFrame::SettingsFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settings_frame"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    components_ = new QScrollArea(this);
    components_->setObjectName(QStringLiteral("components"));
    components_->setWidgetResizable(true);
    components_->setFrameShape(QFrame::NoFrame);
    outer->addWidget(components_);

    auto* list = new QWidget(components_);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(8, 8, 8, 8);
    components_->setWidget(list);

    connectionBlock_ = new QFrame(list);
    connectionBlock_->setObjectName(QStringLiteral("connection_block"));
    connectionBlock_->setMinimumHeight(121);
    // 0 means untested: connectionTested stays false until showResult writes 1.
    connectionBlock_->setProperty("Tag", 0);
    listLayout->addWidget(connectionBlock_);
    listLayout->addStretch();

    auto* grid = new QGridLayout(connectionBlock_);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);

    // Until the first result arrives the header has the plain caption in the colour of an
    // unavailable connection; showResult then sets text and colour together.
    connectionHeader_ = new QLabel(headerCaption(std::string(kHeaderReachable)), connectionBlock_);
    connectionHeader_->setObjectName(QStringLiteral("connection_header"));
    QFont headerFont = connectionHeader_->font();
    headerFont.setBold(true);
    connectionHeader_->setFont(headerFont);
    QPalette headerPalette = connectionHeader_->palette();
    headerPalette.setColor(QPalette::WindowText, QColor::fromRgba(kHeaderUnavailableArgb));
    connectionHeader_->setPalette(headerPalette);
    errorLabel_ = new QLabel(connectionBlock_);
    errorLabel_->setObjectName(QStringLiteral("connection_error"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLabel_->setPalette(headerPalette);
    errorLabel_->hide();
    auto* headerBox = new QVBoxLayout;
    headerBox->setSpacing(0);
    headerBox->addWidget(connectionHeader_);
    headerBox->addWidget(errorLabel_);
    grid->addLayout(headerBox, 0, 0, 1, 6);

    grid->addWidget(caption(tr("Protocol"), connectionBlock_), 1, 0);
    grid->addWidget(caption(tr("IP"), connectionBlock_), 1, 1);
    grid->addWidget(caption(tr("Port"), connectionBlock_), 1, 3);
    taPortLabel_ = caption(tr("T&A Port"), connectionBlock_);
    taPortLabel_->setObjectName(QStringLiteral("ta_port_label"));
    grid->addWidget(taPortLabel_, 1, 5);

    auto* protocolFrame = new QFrame(connectionBlock_);
    protocolFrame->setObjectName(QStringLiteral("protocol"));
    protocolFrame->setFrameShape(QFrame::Box);
    protocolFrame->setStyleSheet(QStringLiteral("#protocol { border: 1px solid grey; }"));
    auto* protocolRow = new QHBoxLayout(protocolFrame);
    protocolRow->setContentsMargins(6, 1, 6, 1);
    httpButton_ = new QRadioButton(QStringLiteral("HTTP"), protocolFrame);
    httpButton_->setObjectName(QStringLiteral("http"));
    httpsButton_ = new QRadioButton(QStringLiteral("HTTPS"), protocolFrame);
    httpsButton_->setObjectName(QStringLiteral("https"));
    httpsButton_->setChecked(true);
    // The group makes the two buttons exclusive. connectionFields counts on that: it reads the
    // HTTP button alone and takes the other case as HTTPS.
    auto* protocolGroup = new QButtonGroup(protocolFrame);
    protocolGroup->addButton(httpButton_);
    protocolGroup->addButton(httpsButton_);
    protocolRow->addWidget(httpButton_);
    protocolRow->addWidget(httpsButton_);
    grid->addWidget(protocolFrame, 2, 0);

    addressEdit_ = new QLineEdit(QStringLiteral("127.0.0.1"), connectionBlock_);
    addressEdit_->setObjectName(QStringLiteral("address"));
    grid->addWidget(addressEdit_, 2, 1);
    httpButton_->setAccessibleName(tr("Protocol HTTP"));
    httpsButton_->setAccessibleName(tr("Protocol HTTPS"));
    addressEdit_->setAccessibleName(tr("Server address"));
    grid->addWidget(new QLabel(QStringLiteral(":"), connectionBlock_), 2, 2);
    portEdit_ = new QLineEdit(QStringLiteral("443"), connectionBlock_);
    portEdit_->setObjectName(QStringLiteral("port"));
    portEdit_->setMaximumWidth(70);
    portEdit_->setAccessibleName(tr("Server port"));
    grid->addWidget(portEdit_, 2, 3);
    taPortSeparator_ = new QLabel(QStringLiteral("/"), connectionBlock_);
    taPortSeparator_->setObjectName(QStringLiteral("ta_port_separator"));
    grid->addWidget(taPortSeparator_, 2, 4);
    taPortEdit_ = new QLineEdit(QStringLiteral("3002"), connectionBlock_);
    taPortEdit_->setObjectName(QStringLiteral("ta_port"));
    taPortEdit_->setMaximumWidth(70);
    taPortEdit_->setAccessibleName(tr("T&A port"));
    grid->addWidget(taPortEdit_, 2, 5);

    grid->addWidget(caption(tr("User Id.:"), connectionBlock_), 3, 0);
    grid->addWidget(caption(tr("Password:"), connectionBlock_), 3, 1);
    loginIdEdit_ = new QLineEdit(connectionBlock_);
    loginIdEdit_->setObjectName(QStringLiteral("login_id"));
    loginIdEdit_->setPlaceholderText(tr("<Admin. 'Login Id'>"));
    loginIdEdit_->setAccessibleName(tr("User Id."));
    grid->addWidget(loginIdEdit_, 4, 0);
    passwordEdit_ = new QLineEdit(connectionBlock_);
    passwordEdit_->setObjectName(QStringLiteral("password"));
    passwordEdit_->setEchoMode(QLineEdit::Password);
    passwordEdit_->setPlaceholderText(tr("<Admin. - 'Password'>"));
    showPasswordButton_ = passwordEdit_->addAction(eyeIcon(false), QLineEdit::TrailingPosition);
    showPasswordButton_->setObjectName(QStringLiteral("show_password"));
    passwordEdit_->setAccessibleName(tr("Password"));
    showPasswordButton_->setToolTip(tr("Show the password"));
    grid->addWidget(passwordEdit_, 4, 1, 1, 5);

    // setTesting puts this same text back after a test, trailing space included. A change here
    // alone would show the old words again after the first test.
    testLoginButton_ = new QPushButton(tr("Try Biostar2 local API Login "), connectionBlock_);
    testLoginButton_->setObjectName(QStringLiteral("test_login"));
    testLoginButton_->setAccessibleName(tr("Try the login"));
    backButton_ = new QPushButton(tr("&Back"), connectionBlock_);
    backButton_->setObjectName(QStringLiteral("back"));
    backButton_->setToolTip(tr("Back to the report with the stored connection (Esc)"));
    // showSettings brings it up, and only when the store holds a connection to return to.
    backButton_->hide();
    auto* boardButton = new QPushButton(tr("&Warden's board ..."), connectionBlock_);
    boardButton->setObjectName(QStringLiteral("board"));
    boardButton->setToolTip(tr("The address, fingerprint and QR code of the board that "
                               "quillmere-cli serve runs"));
    connect(boardButton, &QPushButton::clicked, this, [this] {
        // Built afresh for each click, so the board's path is asked for each time.
        BoardDialog dialog(runningBoardPath(), this);
        dialog.exec();
    });
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(testLoginButton_);
    buttons->addWidget(backButton_);
    buttons->addWidget(boardButton);
    buttons->addStretch(1);
    grid->addLayout(buttons, 5, 0, 1, 6);
    grid->setColumnStretch(1, 1);

    // The T&A port is out of sight but still in use as a value: showFields fills the field and
    // connectionFields reads it back, so a stored port travels through a login test unchanged.
    taPortLabel_->hide();
    taPortSeparator_->hide();
    taPortEdit_->hide();

    connect(testLoginButton_, &QPushButton::clicked, this, &SettingsFrame::testLogin);
    connect(backButton_, &QPushButton::clicked, this, &SettingsFrame::goBack);
    // Return in the password field starts the same test as the button.
    connect(passwordEdit_, &QLineEdit::returnPressed, this, &SettingsFrame::passwordEntered);
    connect(showPasswordButton_, &QAction::triggered, this, &SettingsFrame::togglePasswordShown);
}

// Defaulted here and not in the header, where BioStarClient is only declared: the unique_ptr needs
// the complete type to delete it.
SettingsFrame::~SettingsFrame() = default;

// The false result has three causes: the store failed, the test was put off, or the test did not
// succeed. mustEnd() tells the first from the other two. Both form and application_button may be
// null; the steps that need them are then left out.
bool SettingsFrame::initialize(QWidget* form, bool require_login,
                               QAbstractButton* application_button, int default_width,
                               int default_height, bool test_later) {
    const ApplicationIdentity& identity = appIdentity();
    if (form != nullptr) {
        form->setWindowTitle(qtext(identity.Title + " (" + identity.Version + ")"));
    }
    applicationButton_ = application_button;
    if (applicationButton_ != nullptr) {
        applicationButton_->setText(qtext(identity.ConfigCaption));
    }
    // Must exist before startUpTest, since testLogin returns at once without a client. A second
    // initialize would destroy the former client, and with it the target of pointers taken from
    // sharedClient().
    client_ = std::make_unique<BioStarClient>();

    try {
        SettingsStore registry(settingsFolder(), true);
        if (form != nullptr) {
            // No stored place (a first start): the window opens in the middle of the screen.
            const bool placed =
                registry.readValue("Left").has_value() && registry.readValue("Top").has_value();
            applyGeometry(form, readWindowGeometry(registry, default_width, default_height),
                          placed);
        }
        // Kept inside the try: a failure while the fields are loaded ends the program just as a
        // store that does not open.
        showFields(loadConnectionFields(registry));
    } catch (const std::exception&) {
        // Set before the message and the signal, so that code running during either already sees
        // mustEnd() as true.
        mustEnd_ = true;
        Dialogs::current().error(
            form, qtext("\"" + identity.Title + "\" must be executed as Administrator !"));
        emit programMustEnd();
        return false;
    }

    if (test_later) {
        // Nothing leads past the connection until the test has answered.
        emit bottomPanelVisibilityChanged(false);
        if (applicationButton_ != nullptr) {
            // showResult enables it again once a test has succeeded.
            applicationButton_->setEnabled(false);
        }
        return false;
    }
    return startUpTest(require_login);
}

// Takes one of three ways: no stored address prompts for one, an unreadable password reports its
// problem, anything else runs testLogin. The first two send nothing to the server. testLogin
// returns after its result has been shown, so the outcome can be read straight afterwards.
bool SettingsFrame::startUpTest(bool require_login) {
    // A first start (no server address stored): the operator is asked for one; nothing is
    // tried until it is entered.
    bool stored = true;
    try {
        SettingsStore registry(settingsFolder(), true);
        // Either value is enough to count as stored; the prompt appears only when both are
        // missing.
        stored = registry.valueExists("bs2-api-ip") || registry.valueExists("bs2-api-url");
    } catch (const Error&) {
        stored = true; // the test says what is wrong with the store
    }
    if (!stored) {
        // Removes the address that showFields or the constructor put there, so the operator starts
        // from an empty field.
        addressEdit_->clear();
        LoginTestResult prompt;
        prompt.header = tr("Enter the address of the BioStar 2 server").toStdString();
        prompt.header_argb = 0xFF00008B;
        showResult(prompt);
        showSettings(require_login, false);
        addressEdit_->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // The field is checked as well: a password already typed before a delayed start-up test is
    // used in spite of the stored one being unreadable.
    if (!passwordProblem_.empty() && passwordEdit_->text().isEmpty()) {
        // The stored password cannot be read: no login without it; the operator types it again.
        LoginTestResult unreadable;
        unreadable.header = std::string(kHeaderUnavailable);
        unreadable.error = passwordProblem_;
        showResult(unreadable);
    } else {
        testLogin();
    }
    // The stored password is never shown back; the report run reads it from the store.
    passwordEdit_->clear();

    // Read back from the "Tag" property that showResult has just written, so both branches above
    // are judged in the same way.
    const bool tested = connectionTested();
    if (!tested) {
        showSettings(require_login, false);
    }
    return tested;
}

// Fits the rectangle in steps that build on each other: first onto the whole desktop, then down to
// the free area's size, then back inside its right and bottom edges, and last to the middle if no
// place was stored. Size comes before position because the edge checks use the reduced width and
// height.
void SettingsFrame::applyGeometry(QWidget* form, const WindowGeometry& geometry, bool stored) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen != nullptr ? screen->virtualGeometry() : QRect();
    WindowRect placed =
        keepOnDesktop(geometry.rect, {desktop.x(), desktop.y(), desktop.width(), desktop.height()});
    if (screen != nullptr) {
        // Never larger than the screen's free area (a size stored at another scale, a default
        // taller than a small screen), leaving room for the window manager's title bar.
        constexpr int kTitleBar = 32;
        const QRect free = screen->availableGeometry();
        // With a free area of 1366 x 728 at 0,0, a window of 2000 x 900 at 100,50 becomes 1366 x
        // 696 (728 - 32). Then 100 + 1366 passes the right edge, so left becomes 0, and 50 + 696 +
        // 32 = 778 passes 728, so top becomes 0.
        placed.width = std::min(placed.width, free.width());
        placed.height = std::min(placed.height, std::max(1, free.height() - kTitleBar));
        if (placed.left + placed.width > free.x() + free.width()) {
            placed.left = free.x() + free.width() - placed.width;
        }
        if (placed.top + placed.height + kTitleBar > free.y() + free.height()) {
            placed.top = free.y();
        }
    }
    if (!stored && screen != nullptr) {
        const QRect free = screen->availableGeometry();
        // A width of 800 in a free width of 1366 gives a left margin of (1366 - 800) / 2 = 283.
        // The max keeps the margin from going negative.
        placed.left = free.x() + std::max(0, (free.width() - placed.width) / 2);
        placed.top = free.y() + std::max(0, (free.height() - placed.height) / 2);
    }
    // Size and place go in before the window state, so a window opened maximised has a normal
    // rectangle to come back to.
    form->resize(placed.width, placed.height);
    form->move(placed.left, placed.top);
    // A window closed while minimised opens normal: a minimised start would hide it.
    form->setWindowState(geometry.state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

// Puts loaded values into the widgets. An empty user id or password leaves the field as it is,
// while address and ports are overwritten even with empty text.
void SettingsFrame::showFields(const ConnectionFields& fields) {
    // In an exclusive group the checked button cannot be unchecked directly; checking the other
    // one does the switch. Setting both therefore works in either direction.
    httpButton_->setChecked(!fields.https);
    httpsButton_->setChecked(fields.https);
    addressEdit_->setText(qtext(fields.ip));
    portEdit_->setText(qtext(fields.port));
    taPortEdit_->setText(qtext(fields.ta_port));
    if (!fields.user_id.empty()) {
        loginIdEdit_->setText(qtext(fields.user_id));
    }
    if (!fields.password.empty()) {
        passwordEdit_->setText(qtext(fields.password));
    }
    // Replaced on each load, also by an empty text, so that startUpTest judges the latest read and
    // not an earlier one.
    passwordProblem_ = fields.password_problem;
}

ConnectionFields SettingsFrame::connectionFields() const {
    ConnectionFields fields;
    fields.https = !httpButton_->isChecked();
    fields.ip = addressEdit_->text().toStdString();
    fields.port = portEdit_->text().toStdString();
    fields.ta_port = taPortEdit_->text().toStdString();
    fields.user_id = loginIdEdit_->text().toStdString();
    fields.password = passwordEdit_->text().toStdString();
    return fields;
}

// Runs one test from start to shown result. It returns without a word when there is no client or
// when a test is already running, which keeps two tests from using the one client together.
void SettingsFrame::testLogin() {
    if (!client_ || testing_) {
        return;
    }
    // Copied out of the widgets on the user-interface thread, because the background call must not
    // touch widgets.
    const ConnectionFields fields = connectionFields();
    setTesting(true);
    LoginTestResult result;
    try {
        CertificateSettings certificates;
        {
            // The inner scope lets this store go before the login opens its own on the other
            // thread.
            SettingsStore registry(settingsFolder(), true);
            certificates = certificateSettingsFromSettings(registry);
        }
        // The login runs off the user-interface thread; the window paints meanwhile.
        BioStarClient* api = client_.get();
        // Fields and certificates are captured by reference. They outlive the call because
        // inBackground hands back its result before this method goes on, and a second run of the
        // same lambda sees the key pinned in between.
        const auto test = [api, &fields, &certificates] {
            SettingsStore registry(settingsFolder(), true);
            return quillmere::testLogin(registry, *api, fields, certificates);
        };
        result = inBackground(test);
        // Asked once per test: a second refusal (another key than the one shown) stays red.
        if (!result.ok && result.untrusted_certificate && fields.https &&
            Dialogs::current().question(this, tr("Untrusted server certificate"),
                                        trustQuestion(*result.untrusted_certificate),
                                        DefaultAnswer::No)) {
            // Changes the local copy only, so an answer of Yes has no lasting effect by itself;
            // the second test runs with the pin, and its result replaces the refusal.
            certificates.pinned_key = result.untrusted_certificate->public_key_pin;
            result = inBackground(test);
        }
    } catch (const std::exception& e) {
        // Starts from a blank result: if the second test throws, nothing of the first refusal,
        // such as its certificate, is left in what is shown.
        result = LoginTestResult{};
        result.header = std::string(kHeaderUnavailable);
        result.error = e.what();
    }
    // Reached after success, refusal and caught exception alike, so the fields come back and the
    // cursor is restored before the result appears.
    setTesting(false);
    showResult(result);
}

// Switches the block between idle and testing. Calls must come in pairs, true and then false, as
// testLogin makes them.
void SettingsFrame::setTesting(bool testing) {
    testing_ = testing;
    testLoginButton_->setText(testing ? tr("Testing the login ...")
                                      : tr("Try Biostar2 local API Login "));
    // The list is typed as QWidget* because its members are of different classes. The board button
    // is not in it and stays usable during a test. A disabled Back button also stops Esc, which
    // keyPressEvent checks.
    for (QWidget* w :
         std::initializer_list<QWidget*>{testLoginButton_, backButton_, httpButton_, httpsButton_,
                                         addressEdit_, portEdit_, loginIdEdit_, passwordEdit_}) {
        w->setEnabled(!testing);
    }
    if (testing) {
        // Qt keeps override cursors on a stack: each one set needs one restore, or the busy cursor
        // stays over the whole application.
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// The one place where an outcome is recorded and announced, for real tests as well as for the
// start-up prompts. The "Tag" has to be written before the signal and before the application
// button is updated, since connectionTested reads it.
void SettingsFrame::showResult(const LoginTestResult& result) {
    connectionHeader_->setText(headerCaption(result.header));
    QPalette palette = connectionHeader_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(result.header_argb));
    connectionHeader_->setPalette(palette);
    errorLabel_->setText(result.ok ? QString() : qtext(result.error));
    // A failure without an error text, such as the first-start prompt, shows the header alone and
    // leaves no empty line under it.
    errorLabel_->setVisible(!result.ok && !result.error.empty());
    connectionBlock_->setProperty("Tag", result.ok ? 1 : 0);
    emit bottomPanelVisibilityChanged(result.ok);
    if (applicationButton_ != nullptr) {
        applicationButton_->setEnabled(connectionTested());
    }
}

bool SettingsFrame::connectionTested() const {
    // Any value other than 1 counts as untested.
    return connectionBlock_->property("Tag").toInt() == 1;
}

void SettingsFrame::passwordEntered() {
    testLogin();
}

void SettingsFrame::togglePasswordShown() {
    const bool masked = passwordEdit_->echoMode() == QLineEdit::Password;
    passwordEdit_->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
    // masked is the state before the switch: if it was true, the password is readable now, so the
    // eye is drawn crossed out and the hint offers to hide it.
    showPasswordButton_->setIcon(eyeIcon(masked));
    showPasswordButton_->setToolTip(masked ? tr("Hide the password") : tr("Show the password"));
}

// Without require_login nothing changes. Otherwise the store is asked again at each call whether
// there is a connection to go back to, so the Back button follows what is stored now.
void SettingsFrame::showSettings(bool require_login, bool /*show_components*/) {
    if (require_login) {
        emit bottomPanelVisibilityChanged(false);
        connectionBlock_->show();
        backButton_->setVisible(storedConnection());
    }
}

// Both the URL and the password must be non-empty; an address alone does not count as a
// connection.
bool SettingsFrame::storedConnection() const {
    try {
        SettingsStore registry(settingsFolder(), true);
        return !readStringOrDefault(registry, "bs2-api-url").empty() &&
               !readStringOrDefault(registry, "bs2-password").empty();
    } catch (const Error&) {
        return false; // a store that cannot be read holds no connection to go back to
    }
}

void SettingsFrame::goBack() {
    // Checked again at the click, because the store may have changed since the button was shown;
    // the button then disappears and the view stays.
    if (!storedConnection()) {
        backButton_->hide();
        return;
    }
    try {
        SettingsStore registry(settingsFolder(), true);
        showFields(loadConnectionFields(registry));
    } catch (const std::exception& e) {
        // A failed load is reported, and the way back goes on with the fields as they were.
        Dialogs::current().error(this, qtext(std::string("--> ERROR: ") + e.what()));
    }
    // showFields may just have filled in the stored password; it must not stay in the field.
    passwordEdit_->clear();
    backButton_->hide();
    emit bottomPanelVisibilityChanged(true);
    emit backRequested();
}

void SettingsFrame::keyPressEvent(QKeyEvent* event) {
    // isVisibleTo asks whether the button itself is hidden, apart from the frame's own state. Esc
    // therefore works exactly when Back is offered and no test is running; other keys go to the
    // base class.
    if (event->key() == Qt::Key_Escape && backButton_->isVisibleTo(this) &&
        backButton_->isEnabled()) {
        goBack();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Lets store errors out to the caller; shutDown turns them into Error.
void SettingsFrame::saveWindowGeometry(QWidget* form) {
    WindowGeometry geometry;
    const Qt::WindowStates states = form->windowState();
    // 2 is maximised, 1 minimised, 0 normal. Maximised is asked first, so it wins if both flags
    // are set; applyGeometry opens 1 and 0 alike as a normal window.
    geometry.state = states.testFlag(Qt::WindowMaximized)   ? 2
                     : states.testFlag(Qt::WindowMinimized) ? 1
                                                            : 0;
    // A maximised or minimised window keeps the place it comes back to.
    const QRect frame =
        geometry.state == 0 ? QRect(form->pos(), form->size()) : form->normalGeometry();
    // A frame pushed past the desktop's top or left edge (its title bar out of reach) is stored
    // at that edge, so it comes back where it can be moved.
    const QRect desktop = QGuiApplication::primaryScreen() != nullptr
                              ? QGuiApplication::primaryScreen()->virtualGeometry()
                              : QRect(frame.topLeft(), QSize(1, 1));
    // With a desktop starting at 0, a left of -40 is stored as 0. With a second screen to the
    // left, where the desktop starts at -1920, -40 is a valid place and is kept.
    geometry.rect = {std::max(frame.x(), desktop.x()), std::max(frame.y(), desktop.y()),
                     frame.width(), frame.height()};
    SettingsStore registry(settingsFolder(), true);
    quillmere::saveWindowGeometry(registry, geometry);
}

// The client is released whether or not the geometry could be saved, and only then is the failure
// passed on. Pointers from sharedClient() must no longer be used after this call.
void SettingsFrame::shutDown(QWidget* form, bool save_geometry) {
    try {
        if (save_geometry && form != nullptr) {
            saveWindowGeometry(form);
        }
        client_.reset();
    } catch (const std::exception& e) {
        client_.reset();
        throw Error(kindOf(e, ErrorKind::store), e.what());
    }
}

} // namespace quillmere
