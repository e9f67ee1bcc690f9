#include "settings/ui/app_config.h"

#include "base/error.h"
#include "bs2api/bs2api_client.h"
#include "settings/app_identity.h"
#include "settings/registry.h"
#include "widgets/dialogs.h"
#include "widgets/qt_text.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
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

// The question shown when the server's certificate is not trusted.
QString trustQuestion(const ServerCertificate& certificate) {
    return QStringLiteral("The server presents a certificate that this computer does not trust.\n\n"
                          "Subject: %1\nIssuer: %2\nValid: %3 - %4\nSHA-256 public key: %5\n\n"
                          "Check these against the BioStar 2 server. Trust this server?")
        .arg(qtext(certificate.subject), qtext(certificate.issuer), qtext(certificate.not_before),
             qtext(certificate.not_after), qtext(certificate.public_key_pin));
}

} // namespace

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
    LBI_bs2_api_->setProperty("Tag", 0);
    listLayout->addWidget(LBI_bs2_api_);
    listLayout->addStretch();

    auto* grid = new QGridLayout(LBI_bs2_api_);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);

    L_bs2_api_header_ = new QLabel(qtext(std::string(kHeaderReachable)), LBI_bs2_api_);
    L_bs2_api_header_->setObjectName(QStringLiteral("L_bs2_api_header"));
    QFont headerFont = L_bs2_api_header_->font();
    headerFont.setBold(true);
    L_bs2_api_header_->setFont(headerFont);
    QPalette headerPalette = L_bs2_api_header_->palette();
    headerPalette.setColor(QPalette::WindowText, QColor::fromRgba(kHeaderUnavailableArgb));
    L_bs2_api_header_->setPalette(headerPalette);
    grid->addWidget(L_bs2_api_header_, 0, 0, 1, 6);

    grid->addWidget(caption(QStringLiteral("Protocol"), LBI_bs2_api_), 1, 0);
    grid->addWidget(caption(QStringLiteral("IP"), LBI_bs2_api_), 1, 1);
    grid->addWidget(caption(QStringLiteral("Port"), LBI_bs2_api_), 1, 3);
    L_bs2_api_ta_port_ = caption(QStringLiteral("T&A Port"), LBI_bs2_api_);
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
    auto* protocolGroup = new QButtonGroup(protocolFrame);
    protocolGroup->addButton(RB_http_);
    protocolGroup->addButton(RB_https_);
    protocolRow->addWidget(RB_http_);
    protocolRow->addWidget(RB_https_);
    grid->addWidget(protocolFrame, 2, 0);

    E_bs2_api_ip_ = new QLineEdit(QStringLiteral("127.0.0.1"), LBI_bs2_api_);
    E_bs2_api_ip_->setObjectName(QStringLiteral("E_bs2_api_ip"));
    grid->addWidget(E_bs2_api_ip_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral(":"), LBI_bs2_api_), 2, 2);
    E_bs2_api_port_ = new QLineEdit(QStringLiteral("443"), LBI_bs2_api_);
    E_bs2_api_port_->setObjectName(QStringLiteral("E_bs2_api_port"));
    E_bs2_api_port_->setMaximumWidth(70);
    grid->addWidget(E_bs2_api_port_, 2, 3);
    L_bs2_api_ta_port_separator_ = new QLabel(QStringLiteral("/"), LBI_bs2_api_);
    L_bs2_api_ta_port_separator_->setObjectName(QStringLiteral("L_bs2_api_ta_port_separator"));
    grid->addWidget(L_bs2_api_ta_port_separator_, 2, 4);
    E_bs2_api_ta_port_ = new QLineEdit(QStringLiteral("3002"), LBI_bs2_api_);
    E_bs2_api_ta_port_->setObjectName(QStringLiteral("E_bs2_api_ta_port"));
    E_bs2_api_ta_port_->setMaximumWidth(70);
    grid->addWidget(E_bs2_api_ta_port_, 2, 5);

    grid->addWidget(caption(QStringLiteral("User Id.:"), LBI_bs2_api_), 3, 0);
    grid->addWidget(caption(QStringLiteral("Password:"), LBI_bs2_api_), 3, 1);
    E_bs2_userid_ = new QLineEdit(LBI_bs2_api_);
    E_bs2_userid_->setObjectName(QStringLiteral("E_bs2_userid"));
    E_bs2_userid_->setPlaceholderText(QStringLiteral("<Admin. 'Login Id'>"));
    grid->addWidget(E_bs2_userid_, 4, 0);
    E_bs2_password_ = new QLineEdit(LBI_bs2_api_);
    E_bs2_password_->setObjectName(QStringLiteral("E_bs2_password"));
    E_bs2_password_->setEchoMode(QLineEdit::Password);
    E_bs2_password_->setPlaceholderText(QStringLiteral("<Admin. - 'Password'>"));
    Btn_bs2_password_ = E_bs2_password_->addAction(eyeIcon(false), QLineEdit::TrailingPosition);
    Btn_bs2_password_->setObjectName(QStringLiteral("Btn_bs2_password"));
    Btn_bs2_password_->setToolTip(QStringLiteral("Show the password"));
    grid->addWidget(E_bs2_password_, 4, 1, 1, 5);

    btn_try_api_login_ =
        new QPushButton(QStringLiteral("Try Biostar2 local API Login "), LBI_bs2_api_);
    btn_try_api_login_->setObjectName(QStringLiteral("btn_try_api_login"));
    grid->addWidget(btn_try_api_login_, 5, 0, 1, 6, Qt::AlignHCenter);
    grid->setColumnStretch(1, 1);

    L_bs2_api_ta_port_->hide();
    L_bs2_api_ta_port_separator_->hide();
    E_bs2_api_ta_port_->hide();

    connect(btn_try_api_login_, &QPushButton::clicked, this, &TFAppConfig::btn_try_api_loginClick);
    connect(E_bs2_password_, &QLineEdit::returnPressed, this, &TFAppConfig::E_bs2_password_return);
    connect(Btn_bs2_password_, &QAction::triggered, this, &TFAppConfig::Btn_password_showClick);
}

TFAppConfig::~TFAppConfig() = default;

bool TFAppConfig::Inicialitzar(QWidget* cform, bool activar_control_acces,
                               QAbstractButton* _btn_acces_aplicacio, int def_width,
                               int def_height) {
    const TAppIdentity& identity = AppIdentity();
    if (cform != nullptr) {
        cform->setWindowTitle(qtext(identity.Title + " (" + identity.Version + ")"));
    }
    Btn_AccesAplicacio_ = _btn_acces_aplicacio;
    if (Btn_AccesAplicacio_ != nullptr) {
        Btn_AccesAplicacio_->setText(qtext(identity.ConfigCaption));
    }
    gAPI_ = std::make_unique<TDM_BS2API>();

    try {
        TAPIRegistry registry(settingsFolder(), true);
        if (cform != nullptr) {
            applyGeometry(cform, readWindowGeometry(registry, def_width, def_height));
        }
        showFields(loadConnectionFields(registry));
    } catch (const std::exception&) {
        mustEnd_ = true;
        Dialogs::current().error(
            cform, qtext("\"" + identity.Title + "\" must be executed as Administrator !"));
        emit programMustEnd();
        return false;
    }

    btn_try_api_loginClick();
    // The stored password is never shown back; the report run reads it from the store.
    E_bs2_password_->clear();

    const bool tested = connectionTested();
    if (!tested) {
        VisualitzarSettings(activar_control_acces, false);
    }
    return tested;
}

void TFAppConfig::applyGeometry(QWidget* cform, const WindowGeometry& geometry) {
    const QRect desktop = QGuiApplication::primaryScreen() != nullptr
                              ? QGuiApplication::primaryScreen()->virtualGeometry()
                              : QRect();
    const WindowRect placed =
        keepOnDesktop(geometry.rect, {desktop.x(), desktop.y(), desktop.width(), desktop.height()});
    cform->resize(placed.width, placed.height);
    cform->move(placed.left, placed.top);
    // A window closed while minimised opens normal: a minimised start would hide it.
    cform->setWindowState(geometry.state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

void TFAppConfig::showFields(const ConnectionFields& fields) {
    RB_http_->setChecked(!fields.https);
    RB_https_->setChecked(fields.https);
    E_bs2_api_ip_->setText(qtext(fields.ip));
    E_bs2_api_port_->setText(qtext(fields.port));
    E_bs2_api_ta_port_->setText(qtext(fields.ta_port));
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

void TFAppConfig::btn_try_api_loginClick() {
    if (!gAPI_) {
        return;
    }
    const ConnectionFields fields = connectionFields();
    LoginTestResult result;
    try {
        TAPIRegistry registry(settingsFolder(), true);
        CertificateSettings certificates = certificateSettingsFromSettings(registry);
        result = quillmere::btn_try_api_loginClick(registry, *gAPI_, fields, certificates);
        // Asked once per test: a second refusal (another key than the one shown) stays red.
        if (!result.ok && result.untrusted_certificate && fields.https &&
            Dialogs::current().question(this, QStringLiteral("Untrusted server certificate"),
                                        trustQuestion(*result.untrusted_certificate))) {
            certificates.pinned_key = result.untrusted_certificate->public_key_pin;
            result = quillmere::btn_try_api_loginClick(registry, *gAPI_, fields, certificates);
        }
    } catch (const std::exception& e) {
        result = LoginTestResult{};
        result.header = std::string(kHeaderUnavailable);
        result.error = e.what();
    }
    showResult(result);
}

void TFAppConfig::showResult(const LoginTestResult& result) {
    L_bs2_api_header_->setText(qtext(result.header));
    QPalette palette = L_bs2_api_header_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(result.header_argb));
    L_bs2_api_header_->setPalette(palette);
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
    const bool masked = E_bs2_password_->echoMode() == QLineEdit::Password;
    E_bs2_password_->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
    Btn_bs2_password_->setIcon(eyeIcon(masked));
    Btn_bs2_password_->setToolTip(masked ? QStringLiteral("Hide the password")
                                         : QStringLiteral("Show the password"));
}

void TFAppConfig::VisualitzarSettings(bool activar_control_acces, bool /*show_components*/) {
    if (activar_control_acces) {
        emit bottomPanelVisibilityChanged(false);
        LBI_bs2_api_->show();
    }
}

void TFAppConfig::GravarMidaFinestra(QWidget* cform) {
    WindowGeometry geometry;
    const Qt::WindowStates states = cform->windowState();
    geometry.state = states.testFlag(Qt::WindowMaximized)   ? 2
                     : states.testFlag(Qt::WindowMinimized) ? 1
                                                            : 0;
    // A maximised or minimised window keeps the place it comes back to.
    const QRect frame =
        geometry.state == 0 ? QRect(cform->pos(), cform->size()) : cform->normalGeometry();
    geometry.rect = {frame.x(), frame.y(), frame.width(), frame.height()};
    TAPIRegistry registry(settingsFolder(), true);
    quillmere::GravarMidaFinestra(registry, geometry);
}

void TFAppConfig::Tancar(QWidget* cform, bool _gravar_mida_finestra) {
    try {
        if (_gravar_mida_finestra && cform != nullptr) {
            GravarMidaFinestra(cform);
        }
        gAPI_.reset();
    } catch (const std::exception& e) {
        gAPI_.reset();
        throw Error(e.what());
    }
}

} // namespace quillmere
