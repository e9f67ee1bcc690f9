/*
 * Builds the top-level window, a stack of the connection, settings and report pages above the
 * bottom panel, and runs what happens on them. A report goes from a button through readyToRead and
 * runReportWithProgress to the grid or a PDF; the Live list feeds the same grid from its own
 * refresher, and a muster lays marks over the rows shown. The as-of time, read window and count of
 * the last good list are shared by these paths, and showStateLine turns them into the line above
 * the grid. The constructor's order matters: pages first, then the connection frame, then whatever
 * uses its client. Settings are opened for each operation, and their failures mostly end in a
 * dialog.
 */
#include "shell/ui/main_window.h"

#include "attendance/layout/report_layout.h"
#include "attendance/painter/report_painter.h"
#include "attendance/people_view.h"
#include "attendance/report_run.h"
#include "attendance/ui/attendance_grid.h"
#include "attendance/ui/live_refresher.h"
#include "attendance/ui/report_pdf.h"
#include "attendance/ui/report_progress.h"
#include "base/atomic_file.h"
#include "base/error.h"
#include "base/time.h"
#include "bs2api/bs2api_client.h"
#include "settings/app_identity.h"
#include "settings/connection.h"
#include "settings/registry.h"
#include "settings/ui/app_config.h"
#include "settings/ui/event_types_box.h"
#include "settings/value_map.h"
#include "shell/ui/bottom_panel.h"
#include "shell/ui/date_time_from.h"
#include "widgets/background_call.h"
#include "widgets/dialogs.h"
#include "widgets/qt_text.h"
#include "zones/device_settings.h"
#include "zones/ui/devices_tab.h"
#include "zones/ui/zones_tab.h"
#include "zones/zone_tree.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <chrono>
#include <map>
#include <set>

namespace quillmere {

namespace {

constexpr int kDefaultClientWidth = 472;
constexpr int kDefaultClientHeight = 586;
// These words are also the endings of stored names: "in" is kept under "show_clock_type_in". Their
// order is the order of the boxes in the row.
const char* const kClockTypes[] = {"in", "out", "count"};
// The dynamic property b_pdf_reportClick reads to tell the four report buttons apart.
const char* const kTag = "tag";
// The clock type a check box stands for: its caption is that type in the operator's language.
const char* const kClockType = "clockType";

// The layout makes the row the parent of `content`, so the caller may create it without one. A
// height of 28 less the margins of 3 above and below leaves 22, the height the callers give their
// controls.
QWidget* centredRow(QWidget* parent, const char* name, QWidget* content, int height = 28) {
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    row->setFixedHeight(height);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->addStretch(1);
    layout->addWidget(content);
    layout->addStretch(1);
    return row;
}

// A row of controls of the report page, centred by stretches at its sides: the controls are
// added to the layout returned, which the caller closes with addStretch(1).
QHBoxLayout* controlRow(QWidget* row, const char* name) {
    row->setObjectName(QString::fromLatin1(name));
    row->setFixedHeight(30);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(6);
    layout->addStretch(1);
    return layout;
}

// A button of such a row, `width` wide or as wide as the caption needs (translations run
// longer); its accessible name stays `action` while the caption may carry more.
QPushButton* rowButton(QWidget* row, const char* name, const QString& caption,
                       const QString& action, int width) {
    auto* button = new QPushButton(caption, row);
    button->setObjectName(QString::fromLatin1(name));
    button->setMinimumWidth(width);
    button->setFixedHeight(22);
    button->setAccessibleName(action);
    // Works only on a row that controlRow has prepared: without its horizontal layout the cast
    // gives null. Buttons line up in the order they are made.
    qobject_cast<QHBoxLayout*>(row->layout())->addWidget(button);
    return button;
}

// A read-window bound as the operator reads it: local "yyyy-mm-dd hh:nn"; an empty bound is
// "now", a text that is no ISO 8601 moment stays as it is.
QString windowBound(const std::string& iso) {
    if (iso.empty()) {
        return QCoreApplication::translate("quillmere::TFMain", "now");
    }
    // The qualified name is needed, since a plain windowBound here would mean this very function.
    return qtext(report::windowBound(iso));
}

Moment nowMoment() {
    // Cut down to whole milliseconds, towards the past, which is the precision Moment is given
    // here.
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// The clock types whose boxes in `row` are ticked, in the row's order.
std::vector<std::string> tickedClockTypes(const QWidget* row) {
    std::vector<std::string> types;
    // The row's children include its layout, which the cast filters out. They come in the order
    // they were created, which BuildClockTypeRow takes from kClockTypes.
    for (const QObject* child : row->children()) {
        const auto* box = qobject_cast<const QCheckBox*>(child);
        if (box != nullptr && box->isChecked()) {
            types.push_back(box->property(kClockType).toString().toStdString());
        }
    }
    return types;
}

} // namespace

TFMain::TFMain(QWidget* parent) : QWidget(parent) {
    // The identity before anything reads a name derived from it.
    SetQuillmereIdentity();
    setObjectName(QStringLiteral("FMain"));
    resize(668, 618);

    TC_ = new QStackedWidget(this);
    TC_->setObjectName(QStringLiteral("TC"));
    FAppBottomPanel_ = new TFAppBottomPanel(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TC_, 1);
    layout->addWidget(FAppBottomPanel_);

    // The three pages are made without a parent; adding them to TC_ below hands them to the stack,
    // which then owns them.
    TI_config_ = new QWidget;
    TI_config_->setObjectName(QStringLiteral("TI_config"));
    FAppConfig_ = new TFAppConfig(TI_config_);
    FAppConfig_->setObjectName(QStringLiteral("FAppConfig"));
    auto* configLayout = new QVBoxLayout(TI_config_);
    configLayout->setContentsMargins(0, 0, 0, 0);
    configLayout->addWidget(FAppConfig_);
    connect(FAppConfig_, &TFAppConfig::bottomPanelVisibilityChanged, FAppBottomPanel_,
            &QWidget::setVisible);
    connect(FAppConfig_, &TFAppConfig::backRequested, this, &TFMain::VisualitzaReport);
    // These two calls create the zone list, the presence button, the clock type row and the grid
    // that the rest of the constructor connects, so they cannot move below it.
    TI_aplicacio_ = buildApplicationPage();
    TI_Report_ = buildReportPage();
    TC_->addWidget(TI_config_);
    TC_->addWidget(TI_aplicacio_);
    TC_->addWidget(TI_Report_);

    // The first settings tab's caption; the window opens on the connection page.
    TC_aplicacio_->setTabText(TC_aplicacio_->indexOf(TI_aplicacio_main_),
                              tr("&Configuration Parameters"));
    TC_->setCurrentWidget(TI_config_);
    // The connection: geometry restored, stored connection loaded and tested.
    // The login test itself runs once the window shows (startUpTest), so the window never waits
    // for the server before it appears.
    FAppConfig_->Inicialitzar(this, true, FAppBottomPanel_->Btn_AccesAplicacio(),
                              kDefaultClientWidth, kDefaultClientHeight, true);
    // A zone chosen on the report page is stored as the selected one.
    connect(cb_zones_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means that no zone is selected, and nothing is stored then. Otherwise the
        // position is what ZoneListChange gets, so the combo box has to keep the order of the
        // ZoneList entries.
        if (index >= 0) {
            try {
                TAPIRegistry registry(settingsFolder(), true);
                ZoneListChange(registry, static_cast<std::size_t>(index));
            } catch (const Error& e) {
                Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
            }
        }
    });
    // The presence dialog, opened by the button whose caption describes its choice.
    fDTF_ = new TFDateTimeFrom(this, btn_read_events_from_);
    connect(btn_read_events_from_, &QPushButton::clicked, fDTF_, &TFDateTimeFrom::SetParameters);
    // The row is empty until this call, and the tab order below looks for the check boxes in it,
    // so it has to be filled first.
    BuildClockTypeRow(r_show_clock_type_);
    // Tab walks the report page top to bottom: zone, presence, the clock types, the four
    // buttons, the grid. Enter on a focused button clicks it.
    {
        std::vector<QWidget*> order = {cb_zones_, btn_read_events_from_};
        for (QObject* child : r_show_clock_type_->children()) {
            if (auto* box = qobject_cast<QCheckBox*>(child)) {
                order.push_back(box);
            }
        }
        for (QWidget* w : std::initializer_list<QWidget*>{
                 b_update_report_, b_update_report_by_group_, b_pdf_report_,
                 b_pdf_report_by_group_, cb_live_, cb_per_person_, b_muster_start_,
                 b_muster_end_, b_muster_csv_, b_muster_print_, sg_ar_}) {
            order.push_back(w);
        }
        // Each call places one widget after the one before it, so the pairs must be linked from
        // front to back: zone to presence, presence to the first clock type, and so on.
        for (std::size_t i = 1; i < order.size(); ++i) {
            QWidget::setTabOrder(order[i - 1], order[i]);
        }
        for (QPushButton* button :
             {btn_read_events_from_, b_update_report_, b_update_report_by_group_, b_pdf_report_,
              b_pdf_report_by_group_, b_muster_start_, b_muster_end_, b_muster_csv_,
              b_muster_print_}) {
            // Outside a dialog a push button answers to Space but not to Enter; eventFilter adds
            // that.
            button->installEventFilter(this);
        }
    }
    // The four report buttons carry the tag that says what their run produces.
    b_update_report_->setProperty(kTag, QStringLiteral("UpdateReport"));
    b_update_report_by_group_->setProperty(kTag, QStringLiteral("UpdateReportbyGroup"));
    b_pdf_report_->setProperty(kTag, QStringLiteral("ExportToPDF"));
    b_pdf_report_by_group_->setProperty(kTag, QStringLiteral("ExportToPDFbyGroup"));
    for (QPushButton* button :
         {b_update_report_, b_update_report_by_group_, b_pdf_report_, b_pdf_report_by_group_}) {
        // The slot needs to know which button was pressed, so the lambda carries the pointer
        // along.
        connect(button, &QPushButton::clicked, this, [this, button] { b_pdf_reportClick(button); });
    }
    // Comes before gridModel(sg_ar_) is used, because the connection below needs a model to listen
    // to.
    InicialitzaSG(sg_ar_);
    // Lets eventFilter see Space on the grid, which sets or clears a roll call mark while a muster
    // is open.
    sg_ar_->installEventFilter(this);
    connect(gridModel(sg_ar_), &TAttendanceGridModel::markRequested, this,
            &TFMain::MarkRequested);
    // The Live list and the roll call.
    live_ = new TLiveRefresher(this);
    live_->setObjectName(QStringLiteral("live"));
    connect(live_, &TLiveRefresher::refreshed, this, &TFMain::LiveRefreshed);
    connect(live_, &TLiveRefresher::streamChanged, this, &TFMain::showStateLine);
    connect(cb_live_, &QCheckBox::toggled, this, &TFMain::LiveToggled);
    // Passes the choice to the refresher and asks for a refresh with it at once. A report run
    // reads the box itself, so a list made by a button keeps its form until the next run.
    connect(cb_per_person_, &QCheckBox::toggled, this, [this](bool on) {
        live_->setPerPerson(on);
        live_->refreshNow();
    });
    connect(b_muster_start_, &QPushButton::clicked, this, &TFMain::StartMusterClick);
    connect(b_muster_end_, &QPushButton::clicked, this, &TFMain::EndMusterClick);
    connect(b_muster_csv_, &QPushButton::clicked, this, &TFMain::MusterCsvClick);
    connect(b_muster_print_, &QPushButton::clicked, this, &TFMain::PrintRollCallClick);
    // The devices tab uses the frame's client and is rebuilt on every refresh.
    {
        auto* devices = new TDevicesTI(TI_Devices_, gAPI(), tr("Devices to Punch"), "device_");
        auto* devicesLayout = new QVBoxLayout(TI_Devices_);
        devicesLayout->setContentsMargins(0, 0, 0, 0);
        devicesLayout->addWidget(devices);
        devicesRefresh_ = [this, devices] {
            // Nothing is caught in this function: an Error goes up to imgRefreshClick, which shows
            // it. The old content is cleaned away before the client is replaced, and the new
            // client is in place before Upload uses it.
            TAPIRegistry registry(settingsFolder(), true);
            devices->Clean();
            devices->setGAPI(gAPI()); // the frame's client of the moment (none once closed)
            devices->Upload(mainWindowClockTypesJson(), Get_JA_Zones(registry), 16, true);
        };
    }
    // The bottom panel follows the pages; its images lead from one page to another.
    FAppBottomPanel_->Inicialitzar(TC_, TI_config_, TI_aplicacio_, nullptr, nullptr, TI_Report_,
                                   TFHelp::helpSingle);
    // Gives the first refresh button its page. The second gets none, so it stays hidden.
    FAppBottomPanel_->AddRefresh(FAppBottomPanel_->btnRefresh_A(), TI_aplicacio_, tr("Refresh"));
    // The access button, the settings image and the refresh button share one handler, since
    // showing the settings page also rereads it.
    connect(FAppBottomPanel_->Btn_AccesAplicacio(), &QPushButton::clicked, this,
            &TFMain::VisualitzaAplicacio);
    connect(FAppBottomPanel_->imgConfig(), &QToolButton::clicked, this, &TFMain::imgConfigClick);
    connect(FAppBottomPanel_->imgSettings(), &QToolButton::clicked, this,
            &TFMain::VisualitzaAplicacio);
    connect(FAppBottomPanel_->imgAplicacio(), &QToolButton::clicked, this,
            &TFMain::VisualitzaReport);
    connect(FAppBottomPanel_->btnRefresh_A(), &QToolButton::clicked, this,
            &TFMain::VisualitzaAplicacio);
    TC_->setCurrentWidget(TI_config_);
    // Sets the muster buttons for the state without a muster, so that they are right even when the
    // start ends here and loadOpenMuster is not reached.
    showMuster();
    if (!FAppConfig_->mustEnd()) {
        // A muster not ended when the program last closed is open again, its marks kept.
        loadOpenMuster();
        startUpPending_ = true;
        // A zero timer fires once the event loop runs, after the constructor has returned. The
        // flag is set beforehand so that closeEvent already refuses to close in between.
        QTimer::singleShot(0, this, &TFMain::startUpTest);
    }
}

void TFMain::startUpTest() {
    // A tested connection opens the report page.
    const bool connected = FAppConfig_->StartUpTest(true);
    // Until this point closing is refused, because it would release the client the test is using.
    startUpPending_ = false;
    if (connected) {
        VisualitzaReport();
    } else {
        // A failed test leaves the operator on the connection page, where the settings can be
        // corrected.
        TC_->setCurrentWidget(TI_config_);
    }
}

TFMain::~TFMain() = default;

// False when the connection frame has asked for the program to end, in which case the constructor
// has scheduled no login test.
bool TFMain::startedUp() const {
    return !FAppConfig_->mustEnd();
}

// The frame owns the client and may have none, so a caller has to test the pointer and should ask
// again rather than keep it for long.
TDM_BS2API* TFMain::gAPI() const {
    return FAppConfig_->gAPI();
}

// Builds the settings page as three tabs: header text, Live interval and event types on the first,
// then devices and zones. Apart from the interval, the values are filled in later by
// imgRefreshClick. The page has no parent until the constructor adds it to the stack.
QWidget* TFMain::buildApplicationPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TI_aplicacio"));
    TC_aplicacio_ = new QTabWidget(page);
    TC_aplicacio_->setObjectName(QStringLiteral("TC_aplicacio"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(TC_aplicacio_);

    TI_aplicacio_main_ = new QWidget;
    TI_aplicacio_main_->setObjectName(QStringLiteral("TI_aplicacio_main"));
    auto* header = new QWidget(TI_aplicacio_main_);
    header->setObjectName(QStringLiteral("R_ReportHeader"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(8, 2, 8, 2);
    auto* label = new QLabel(tr("Report Header"), header);
    label->setObjectName(QStringLiteral("L_ReportHeader"));
    // A starting text; the first imgRefreshClick replaces it with the stored header or the one
    // shown for an empty header.
    E_ReportHeader_ = new QLineEdit(QStringLiteral("List of Employees in the company"), header);
    E_ReportHeader_->setObjectName(QStringLiteral("E_ReportHeader"));
    E_ReportHeader_->setAccessibleName(tr("Report Header"));
    label->setBuddy(E_ReportHeader_);
    // textEdited comes from typing and not from setText. With textChanged, the text
    // imgRefreshClick shows for an empty header would be written to the store as if it had been
    // entered.
    connect(E_ReportHeader_, &QLineEdit::textEdited, this, &TFMain::EditChangeTracking);
    headerLayout->addWidget(label);
    headerLayout->addWidget(E_ReportHeader_);
    auto* liveRow = new QHBoxLayout;
    liveRow->setContentsMargins(0, 4, 0, 0);
    auto* liveLabel = new QLabel(tr("&Live list: refresh every"), header);
    liveLabel->setObjectName(QStringLiteral("L_live_interval"));
    E_live_interval_ = new QSpinBox(header);
    E_live_interval_->setObjectName(QStringLiteral("E_live_interval"));
    // The spin box pulls a value outside these limits to the nearer one: a stored 5000 shows as
    // 3600.
    E_live_interval_->setRange(1, 3600);
    E_live_interval_->setSuffix(tr(" s"));
    E_live_interval_->setAccessibleName(tr("Seconds between two refreshes of the Live list"));
    liveLabel->setBuddy(E_live_interval_);
    try {
        TAPIRegistry registry(settingsFolder(), true);
        // Set before the signal is connected below, so loading the interval does not store it
        // again.
        E_live_interval_->setValue(positiveSetting(registry, "live-interval"));
    } catch (const Error&) {
        // An unreadable store gives the map's default here without a dialog, while the window is
        // still being built.
        E_live_interval_->setValue(defaultInteger("live-interval"));
    }
    // The new interval is stored at once, while LiveToggled takes it from the spin box when Live
    // is switched on.
    connect(E_live_interval_, &QSpinBox::valueChanged, this, [this](int seconds) {
        try {
            TAPIRegistry::SetInteger(settingsFolder(), "live-interval", seconds);
        } catch (const Error& e) {
            Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        }
    });
    liveRow->addWidget(liveLabel);
    liveRow->addWidget(E_live_interval_);
    liveRow->addStretch(1);
    headerLayout->addLayout(liveRow);
    eventTypes_ = new TEventTypesBox(TI_aplicacio_main_);
    auto* mainLayout = new QVBoxLayout(TI_aplicacio_main_);
    mainLayout->addWidget(header);
    mainLayout->addWidget(eventTypes_, 1);
    // The caption is empty here; the constructor sets it after both pages have been built.
    TC_aplicacio_->addTab(TI_aplicacio_main_, QString());

    // The devices and zones tabs take these places.
    TI_Devices_ = new QWidget;
    TI_Devices_->setObjectName(QStringLiteral("TI_Devices"));
    auto* zones = new TZonesTI(this, tr("Define Zones"));
    TI_Zones_ = zones;
    TC_aplicacio_->addTab(TI_Devices_, tr("&Devices to Punch"));
    TC_aplicacio_->addTab(TI_Zones_, tr("Define &Zones"));
    // Connected after the tabs are added, because adding the first one already changes the current
    // tab and would call the handler on a half-built page.
    connect(TC_aplicacio_, &QTabWidget::currentChanged, this, &TFMain::TC_aplicacioChanging);

    // The zones tab is read again from the store (its Upload stores the empty list when none is).
    zonesRefresh_ = [zones] {
        zones->Clean();
        zones->Upload();
    };
    return page;
}

// Lays out the report page from top to bottom and keeps the controls the other methods need as
// members. No stored value or server data is read here: the zones come with PrepareReportTab and
// the clock type boxes with BuildClockTypeRow.
QWidget* TFMain::buildReportPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TI_Report"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(2);

    auto* titleRow = new QWidget(page);
    titleRow->setFixedHeight(26);
    auto* titleLayout = new QHBoxLayout(titleRow);
    // The wide left margin roughly balances the 26-wide button and the margin of 4 on the right,
    // so the title looks centred on the page.
    titleLayout->setContentsMargins(33, 0, 4, 0);
    auto* title = new QLabel(tr("Attendance Report"), titleRow);
    title->setObjectName(QStringLiteral("L_report_name"));
    QFont font = title->font();
    font.setPointSize(16);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: #00008B;"));
    title->setAlignment(Qt::AlignCenter);
    titleLayout->addWidget(title, 1);
    // The small image at the title's right end leads back to the connection.
    auto* toConfig = new QToolButton(titleRow);
    toConfig->setObjectName(QStringLiteral("imgAplicacio"));
    toConfig->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    toConfig->setAutoRaise(true);
    toConfig->setFixedSize(26, 24);
    toConfig->setToolTip(tr("Connection"));
    toConfig->setAccessibleName(tr("Connection"));
    connect(toConfig, &QToolButton::clicked, this, &TFMain::imgConfigClick);
    titleLayout->addWidget(toConfig);
    layout->addWidget(titleRow);

    cb_zones_ = new QComboBox;
    cb_zones_->setObjectName(QStringLiteral("cb_zones"));
    cb_zones_->setMinimumWidth(350);
    cb_zones_->setFixedHeight(22);
    cb_zones_->setAccessibleName(tr("Zone"));
    layout->addWidget(centredRow(page, "r_zones", cb_zones_));

    btn_read_events_from_ = new QPushButton;
    btn_read_events_from_->setObjectName(QStringLiteral("btn_read_events_from"));
    // 350 wide, or as wide as its caption needs.
    btn_read_events_from_->setMinimumWidth(350);
    btn_read_events_from_->setFixedHeight(22);
    btn_read_events_from_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    btn_read_events_from_->setAccessibleName(tr("Presence moment and events read"));
    layout->addWidget(centredRow(page, "r_read_events_from", btn_read_events_from_));

    // Left empty on purpose; BuildClockTypeRow gives it its layout and boxes.
    r_show_clock_type_ = new QWidget(page);
    r_show_clock_type_->setObjectName(QStringLiteral("r_show_clock_type"));
    r_show_clock_type_->setFixedHeight(28);
    layout->addWidget(r_show_clock_type_);

    r_report_ = new QWidget(page);
    QHBoxLayout* buttons = controlRow(r_report_, "r_report");
    // The captions of the first two also carry the count of the last run.
    const auto makeButton = [this](const char* name, const QString& caption,
                                   const QString& action) {
        // The four report buttons share r_report_ as their parent, which lets setRunning and
        // setLive disable them together through that one widget.
        return rowButton(r_report_, name, caption, action, 150);
    };
    b_update_report_ = makeButton("b_update_report", tr("&Update Report"), tr("Update Report"));
    b_update_report_by_group_ = makeButton(
        "b_update_report_by_group", tr("Update Report by &Group"), tr("Update Report by Group"));
    b_pdf_report_ = makeButton("b_pdf_report", tr("&Export to PDF"), tr("Export to PDF"));
    b_pdf_report_by_group_ = makeButton("b_pdf_report_by_group", tr("Export to PDF b&y Group"),
                                        tr("Export to PDF by Group"));
    buttons->addStretch(1);
    layout->addWidget(r_report_);

    // Live and each person once; under them the roll call.
    r_live_ = new QWidget(page);
    QHBoxLayout* live = controlRow(r_live_, "r_live");
    cb_live_ = new QCheckBox(tr("&Live"), r_live_);
    cb_live_->setObjectName(QStringLiteral("cb_live"));
    cb_live_->setAccessibleName(tr("Live: the list refreshes itself"));
    cb_live_->setToolTip(tr("The list refreshes itself; the zone, presence and clock types are "
                            "kept while it does"));
    live->addWidget(cb_live_);
    cb_per_person_ = new QCheckBox(tr("Each person &once"), r_live_);
    cb_per_person_->setObjectName(QStringLiteral("cb_per_person"));
    cb_per_person_->setAccessibleName(tr("Each person once, at their latest punch"));
    cb_per_person_->setToolTip(tr("Each person once, at their latest punch in any zone"));
    live->addWidget(cb_per_person_);
    live->addStretch(1);
    layout->addWidget(r_live_);
    // Kept apart from r_report_, so neither setRunning nor setLive disables the muster buttons.
    // Their state comes from showMuster.
    auto* musterRow = new QWidget(page);
    QHBoxLayout* muster = controlRow(musterRow, "r_muster");
    const auto musterButton = [musterRow](const char* name, const QString& caption,
                                          const QString& action) {
        return rowButton(musterRow, name, caption, action, 110);
    };
    b_muster_start_ = musterButton("b_muster_start", tr("Start &muster"), tr("Start muster"));
    b_muster_end_ = musterButton("b_muster_end", tr("E&nd muster"), tr("End muster"));
    b_muster_csv_ = musterButton("b_muster_csv", tr("Roll call C&SV"), tr("Roll call as CSV"));
    b_muster_print_ =
        musterButton("b_muster_print", tr("&Print roll call"), tr("Print the roll call"));
    muster->addStretch(1);
    layout->addWidget(musterRow);

    // One line for three kinds of news: showStateLine describes a good list in the normal colour,
    // while readyToRead and showListStale write their reasons in red.
    L_report_state_ = new QLabel(page);
    L_report_state_->setObjectName(QStringLiteral("L_report_state"));
    L_report_state_->setAccessibleName(tr("State of the list"));
    L_report_state_->setAlignment(Qt::AlignCenter);
    L_report_state_->setWordWrap(true);
    L_report_state_->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(L_report_state_);

    sg_ar_ = new QTableView(page);
    sg_ar_->setObjectName(QStringLiteral("sg_ar"));
    sg_ar_->setAccessibleName(tr("Who is present"));
    // The grid and, under it, the counts of its list per zone and clock type, both centred by
    // stretches at their sides (margins would become part of the window's minimum width).
    auto* gridHolder = new QWidget(page);
    auto* gridColumn = new QVBoxLayout(gridHolder);
    gridColumn->setContentsMargins(10, 6, 10, 6);
    gridColumn->setSpacing(4);
    gridRow_ = new QHBoxLayout;
    gridRow_->setContentsMargins(0, 0, 0, 0);
    gridRow_->addStretch(1);
    gridRow_->addWidget(sg_ar_);
    gridRow_->addStretch(1);
    gridColumn->addLayout(gridRow_, 1);

    auto* counts = new QWidget(gridHolder);
    counts->setObjectName(QStringLiteral("r_zone_counts"));
    counts->setFixedWidth(WidthSG(sg_ar_));
    auto* countsLayout = new QHBoxLayout(counts);
    countsLayout->setContentsMargins(0, 0, 0, 0);
    tv_zone_counts_ = new QTreeWidget(counts);
    tv_zone_counts_->setObjectName(QStringLiteral("tv_zone_counts"));
    tv_zone_counts_->setAccessibleName(tr("Count per zone and clock type"));
    tv_zone_counts_->setColumnCount(4);
    // showZoneCounts fills the columns by position, so this order of zone, in, out and count has
    // to match the order there.
    tv_zone_counts_->setHeaderLabels(
        {tr("Zone"), clockTypeCaption("in"), clockTypeCaption("out"), clockTypeCaption("count")});
    tv_zone_counts_->setRootIsDecorated(true);
    tv_zone_counts_->setUniformRowHeights(true);
    tv_zone_counts_->setFixedHeight(104);
    // A tree's header stretches its last column by default; this is turned off so that the spare
    // width goes to the zone names in column 0.
    tv_zone_counts_->header()->setStretchLastSection(false);
    tv_zone_counts_->header()->setMinimumSectionSize(56);
    tv_zone_counts_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= 3; ++column) {
        // 56 wide, or as wide as the clock type's caption needs.
        tv_zone_counts_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        tv_zone_counts_->headerItem()->setTextAlignment(column, Qt::AlignCenter);
    }
    countsLayout->addWidget(tv_zone_counts_, 1);
    auto* legend = new QLabel(clockTypeLegend(), counts);
    legend->setObjectName(QStringLiteral("L_clock_type_legend"));
    legend->setAccessibleName(tr("Clock type: red in, green out, purple count"));
    legend->setTextFormat(Qt::RichText);
    legend->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    countsLayout->addWidget(legend);
    auto* countsRow = new QHBoxLayout;
    countsRow->addStretch(1);
    countsRow->addWidget(counts);
    countsRow->addStretch(1);
    gridColumn->addLayout(countsRow);
    layout->addWidget(gridHolder, 1);
    return page;
}

// Makes one box per clock type, named and stored under "show_clock_type_" plus the type. The row
// must not have a layout yet, so this runs once for a row.
void TFMain::BuildClockTypeRow(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(60);
    layout->addStretch(1);
    for (const char* type : kClockTypes) {
        auto* box = new QCheckBox(clockTypeCaption(type), row);
        box->setObjectName(QStringLiteral("show_clock_type_") + QString::fromLatin1(type));
        box->setProperty(kClockType, QString::fromLatin1(type));
        box->setMinimumWidth(60);
        box->setAccessibleName(tr("Show the clock type %1").arg(clockTypeCaption(type)));
        const std::string name = std::string("show_clock_type_") + type;
        // The default stays when the store cannot be opened; the analyzer does not follow the
        // exception. NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores)
        bool checked = defaultBool(name); // in and count ticked, out not
        try {
            TAPIRegistry registry(settingsFolder(), true);
            checked = readBoolOrDefault(registry, name);
        } catch (const Error& e) {
            Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        }
        // Set before the signal is connected, so restoring a tick does not write it back to the
        // store.
        box->setChecked(checked);
        connect(box, &QCheckBox::toggled, this, [this, box] { ClockTypeCheckChange(box); });
        layout->addWidget(box);
    }
    layout->addStretch(1);
}

// The key is built from the untranslated type in the box's property, so "count" is stored under
// "show_clock_type_count" whatever language the caption is in. If storing fails, the box keeps its
// new state for this session.
void TFMain::ClockTypeCheckChange(QCheckBox* box) {
    try {
        TAPIRegistry::SetBool(settingsFolder(),
                              "show_clock_type_" +
                                  box->property(kClockType).toString().toStdString(),
                              box->isChecked());
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
}

// Gives the ticked types as a quoted list: with in and count ticked the text is "in","count",
// quotes included, and with none ticked it is empty. The types are fixed words without quotes, so
// no escaping is needed.
QString TFMain::CheckedClockTypes(const QWidget* row) {
    QString list;
    for (const std::string& type : tickedClockTypes(row)) {
        if (!list.isEmpty()) {
            list += QLatin1Char(',');
        }
        list += QLatin1Char('"') + qtext(type) + QLatin1Char('"');
    }
    return list;
}

void TFMain::imgConfigClick() {
    TC_->setCurrentWidget(TI_config_);
    FAppConfig_->VisualitzarSettings(true, false);
}

void TFMain::VisualitzaAplicacio() {
    // Filled before it is shown, so the page appears with its new content. While a background call
    // runs the refresh is skipped, but the page is still opened.
    imgRefreshClick();
    TC_->setCurrentWidget(TI_aplicacio_);
}

void TFMain::VisualitzaReport() {
    // The page is switched first because PrepareReportTab may leave for the settings page when it
    // fails; the other way round, this line would bring the operator back to a report page without
    // its lists.
    TC_->setCurrentWidget(TI_Report_);
    PrepareReportTab();
}

// Rebuilds the zone list and the presence dialog's choices from the store on each visit. Visiting
// the page therefore starts again from current presence and the stored zone.
void TFMain::PrepareReportTab() {
    try {
        TAPIRegistry registry(settingsFolder(), true);
        const ZoneSelector selector = ZoneList(registry);
        // Clearing and refilling the list changes its current index. Unblocked, the handler would
        // store the first entry as the selected zone and lose the operator's choice.
        const QSignalBlocker blocker(cb_zones_);
        cb_zones_->clear();
        for (const std::string& entry : selector.entries) {
            // The first entry stands for every zone: shown in words, never read back as a zone.
            cb_zones_->addItem(cb_zones_->count() == 0 && entry == ZoneSelector::kAllZones
                                   ? tr("All Zones")
                                   : qtext(entry));
        }
        // The entries are added in the order of the selector, so its index can be used directly.
        // None selected becomes -1, an empty selection.
        cb_zones_->setCurrentIndex(selector.selected ? static_cast<int>(*selector.selected) : -1);
        // kDefaultList is passed with its length, so it needs no terminating zero. StartingValue
        // reports failure by its result, which is turned into an Error here to share the handling
        // below.
        if (!fDTF_->StartingValue(QString::fromLatin1(PresenceWindow::kDefaultList.data(),
                                                      PresenceWindow::kDefaultList.size()))) {
            throw Error("the read-back list cannot be built");
        }
    } catch (const Error&) {
        Dialogs::current().error(this, QStringLiteral("--> ERROR: No \"ZONE\" Exits"));
        // Without zones or a read-back list the page cannot be used, so the operator is taken to
        // the settings page, where zones are defined.
        VisualitzaAplicacio();
    }
}

void TFMain::imgRefreshClick() {
    // A refresh while a call to the server is answered would rebuild the tabs under it.
    if (backgroundCallRunning()) {
        return;
    }
    // Zones, devices and event types are each guarded separately, so that one that fails, for
    // example when the server does not answer, does not keep the others from being refreshed. The
    // zones come first because their Upload may store an empty list, which the devices tab then
    // reads.
    if (zonesRefresh_) {
        try {
            zonesRefresh_();
        } catch (const Error& e) {
            Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        }
    }
    if (devicesRefresh_) {
        try {
            devicesRefresh_();
        } catch (const Error& e) {
            Dialogs::current().error(this, qtext("ERROR getDeviceList:" + e.message()));
        }
    }
    try {
        eventTypes_->Upload(gAPI());
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("ERROR getEventTypes:" + e.message()));
    }
    const std::string header = storedReportHeader();
    // The text for an empty header is only shown: setText does not set off textEdited, so the
    // stored value stays empty.
    E_ReportHeader_->setText(qtext(header.empty() ? reportHeaderShownWhenEmpty() : header));
}

// An empty result means either that no header text is stored or that the store could not be read;
// in the second case the dialog has already told the operator.
std::string TFMain::storedReportHeader() {
    try {
        TAPIRegistry registry(settingsFolder(), true);
        return readStringOrDefault(registry, "E_ReportHeader");
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        return {};
    }
}

// The signal brings the new tab after the change, so the tab being left is remembered in
// aplicacioTab_. Leaving the zones tab refreshes the page, because the devices tab is built from
// the zones that may just have been edited. Moving between the other tabs reads nothing.
void TFMain::TC_aplicacioChanging(int index) {
    const int previous = aplicacioTab_;
    aplicacioTab_ = index;
    if (TC_aplicacio_->widget(previous) == TI_Zones_ && index != previous) {
        imgRefreshClick();
    }
}

// Runs for each edit, so the header is saved without a separate step and a report printed right
// afterwards uses it.
void TFMain::EditChangeTracking() {
    try {
        TAPIRegistry::SetString(settingsFolder(), "E_ReportHeader",
                                E_ReportHeader_->text().toStdString());
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
}

bool TFMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QPushButton*>(watched);
        // Return is the main key and Enter the one on the number pad. Returning true ends the
        // event here, so that the key does not also act elsewhere.
        if (button != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
        // Space is taken over only while a muster is open. Otherwise it goes on to the grid with
        // its usual meaning.
        if (watched == sg_ar_ && key == Qt::Key_Space && musterOpen()) {
            const QModelIndex current = sg_ar_->currentIndex();
            TAttendanceGridModel* model = gridModel(sg_ar_);
            if (current.isValid() && model != nullptr) {
                // Asks for the opposite of the row's present mark. The current row is a line of
                // the grid as shown, and shownRow turns it into the person on that line.
                MarkRequested(current.row(), !model->marked(model->shownRow(current.row())));
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFMain::showZoneCounts(const std::vector<AttendanceRow>& rows) {
    // One line per zone, its sub-zones under it ("Plant#Hall" under "Plant").
    tv_zone_counts_->clear();
    std::map<std::string, QTreeWidgetItem*> items;
    // The items are kept by full zone name so that a sub-zone can find its parent. This needs
    // countsPerZone to give "Plant" before "Plant#Hall", since at() throws for a parent not yet in
    // the map.
    for (const auto& [zone, counts] : countsPerZone(rows)) {
        // The last '#' splits off the final part: "Plant#Hall#Desk" is cut at position 10, goes
        // under "Plant#Hall" and shows as "Desk", with the full name in its tooltip.
        const std::size_t cut = zone.rfind('#');
        QTreeWidgetItem* parent =
            cut == std::string::npos ? nullptr : items.at(zone.substr(0, cut));
        auto* item = parent != nullptr ? new QTreeWidgetItem(parent)
                                       : new QTreeWidgetItem(tv_zone_counts_);
        items[zone] = item;
        item->setText(0, zone.empty() ? tr("(no zone)")
                                      : qtext(cut == std::string::npos ? zone
                                                                       : zone.substr(cut + 1)));
        item->setToolTip(0, zone.empty() ? tr("(no zone)") : qtext(zone));
        int column = 1;
        // The counts fill columns 1 to 3 in the order of the header's in, out and count.
        for (const std::size_t n : {counts.in, counts.out, counts.count}) {
            item->setText(column, QString::number(n));
            item->setTextAlignment(column++, Qt::AlignCenter);
        }
    }
    tv_zone_counts_->sortItems(0, Qt::AscendingOrder);
    tv_zone_counts_->expandAll();
}

// The flag is what b_pdf_reportClick and closeEvent test; disabling the controls makes the same
// state visible. The bottom panel is included, so the operator cannot leave for a page that
// changes the settings or the client during a run.
void TFMain::setRunning(bool running) {
    running_ = running;
    for (QWidget* w :
         {static_cast<QWidget*>(r_report_), static_cast<QWidget*>(cb_zones_),
          static_cast<QWidget*>(btn_read_events_from_), static_cast<QWidget*>(r_show_clock_type_),
          static_cast<QWidget*>(FAppBottomPanel_)}) {
        w->setEnabled(!running);
    }
}

// The check shared by report runs and Live. It fills `clock_types` in any case, and on false the
// operator has already been told why, so the caller just returns.
bool TFMain::readyToRead(std::vector<std::string>& clock_types) {
    clock_types = tickedClockTypes(r_show_clock_type_);
    // No clock type ticked: nothing is read, shown or changed; the line over the grid says why.
    if (clock_types.empty()) {
        L_report_state_->setStyleSheet(QStringLiteral("color: #B00000;"));
        L_report_state_->setText(
            tr("No clock type is ticked: tick in, out or count to run a report."));
        return false;
    }
    // Without punch event types the server has nothing to give: say where they are chosen.
    try {
        TAPIRegistry registry(settingsFolder(), true);
        if (readStringOrDefault(registry, "event_type_punches").empty()) {
            Dialogs::current().error(this,
                                     tr("No punch event type is chosen, so no punch can be read.\n"
                                        "Choose them under \"Punch Event Types\" on the "
                                        "application-settings page (the second image below)."));
            return false;
        }
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        return false;
    }
    return true;
}

// Handles the four report buttons, told apart by their tag: the tag decides between grid and PDF
// and between grouped and plain. The checks come first, then the run, then its failures, and only
// a completed run changes the list or prints.
void TFMain::b_pdf_reportClick(QPushButton* Sender) {
    if (running_ || Sender == nullptr) {
        return;
    }
    ReportRunRequest request;
    if (!readyToRead(request.clock_types)) {
        return;
    }
    const QString tag = Sender->property(kTag).toString();
    // Matches "UpdateReportbyGroup" and "ExportToPDFbyGroup".
    request.by_group = tag.endsWith(QStringLiteral("byGroup"));
    request.per_person = cb_per_person_->isChecked();
    // Index 0 is the translated entry for all zones and -1 means no selection; both give an empty
    // zone. Passing the caption of entry 0 would ask for a zone with that name.
    request.zone = cb_zones_->currentIndex() > 0 ? cb_zones_->currentText().toStdString() : "";
    // The zone and, further down, the bounds are copied because the request is moved into the run,
    // while the texts describing the result are made afterwards.
    const std::string zone = request.zone;
    request.client = gAPI();
    if (request.client == nullptr) {
        return;
    }

    std::optional<std::string> error;
    ReportRunAnswer answer;
    const bool toGrid =
        tag == QStringLiteral("UpdateReport") || tag == QStringLiteral("UpdateReportbyGroup");
    std::string from;
    std::string until;
    try {
        // Raises Error when no read-back entry is selected. That happens before the controls are
        // disabled, and the catch below copes with both cases.
        fDTF_->GetParameters(request.from, request.until);
        from = request.from;
        until = request.until;
        setRunning(true);
        answer = runReportWithProgress(this, std::move(request));
        // The controls are enabled again before any message is shown; the catch does the same, so
        // an Error does not leave the page locked.
        setRunning(false);
        error = answer.error;
    } catch (const Error& e) {
        setRunning(false);
        error = e.message();
    }
    if (error) {
        // Only a run meant for the grid makes the list there out of date. A failed PDF run says
        // nothing about the list on screen, so the state line is left alone.
        if (toGrid) {
            showListStale(tr("the last run failed: %1").arg(qtext(*error)));
        }
        Dialogs::current().error(this, qtext(reportErrorMessage(*error)));
        return;
    }
    if (answer.result.outcome != ReportOutcome::Completed) {
        // The operator chose to cancel, so there is no dialog, just the note that the list shown
        // is not from this run.
        if (toGrid && answer.result.outcome == ReportOutcome::Cancelled) {
            showListStale(tr("the last run was cancelled"));
        }
        return;
    }
    // Taken now because the rows are moved into the grid further down, after which the result can
    // no longer be counted.
    const int count = static_cast<int>(answer.result.count());
    // Rows the server sent that could not be read stand beside the count.
    const QString skipped =
        answer.result.skipped == 0 ? QString() : tr(", %1 skipped").arg(answer.result.skipped);
    if (tag == QStringLiteral("UpdateReport") || tag == QStringLiteral("UpdateReportbyGroup")) {
        try {
            // The zone counts have to read the rows before the next line moves them away.
            showZoneCounts(answer.result.rows);
            RefrescarSG(sg_ar_, std::move(answer.result.rows));
        } catch (const Error& e) {
            showListStale(tr("the last run failed: %1").arg(qtext(e.message())));
            Dialogs::current().error(this, qtext(reportErrorMessage(e.message())));
            return;
        }
        showListCurrent(static_cast<std::size_t>(count), from, until);
        if (tag == QStringLiteral("UpdateReport")) {
            // With 12 rows and 2 skipped the caption reads "Upd.Rep. (#12, 2 skipped)", and with
            // none skipped "Upd.Rep. (#12)". The accessible name stays as it was made.
            b_update_report_->setText(tr("&Upd.Rep. (#%1%2)").arg(count).arg(skipped));
        } else {
            b_update_report_by_group_->setText(
                tr("Upd.Rep. by &Grp (#%1%2)").arg(count).arg(skipped));
        }
    }
    if (tag == QStringLiteral("ExportToPDF") || tag == QStringLiteral("ExportToPDFbyGroup")) {
        const std::string header = storedReportHeader();
        std::string msg; // a failing preview's message is not shown
        // The printed header says what the list is of, beside the printing time.
        ReportPDF(this, answer.result.rows, tag == QStringLiteral("ExportToPDFbyGroup"),
                  report::printedHeader(header), msg, report::listedWindow(from, until, zone));
    }
}

// Keeps the facts of the list in members rather than just writing them, because showStateLine
// repeats them later, for example after a mark, without a new read.
void TFMain::showListCurrent(std::size_t count, const std::string& from, const std::string& until) {
    listAsOf_ = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    listWindow_ = tr("events from %1 until %2").arg(windowBound(from), windowBound(until));
    listCount_ = count;
    showStateLine();
}

void TFMain::showStateLine() {
    const TAttendanceGridModel* model = gridModel(sg_ar_);
    if (listAsOf_.isEmpty() || model == nullptr || model->stale()) {
        return; // no list yet, or the stale line stays until a good one
    }
    // Takes away the red left by an earlier failure or refusal.
    L_report_state_->setStyleSheet(QString());
    // An ended muster still counts here, since muster_ keeps it until the next one starts. The
    // values are filled in with a single arg call, so a percent sign inside one of them is not
    // taken for another placeholder.
    QString line =
        muster_ ? tr("%1 shown, %2 unaccounted, as of %3 (%4)")
                      .arg(QString::number(listCount_),
                           QString::number(unaccountedCount(rollCall())), listAsOf_, listWindow_)
                : tr("%1 shown, as of %2 (%3)")
                      .arg(QString::number(listCount_), listAsOf_, listWindow_);
    // A Live list without the server's event stream refreshes by the clock only.
    if (live_->active() && live_->streamLost()) {
        // Converted to seconds as a double so that a fraction is kept: 1500 milliseconds show as
        // 1.5.
        const double seconds = std::chrono::duration<double>(live_->interval()).count();
        line = tr("%1; refreshing every %2 s: %3")
                   .arg(line, QString::number(seconds), qtext(live_->streamReason()));
    }
    L_report_state_->setText(line);
}

// Holds the choices that the running Live list was started with, since changing them would not
// reach it. Unlike setRunning, this leaves the bottom panel enabled, so the operator can visit
// other pages meanwhile.
void TFMain::setLive(bool on) {
    for (QWidget* w :
         {static_cast<QWidget*>(r_report_), static_cast<QWidget*>(cb_zones_),
          static_cast<QWidget*>(btn_read_events_from_), static_cast<QWidget*>(r_show_clock_type_)}) {
        w->setEnabled(!on);
    }
    if (!on) {
        live_->stop();
    }
}

// Gathers what the refresher needs into one request and starts it. If something is missing, the
// box is unticked again and no control has been disabled yet.
void TFMain::LiveToggled(bool on) {
    if (!on) {
        setLive(false);
        return;
    }
    const auto refuse = [this] {
        // Without the blocker, unticking the box would call this method again as though the
        // operator had switched Live off.
        const QSignalBlocker blocker(cb_live_);
        cb_live_->setChecked(false);
    };
    LiveRequest request;
    if (!readyToRead(request.clock_types)) {
        refuse();
        return;
    }
    // The interval the page shows (stored as it changes).
    const std::chrono::milliseconds interval = std::chrono::seconds(E_live_interval_->value());
    std::string stream_url;
    try {
        TAPIRegistry registry(settingsFolder(), true);
        // The refresher gets connection options instead of gAPI(), so it works with a session of
        // its own.
        request.transport = transportOptionsFromSettings(registry);
        stream_url = readStringOrDefault(registry, "bs2-api-stream-url");
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        refuse();
        return;
    }
    // As for a report run, entry 0 or no selection means every zone, given as an empty text.
    request.zone = cb_zones_->currentIndex() > 0 ? cb_zones_->currentText().toStdString() : "";
    request.settings_folder = settingsFolder();
    request.settings_access = SettingsAccess::ReadOnly;
    // The controls are disabled before the start, so the choices on the page stay those of the
    // request.
    setLive(true);
    live_->start(std::move(request), interval, cb_per_person_->isChecked(), std::move(stream_url));
}

// Takes over the latest update. On failure the old rows stay in the grid, marked as out of date,
// and the next good update replaces them.
void TFMain::LiveRefreshed() {
    const LiveUpdate& update = live_->last();
    if (!update.ok) {
        showListStale(tr("the last refresh failed: %1").arg(qtext(update.error)));
        return;
    }
    // Both the people who arrived and those who left count as changed; they are joined into one
    // list for the grid's update.
    std::vector<AttendanceRow> changed = update.arrived;
    changed.insert(changed.end(), update.left.begin(), update.left.end());
    try {
        showZoneCounts(update.rows);
        UpdateSG(sg_ar_, update.rows, changed, update.per_person);
    } catch (const Error& e) {
        showListStale(tr("the last refresh failed: %1").arg(qtext(e.message())));
        return;
    }
    // The time comes from the update itself and not from the clock here, so the line tells when
    // the data was read.
    listAsOf_ = qtext(formatLocalDatahora(update.at));
    // The empty second bound is shown as "now", since a Live list has no fixed end.
    listWindow_ = tr("events from %1 until %2").arg(windowBound(update.from), windowBound({}));
    listCount_ = update.rows.size();
    showStateLine();
}

// The store is opened at its first use and then kept. If opening fails, the operator is told and
// null is returned, and the next call tries again, so callers have to test the result.
MusterStore* TFMain::musterStore() {
    if (musters_ == nullptr) {
        try {
            musters_ = std::make_unique<MusterStore>(musterFilePath());
        } catch (const Error& e) {
            Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        }
    }
    return musters_.get();
}

void TFMain::loadOpenMuster() {
    MusterStore* store = musterStore();
    if (store == nullptr) {
        return;
    }
    try {
        muster_ = store->openMuster();
        // Marks belong to a muster's id; without an open muster the list is emptied, so that old
        // marks do not stay beside it.
        marks_ = muster_ ? store->marks(muster_->id) : std::vector<RollCallMark>{};
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    showMuster();
}

// muster_ may also hold one that has ended, kept for its roll call, so having a value is not
// enough: the end time must still be empty.
bool TFMain::musterOpen() const {
    return muster_ && muster_->ended.empty();
}

void TFMain::showMuster() {
    // The muster ended last stays for its roll call until the next one starts.
    b_muster_start_->setEnabled(!musterOpen());
    b_muster_end_->setEnabled(musterOpen());
    b_muster_csv_->setEnabled(muster_.has_value());
    b_muster_print_->setEnabled(muster_.has_value());
    b_muster_end_->setToolTip(
        musterOpen() ? tr("End the muster of %1").arg(qtext(muster_->started)) : QString());
    // Two states are kept apart: no set at all means that no muster is open, and an empty set
    // means one is open with nobody marked yet.
    std::optional<std::set<std::string>> marked;
    if (musterOpen()) {
        marked.emplace();
        for (const RollCallMark& mark : marks_) {
            marked->insert(mark.userid);
        }
    }
    if (TAttendanceGridModel* model = gridModel(sg_ar_)) {
        // The model gets the user ids alone; marks_ keeps the full entries for the roll call and
        // its exports.
        model->setMarks(std::move(marked));
    }
    ShowMarkColumnSG(sg_ar_, musterOpen());
    // The number of unaccounted people depends on the marks, so the line is written again after
    // each change.
    showStateLine();
}

void TFMain::StartMusterClick() {
    MusterStore* store = musterStore();
    // One muster at a time: with one open already, a start does nothing.
    if (store == nullptr || musterOpen()) {
        return;
    }
    try {
        muster_ = store->start(formatLocalDatahora(nowMoment()));
        // Cleared only after the store has started the new muster. If that raises, the previous
        // muster and its marks are still there for its roll call.
        marks_.clear();
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    showMuster();
}

// Asks first, with No as the default answer, because ending cannot be undone from this window.
void TFMain::EndMusterClick() {
    MusterStore* store = musterStore();
    if (store == nullptr || !musterOpen()) {
        return;
    }
    if (!Dialogs::current().question(
            this, tr("End muster"),
            tr("End the muster of %1? Its roll call can no longer be changed.")
                .arg(qtext(muster_->started)),
            DefaultAnswer::No)) {
        return;
    }
    try {
        // The ended muster replaces the open one, which keeps the CSV and print buttons usable. If
        // the store raises, muster_ is unchanged and the muster is still open.
        muster_ = store->end(formatLocalDatahora(nowMoment()));
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    showMuster();
}

// Built from the rows now in the grid and the marks, without a new read, so it is as current as
// the list shown. Without a model the marks alone are used.
std::vector<RollCallLine> TFMain::rollCall() const {
    const TAttendanceGridModel* model = gridModel(sg_ar_);
    return rollCallLines(model != nullptr ? model->rows() : std::vector<AttendanceRow>{}, marks_);
}

// Reached from the grid's own signal and from Space in eventFilter. The line is checked against
// the model because it is a position on the screen, and the list may have changed in the meantime.
void TFMain::MarkRequested(int line, bool mark) {
    TAttendanceGridModel* model = gridModel(sg_ar_);
    MusterStore* store = musterStore();
    if (!musterOpen() || model == nullptr || store == nullptr || line < 0 ||
        line >= model->rowCount()) {
        return;
    }
    // A copy, so the row stays the same whatever happens to the model during the calls below.
    const AttendanceRow row = model->shownRow(line);
    // Marks are kept by user id, so a row without one cannot be marked.
    if (row.userid.empty()) {
        return;
    }
    try {
        if (mark) {
            std::string operatorLogin;
            {
                TAPIRegistry registry(settingsFolder(), true);
                // The login stored for the connection is recorded as the person who set the mark.
                // The inner block closes the settings before the muster store is written.
                operatorLogin = readStringOrDefault(registry, "bs2-userid");
            }
            store->mark(RollCallMark{row.userid, row.name, row.zone,
                                     formatLocalDatahora(nowMoment()), operatorLogin});
        } else {
            store->unmark(row.userid);
        }
        // Read back from the store rather than changed in memory, so the marks shown are those
        // that were really saved.
        marks_ = store->marks(muster_->id);
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    // Also runs after a failure, which sets the grid's marks back to what marks_ holds.
    showMuster();
}

void TFMain::MusterCsvClick() {
    // Tests for any muster, open or ended, so the roll call of the last one can still be exported.
    if (!muster_) {
        return;
    }
    QString name = qtext("roll_call_" + muster_->started + ".csv");
    // The start time goes into the suggested name, and Windows allows no colon in a file name:
    // "08:30:00" becomes "08-30-00" and spaces become underscores.
    name.replace(u' ', u'_').replace(u':', u'-');
    const QString path = Dialogs::current().saveFileName(this, tr("Save the roll call as CSV"),
                                                         name, tr("CSV files (*.csv)"));
    // An empty path means that the operator cancelled the dialog.
    if (path.isEmpty()) {
        return;
    }
    try {
        const TAttendanceGridModel* model = gridModel(sg_ar_);
        AtomicFile file(path.toStdString());
        file.write(musterCsv(model != nullptr ? model->rows() : std::vector<AttendanceRow>{},
                             marks_));
        // Reached only when the whole text was written; an Error before it skips the commit and is
        // shown below.
        file.commit();
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
}

void TFMain::PrintRollCallClick() {
    if (!muster_) {
        return;
    }
    std::string msg;
    RollCallPDF(this,
                report::rollCallContent(*muster_, rollCall(), report::printingMoment()),
                msg);
    // RollCallPDF reports trouble through `msg`, and an empty text means there is nothing to tell.
    if (!msg.empty()) {
        Dialogs::current().error(this, qtext("--> ERROR: " + msg));
    }
}

void TFMain::showListStale(const QString& reason) {
    // Without an earlier good list there is nothing to call stale, so just the reason for the
    // missing list is given.
    if (listAsOf_.isEmpty()) {
        L_report_state_->setStyleSheet(QStringLiteral("color: #B00000;"));
        L_report_state_->setText(tr("No list: %1").arg(reason));
        return;
    }
    if (TAttendanceGridModel* model = gridModel(sg_ar_)) {
        // The flag does more than mark the grid: while it is set, showStateLine leaves the red
        // line in place, so a mark or a stream change cannot hide the failure.
        model->setStale(true);
    }
    L_report_state_->setStyleSheet(QStringLiteral("color: #B00000;"));
    L_report_state_->setText(
        tr("STALE: the list of %1 (%2) is shown; %3").arg(listAsOf_, listWindow_, reason));
}

void TFMain::closeEvent(QCloseEvent* event) {
    // A run or a call to the server uses the frame's client, which closing releases: the window
    // waits for them.
    if (running_ || startUpPending_ || backgroundCallRunning()) {
        // Ignoring the event keeps the window open. The operator has to close it again once the
        // work has finished.
        event->ignore();
        return;
    }
    // The Live list stops first; its own session never uses the frame's client.
    live_->stop();
    // FormClose: the frame stores the window's size and position and releases the client.
    try {
        // A failure here is shown but does not hold the window open: the event is accepted either
        // way.
        FAppConfig_->Tancar(this, true);
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    event->accept();
}

} // namespace quillmere
