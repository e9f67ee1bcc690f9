#include "ui/shell/main_window.h"

#include "adapters/biostar_punch_source.h"
#include "core/attendance/layout/report_layout.h"
#include "core/attendance/people_view.h"
#include "core/attendance/report_run.h"
#include "core/base/atomic_file.h"
#include "core/base/error.h"
#include "core/base/time.h"
#include "core/biostar/biostar_client.h"
#include "core/settings/app_identity.h"
#include "core/settings/connection.h"
#include "core/settings/registry.h"
#include "core/settings/report_settings.h"
#include "core/settings/value_map.h"
#include "core/zones/device_settings.h"
#include "core/zones/zone_tree.h"
#include "frontend/login_test.h"
#include "painter/report_painter.h"
#include "ui/attendance/attendance_grid.h"
#include "ui/attendance/live_refresher.h"
#include "ui/attendance/report_pdf.h"
#include "ui/attendance/report_progress.h"
#include "ui/settings/event_types_box.h"
#include "ui/settings/settings_frame.h"
#include "ui/shell/bottom_panel.h"
#include "ui/shell/presence_dialog.h"
#include "ui/widgets/background_call.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/qt_text.h"
#include "ui/zones/devices_tab.h"
#include "ui/zones/zones_tab.h"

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
const char* const kClockTypes[] = {"in", "out", "count"};
const char* const kTag = "tag";
// The clock type a check box stands for: its caption is that type in the operator's language.
const char* const kClockType = "clockType";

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
    qobject_cast<QHBoxLayout*>(row->layout())->addWidget(button);
    return button;
}

// A read-window bound as the operator reads it: local "yyyy-mm-dd hh:nn"; an empty bound is
// "now", a text that is no ISO 8601 moment stays as it is.
QString windowBound(const std::string& iso) {
    if (iso.empty()) {
        return QCoreApplication::translate("quillmere::MainWindow", "now");
    }
    return qtext(report::windowBound(iso));
}

Moment nowMoment() {
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// The clock types whose boxes in `row` are ticked, in the row's order.
std::vector<std::string> tickedClockTypes(const QWidget* row) {
    std::vector<std::string> types;
    for (const QObject* child : row->children()) {
        const auto* box = qobject_cast<const QCheckBox*>(child);
        if (box != nullptr && box->isChecked()) {
            types.push_back(box->property(kClockType).toString().toStdString());
        }
    }
    return types;
}

} // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    // The identity before anything reads a name derived from it.
    setQuillmereIdentity();
    setObjectName(QStringLiteral("main_window"));
    resize(668, 618);

    tabs_ = new QStackedWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    bottomPanel_ = new BottomPanel(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tabs_, 1);
    layout->addWidget(bottomPanel_);

    connectionPage_ = new QWidget;
    connectionPage_->setObjectName(QStringLiteral("connection_page"));
    settingsFrame_ = new SettingsFrame(connectionPage_);
    settingsFrame_->setObjectName(QStringLiteral("settings_frame"));
    auto* configLayout = new QVBoxLayout(connectionPage_);
    configLayout->setContentsMargins(0, 0, 0, 0);
    configLayout->addWidget(settingsFrame_);
    connect(settingsFrame_, &SettingsFrame::bottomPanelVisibilityChanged, bottomPanel_,
            &QWidget::setVisible);
    connect(settingsFrame_, &SettingsFrame::backRequested, this, &MainWindow::showReportPage);
    applicationPage_ = buildApplicationPage();
    reportPage_ = buildReportPage();
    tabs_->addWidget(connectionPage_);
    tabs_->addWidget(applicationPage_);
    tabs_->addWidget(reportPage_);

    // The first settings tab's caption; the window opens on the connection page.
    applicationTabs_->setTabText(applicationTabs_->indexOf(applicationMainPage_),
                                 tr("&Configuration Parameters"));
    tabs_->setCurrentWidget(connectionPage_);
    // The connection: geometry restored, stored connection loaded and tested.
    // The login test itself runs once the window shows (startUpTest), so the window never waits
    // for the server before it appears.
    settingsFrame_->initialize(this, true, bottomPanel_->applicationButton(), kDefaultClientWidth,
                               kDefaultClientHeight, true);
    // A zone chosen on the report page is stored as the selected one.
    connect(zoneBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            try {
                SettingsStore registry(settingsFolder(), true);
                selectZone(registry, static_cast<std::size_t>(index));
            } catch (const Error& e) {
                Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
            }
        }
    });
    // The presence dialog, opened by the button whose caption describes its choice.
    presenceDialog_ = new PresenceDialog(this, presenceButton_);
    connect(presenceButton_, &QPushButton::clicked, presenceDialog_,
            &PresenceDialog::setParameters);
    buildClockTypeRow(clockTypeRow_);
    // Tab walks the report page top to bottom: zone, presence, the clock types, the four
    // buttons, the grid. Enter on a focused button clicks it.
    {
        std::vector<QWidget*> order = {zoneBox_, presenceButton_};
        for (QObject* child : clockTypeRow_->children()) {
            if (auto* box = qobject_cast<QCheckBox*>(child)) {
                order.push_back(box);
            }
        }
        for (QWidget* w : std::initializer_list<QWidget*>{
                 updateReportButton_, updateReportByGroupButton_, pdfReportButton_,
                 pdfReportByGroupButton_, liveBox_, perPersonBox_, startMusterButton_,
                 endMusterButton_, rollCallCsvButton_, printRollCallButton_, grid_}) {
            order.push_back(w);
        }
        for (std::size_t i = 1; i < order.size(); ++i) {
            QWidget::setTabOrder(order[i - 1], order[i]);
        }
        for (QPushButton* button :
             {presenceButton_, updateReportButton_, updateReportByGroupButton_, pdfReportButton_,
              pdfReportByGroupButton_, startMusterButton_, endMusterButton_, rollCallCsvButton_,
              printRollCallButton_}) {
            button->installEventFilter(this);
        }
    }
    // The four report buttons carry the tag that says what their run produces.
    updateReportButton_->setProperty(kTag, QStringLiteral("UpdateReport"));
    updateReportByGroupButton_->setProperty(kTag, QStringLiteral("UpdateReportbyGroup"));
    pdfReportButton_->setProperty(kTag, QStringLiteral("ExportToPDF"));
    pdfReportByGroupButton_->setProperty(kTag, QStringLiteral("ExportToPDFbyGroup"));
    for (QPushButton* button : {updateReportButton_, updateReportByGroupButton_, pdfReportButton_,
                                pdfReportByGroupButton_}) {
        connect(button, &QPushButton::clicked, this, [this, button] { printReport(button); });
    }
    setUpGrid(grid_);
    grid_->installEventFilter(this);
    connect(gridModel(grid_), &AttendanceGridModel::markRequested, this,
            &MainWindow::markRequested);
    // The Live list and the roll call.
    live_ = new LiveRefresher(this);
    live_->setObjectName(QStringLiteral("live"));
    connect(live_, &LiveRefresher::refreshed, this, &MainWindow::liveRefreshed);
    connect(live_, &LiveRefresher::streamChanged, this, &MainWindow::showStateLine);
    connect(liveBox_, &QCheckBox::toggled, this, &MainWindow::liveToggled);
    connect(perPersonBox_, &QCheckBox::toggled, this, [this](bool on) {
        live_->setPerPerson(on);
        live_->refreshNow();
    });
    connect(startMusterButton_, &QPushButton::clicked, this, &MainWindow::startMuster);
    connect(endMusterButton_, &QPushButton::clicked, this, &MainWindow::endMuster);
    connect(rollCallCsvButton_, &QPushButton::clicked, this, &MainWindow::saveRollCallCsv);
    connect(printRollCallButton_, &QPushButton::clicked, this, &MainWindow::printRollCall);
    // The devices tab uses the frame's client and is rebuilt on every refresh.
    {
        auto* devices =
            new DevicesTab(devicesPage_, sharedClient(), tr("Devices to Punch"), "device_");
        auto* devicesLayout = new QVBoxLayout(devicesPage_);
        devicesLayout->setContentsMargins(0, 0, 0, 0);
        devicesLayout->addWidget(devices);
        devicesRefresh_ = [this, devices] {
            SettingsStore registry(settingsFolder(), true);
            devices->clean();
            devices->setClient(
                sharedClient()); // the frame's client of the moment (none once closed)
            devices->upload(mainWindowClockTypesJson(), storedZonesJson(registry), 16, true);
        };
    }
    // The bottom panel follows the pages; its images lead from one page to another.
    bottomPanel_->initialize(tabs_, connectionPage_, applicationPage_, nullptr, nullptr,
                             reportPage_, HelpMode::helpSingle);
    bottomPanel_->addRefresh(bottomPanel_->refreshButtonA(), applicationPage_, tr("Refresh"));
    connect(bottomPanel_->applicationButton(), &QPushButton::clicked, this,
            &MainWindow::showApplicationPage);
    connect(bottomPanel_->configButton(), &QToolButton::clicked, this,
            &MainWindow::openConnectionPage);
    connect(bottomPanel_->settingsButton(), &QToolButton::clicked, this,
            &MainWindow::showApplicationPage);
    connect(bottomPanel_->applicationPageButton(), &QToolButton::clicked, this,
            &MainWindow::showReportPage);
    connect(bottomPanel_->refreshButtonA(), &QToolButton::clicked, this,
            &MainWindow::showApplicationPage);
    tabs_->setCurrentWidget(connectionPage_);
    showMuster();
    if (!settingsFrame_->mustEnd()) {
        // A muster not ended when the program last closed is open again, its marks kept.
        loadOpenMuster();
        startUpPending_ = true;
        QTimer::singleShot(0, this, &MainWindow::startUpTest);
    }
}

void MainWindow::startUpTest() {
    // A tested connection opens the report page.
    const bool connected = settingsFrame_->startUpTest(true);
    startUpPending_ = false;
    if (connected) {
        showReportPage();
    } else {
        tabs_->setCurrentWidget(connectionPage_);
    }
}

MainWindow::~MainWindow() = default;

bool MainWindow::startedUp() const {
    return !settingsFrame_->mustEnd();
}

BioStarClient* MainWindow::sharedClient() const {
    return settingsFrame_->sharedClient();
}

QWidget* MainWindow::buildApplicationPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("application_page"));
    applicationTabs_ = new QTabWidget(page);
    applicationTabs_->setObjectName(QStringLiteral("application_tabs"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(applicationTabs_);

    applicationMainPage_ = new QWidget;
    applicationMainPage_->setObjectName(QStringLiteral("application_main_page"));
    auto* header = new QWidget(applicationMainPage_);
    header->setObjectName(QStringLiteral("report_header_row"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(8, 2, 8, 2);
    auto* label = new QLabel(tr("Report Header"), header);
    label->setObjectName(QStringLiteral("report_header_label"));
    reportHeaderEdit_ = new QLineEdit(QStringLiteral("List of Employees in the company"), header);
    reportHeaderEdit_->setObjectName(QStringLiteral("E_ReportHeader"));
    reportHeaderEdit_->setAccessibleName(tr("Report Header"));
    label->setBuddy(reportHeaderEdit_);
    connect(reportHeaderEdit_, &QLineEdit::textEdited, this, &MainWindow::trackEdits);
    headerLayout->addWidget(label);
    headerLayout->addWidget(reportHeaderEdit_);
    auto* liveRow = new QHBoxLayout;
    liveRow->setContentsMargins(0, 4, 0, 0);
    auto* liveLabel = new QLabel(tr("&Live list: refresh every"), header);
    liveLabel->setObjectName(QStringLiteral("live_interval_label"));
    liveIntervalEdit_ = new QSpinBox(header);
    liveIntervalEdit_->setObjectName(QStringLiteral("live_interval"));
    liveIntervalEdit_->setRange(1, 3600);
    liveIntervalEdit_->setSuffix(tr(" s"));
    liveIntervalEdit_->setAccessibleName(tr("Seconds between two refreshes of the Live list"));
    liveLabel->setBuddy(liveIntervalEdit_);
    try {
        SettingsStore registry(settingsFolder(), true);
        liveIntervalEdit_->setValue(positiveSetting(registry, "live-interval"));
    } catch (const Error&) {
        liveIntervalEdit_->setValue(defaultInteger("live-interval"));
    }
    connect(liveIntervalEdit_, &QSpinBox::valueChanged, this, [this](int seconds) {
        try {
            SettingsStore::setInteger(settingsFolder(), "live-interval", seconds);
        } catch (const Error& e) {
            Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        }
    });
    liveRow->addWidget(liveLabel);
    liveRow->addWidget(liveIntervalEdit_);
    liveRow->addStretch(1);
    headerLayout->addLayout(liveRow);
    eventTypes_ = new EventTypesBox(applicationMainPage_);
    auto* mainLayout = new QVBoxLayout(applicationMainPage_);
    mainLayout->addWidget(header);
    mainLayout->addWidget(eventTypes_, 1);
    applicationTabs_->addTab(applicationMainPage_, QString());

    // The devices and zones tabs take these places.
    devicesPage_ = new QWidget;
    devicesPage_->setObjectName(QStringLiteral("devices_page"));
    auto* zones = new ZonesTab(this, tr("Define Zones"));
    zonesPage_ = zones;
    applicationTabs_->addTab(devicesPage_, tr("&Devices to Punch"));
    applicationTabs_->addTab(zonesPage_, tr("Define &Zones"));
    connect(applicationTabs_, &QTabWidget::currentChanged, this,
            &MainWindow::applicationPageChanging);

    // The zones tab is read again from the store (its Upload stores the empty list when none is).
    zonesRefresh_ = [zones] {
        zones->clean();
        zones->upload();
    };
    return page;
}

QWidget* MainWindow::buildReportPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("report_page"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(2);

    auto* titleRow = new QWidget(page);
    titleRow->setFixedHeight(26);
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(33, 0, 4, 0);
    auto* title = new QLabel(tr("Attendance Report"), titleRow);
    title->setObjectName(QStringLiteral("report_title"));
    QFont font = title->font();
    font.setPointSize(16);
    title->setFont(font);
    title->setStyleSheet(QStringLiteral("color: #00008B;"));
    title->setAlignment(Qt::AlignCenter);
    titleLayout->addWidget(title, 1);
    // The small image at the title's right end leads back to the connection.
    auto* toConfig = new QToolButton(titleRow);
    toConfig->setObjectName(QStringLiteral("application_page_button"));
    toConfig->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    toConfig->setAutoRaise(true);
    toConfig->setFixedSize(26, 24);
    toConfig->setToolTip(tr("Connection"));
    toConfig->setAccessibleName(tr("Connection"));
    connect(toConfig, &QToolButton::clicked, this, &MainWindow::openConnectionPage);
    titleLayout->addWidget(toConfig);
    layout->addWidget(titleRow);

    zoneBox_ = new QComboBox;
    zoneBox_->setObjectName(QStringLiteral("zone"));
    zoneBox_->setMinimumWidth(350);
    zoneBox_->setFixedHeight(22);
    zoneBox_->setAccessibleName(tr("Zone"));
    layout->addWidget(centredRow(page, "zone_row", zoneBox_));

    presenceButton_ = new QPushButton;
    presenceButton_->setObjectName(QStringLiteral("presence"));
    // 350 wide, or as wide as its caption needs.
    presenceButton_->setMinimumWidth(350);
    presenceButton_->setFixedHeight(22);
    presenceButton_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    presenceButton_->setAccessibleName(tr("Presence moment and events read"));
    layout->addWidget(centredRow(page, "read_back_row", presenceButton_));

    clockTypeRow_ = new QWidget(page);
    clockTypeRow_->setObjectName(QStringLiteral("clock_types"));
    clockTypeRow_->setFixedHeight(28);
    layout->addWidget(clockTypeRow_);

    reportRow_ = new QWidget(page);
    QHBoxLayout* buttons = controlRow(reportRow_, "report_buttons");
    // The captions of the first two also carry the count of the last run.
    const auto makeButton = [this](const char* name, const QString& caption,
                                   const QString& action) {
        return rowButton(reportRow_, name, caption, action, 150);
    };
    updateReportButton_ = makeButton("update_report", tr("&Update Report"), tr("Update Report"));
    updateReportByGroupButton_ = makeButton("update_report_by_group", tr("Update Report by &Group"),
                                            tr("Update Report by Group"));
    pdfReportButton_ = makeButton("pdf_report", tr("&Export to PDF"), tr("Export to PDF"));
    pdfReportByGroupButton_ = makeButton("pdf_report_by_group", tr("Export to PDF b&y Group"),
                                         tr("Export to PDF by Group"));
    buttons->addStretch(1);
    layout->addWidget(reportRow_);

    // Live and each person once; under them the roll call.
    liveRow_ = new QWidget(page);
    QHBoxLayout* live = controlRow(liveRow_, "live_row");
    liveBox_ = new QCheckBox(tr("&Live"), liveRow_);
    liveBox_->setObjectName(QStringLiteral("live_switch"));
    liveBox_->setAccessibleName(tr("Live: the list refreshes itself"));
    liveBox_->setToolTip(tr("The list refreshes itself; the zone, presence and clock types are "
                            "kept while it does"));
    live->addWidget(liveBox_);
    perPersonBox_ = new QCheckBox(tr("Each person &once"), liveRow_);
    perPersonBox_->setObjectName(QStringLiteral("per_person"));
    perPersonBox_->setAccessibleName(tr("Each person once, at their latest punch"));
    perPersonBox_->setToolTip(tr("Each person once, at their latest punch in any zone"));
    live->addWidget(perPersonBox_);
    live->addStretch(1);
    layout->addWidget(liveRow_);
    auto* musterRow = new QWidget(page);
    QHBoxLayout* muster = controlRow(musterRow, "muster_row");
    const auto musterButton = [musterRow](const char* name, const QString& caption,
                                          const QString& action) {
        return rowButton(musterRow, name, caption, action, 110);
    };
    startMusterButton_ = musterButton("start_muster", tr("Start &muster"), tr("Start muster"));
    endMusterButton_ = musterButton("end_muster", tr("E&nd muster"), tr("End muster"));
    rollCallCsvButton_ =
        musterButton("roll_call_csv", tr("Roll call C&SV"), tr("Roll call as CSV"));
    printRollCallButton_ =
        musterButton("print_roll_call", tr("&Print roll call"), tr("Print the roll call"));
    muster->addStretch(1);
    layout->addWidget(musterRow);

    reportState_ = new QLabel(page);
    reportState_->setObjectName(QStringLiteral("report_state"));
    reportState_->setAccessibleName(tr("State of the list"));
    reportState_->setAlignment(Qt::AlignCenter);
    reportState_->setWordWrap(true);
    reportState_->setContentsMargins(10, 0, 10, 0);
    layout->addWidget(reportState_);

    grid_ = new QTableView(page);
    grid_->setObjectName(QStringLiteral("grid"));
    grid_->setAccessibleName(tr("Who is present"));
    // The grid and, under it, the counts of its list per zone and clock type, both centred by
    // stretches at their sides (margins would become part of the window's minimum width).
    auto* gridHolder = new QWidget(page);
    auto* gridColumn = new QVBoxLayout(gridHolder);
    gridColumn->setContentsMargins(10, 6, 10, 6);
    gridColumn->setSpacing(4);
    gridRow_ = new QHBoxLayout;
    gridRow_->setContentsMargins(0, 0, 0, 0);
    gridRow_->addStretch(1);
    gridRow_->addWidget(grid_);
    gridRow_->addStretch(1);
    gridColumn->addLayout(gridRow_, 1);

    auto* counts = new QWidget(gridHolder);
    counts->setObjectName(QStringLiteral("zone_counts_row"));
    counts->setFixedWidth(gridWidth(grid_));
    auto* countsLayout = new QHBoxLayout(counts);
    countsLayout->setContentsMargins(0, 0, 0, 0);
    zoneCounts_ = new QTreeWidget(counts);
    zoneCounts_->setObjectName(QStringLiteral("zone_counts"));
    zoneCounts_->setAccessibleName(tr("Count per zone and clock type"));
    zoneCounts_->setColumnCount(4);
    zoneCounts_->setHeaderLabels(
        {tr("Zone"), clockTypeCaption("in"), clockTypeCaption("out"), clockTypeCaption("count")});
    zoneCounts_->setRootIsDecorated(true);
    zoneCounts_->setUniformRowHeights(true);
    zoneCounts_->setFixedHeight(104);
    zoneCounts_->header()->setStretchLastSection(false);
    zoneCounts_->header()->setMinimumSectionSize(56);
    zoneCounts_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= 3; ++column) {
        // 56 wide, or as wide as the clock type's caption needs.
        zoneCounts_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        zoneCounts_->headerItem()->setTextAlignment(column, Qt::AlignCenter);
    }
    countsLayout->addWidget(zoneCounts_, 1);
    auto* legend = new QLabel(clockTypeLegend(), counts);
    legend->setObjectName(QStringLiteral("clock_type_legend"));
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

void MainWindow::buildClockTypeRow(QWidget* row) {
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
            SettingsStore registry(settingsFolder(), true);
            checked = readBoolOrDefault(registry, name);
        } catch (const Error& e) {
            Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        }
        box->setChecked(checked);
        connect(box, &QCheckBox::toggled, this, [this, box] { clockTypeToggled(box); });
        layout->addWidget(box);
    }
    layout->addStretch(1);
}

void MainWindow::clockTypeToggled(QCheckBox* box) {
    try {
        SettingsStore::setBool(settingsFolder(),
                               "show_clock_type_" +
                                   box->property(kClockType).toString().toStdString(),
                               box->isChecked());
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
}

QString MainWindow::checkedClockTypes(const QWidget* row) {
    QString list;
    for (const std::string& type : tickedClockTypes(row)) {
        if (!list.isEmpty()) {
            list += QLatin1Char(',');
        }
        list += QLatin1Char('"') + qtext(type) + QLatin1Char('"');
    }
    return list;
}

void MainWindow::openConnectionPage() {
    tabs_->setCurrentWidget(connectionPage_);
    settingsFrame_->showSettings(true, false);
}

void MainWindow::showApplicationPage() {
    refreshDevices();
    tabs_->setCurrentWidget(applicationPage_);
}

void MainWindow::showReportPage() {
    tabs_->setCurrentWidget(reportPage_);
    prepareReportTab();
}

void MainWindow::prepareReportTab() {
    try {
        SettingsStore registry(settingsFolder(), true);
        const ZoneSelector selector = zoneList(registry);
        const QSignalBlocker blocker(zoneBox_);
        zoneBox_->clear();
        for (const std::string& entry : selector.entries) {
            // The first entry stands for every zone: shown in words, never read back as a zone.
            zoneBox_->addItem(zoneBox_->count() == 0 && entry == ZoneSelector::kAllZones
                                  ? tr("All Zones")
                                  : qtext(entry));
        }
        zoneBox_->setCurrentIndex(selector.selected ? static_cast<int>(*selector.selected) : -1);
        if (!presenceDialog_->startingValue(QString::fromLatin1(
                PresenceWindow::kDefaultList.data(), PresenceWindow::kDefaultList.size()))) {
            throw Error(ErrorKind::internal, "the read-back list cannot be built");
        }
    } catch (const Error&) {
        Dialogs::current().error(this, QStringLiteral("--> ERROR: No \"ZONE\" Exits"));
        showApplicationPage();
    }
}

void MainWindow::refreshDevices() {
    // A refresh while a call to the server is answered would rebuild the tabs under it.
    if (backgroundCallRunning()) {
        return;
    }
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
        eventTypes_->upload(sharedClient());
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("ERROR getEventTypes:" + e.message()));
    }
    const std::string header = storedReportHeader();
    reportHeaderEdit_->setText(qtext(header.empty() ? reportHeaderShownWhenEmpty() : header));
}

std::string MainWindow::storedReportHeader() {
    try {
        SettingsStore registry(settingsFolder(), true);
        return readStringOrDefault(registry, "E_ReportHeader");
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        return {};
    }
}

void MainWindow::applicationPageChanging(int index) {
    const int previous = applicationTab_;
    applicationTab_ = index;
    if (applicationTabs_->widget(previous) == zonesPage_ && index != previous) {
        refreshDevices();
    }
}

void MainWindow::trackEdits() {
    try {
        SettingsStore::setString(settingsFolder(), "E_ReportHeader",
                                 reportHeaderEdit_->text().toStdString());
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
        if (watched == grid_ && key == Qt::Key_Space && musterOpen()) {
            const QModelIndex current = grid_->currentIndex();
            AttendanceGridModel* model = gridModel(grid_);
            if (current.isValid() && model != nullptr) {
                markRequested(current.row(), !model->marked(model->shownRow(current.row())));
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::showZoneCounts(const std::map<std::string, ZoneCounts>& per_zone) {
    // One line per zone, its sub-zones under it ("Plant#Hall" under "Plant").
    zoneCounts_->clear();
    std::map<std::string, QTreeWidgetItem*> items;
    for (const auto& [zone, counts] : per_zone) {
        const std::size_t cut = zone.rfind('#');
        QTreeWidgetItem* parent =
            cut == std::string::npos ? nullptr : items.at(zone.substr(0, cut));
        auto* item =
            parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(zoneCounts_);
        items[zone] = item;
        item->setText(0, zone.empty()
                             ? tr("(no zone)")
                             : qtext(cut == std::string::npos ? zone : zone.substr(cut + 1)));
        item->setToolTip(0, zone.empty() ? tr("(no zone)") : qtext(zone));
        int column = 1;
        for (const std::size_t n : {counts.in, counts.out, counts.count}) {
            item->setText(column, QString::number(n));
            item->setTextAlignment(column++, Qt::AlignCenter);
        }
    }
    zoneCounts_->sortItems(0, Qt::AscendingOrder);
    zoneCounts_->expandAll();
}

void MainWindow::setRunning(bool running) {
    running_ = running;
    for (QWidget* w : {static_cast<QWidget*>(reportRow_), static_cast<QWidget*>(zoneBox_),
                       static_cast<QWidget*>(presenceButton_), static_cast<QWidget*>(clockTypeRow_),
                       static_cast<QWidget*>(bottomPanel_)}) {
        w->setEnabled(!running);
    }
}

bool MainWindow::readyToRead(std::vector<std::string>& clock_types) {
    clock_types = tickedClockTypes(clockTypeRow_);
    // No clock type ticked: nothing is read, shown or changed; the line over the grid says why.
    if (clock_types.empty()) {
        reportState_->setStyleSheet(QStringLiteral("color: #B00000;"));
        reportState_->setText(
            tr("No clock type is ticked: tick in, out or count to run a report."));
        return false;
    }
    // Without punch event types the server has nothing to give: say where they are chosen.
    try {
        SettingsStore registry(settingsFolder(), true);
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

void MainWindow::printReport(QPushButton* sender) {
    if (running_ || sender == nullptr) {
        return;
    }
    ReportRunRequest request;
    if (!readyToRead(request.clock_types)) {
        return;
    }
    const QString tag = sender->property(kTag).toString();
    request.by_group = tag.endsWith(QStringLiteral("byGroup"));
    request.per_person = perPersonBox_->isChecked();
    request.zone = zoneBox_->currentIndex() > 0 ? zoneBox_->currentText().toStdString() : "";
    const std::string zone = request.zone;
    BioStarClient* client = sharedClient();
    if (client == nullptr) {
        return;
    }
    std::unique_ptr<BioStarPunchSource> source;

    std::optional<std::string> error;
    ReportRunAnswer answer;
    const bool toGrid =
        tag == QStringLiteral("UpdateReport") || tag == QStringLiteral("UpdateReportbyGroup");
    std::string from;
    std::string until;
    try {
        {
            // The run's settings, read once here: the run itself opens no store.
            SettingsStore registry(settingsFolder(), true);
            request.settings = readReportSettings(registry);
            source = std::make_unique<BioStarPunchSource>(*client, storedLoginReader());
        }
        request.source = source.get();
        presenceDialog_->getParameters(request.from, request.until);
        from = request.from;
        until = request.until;
        setRunning(true);
        answer = runReportWithProgress(this, std::move(request));
        setRunning(false);
        error = answer.error;
    } catch (const Error& e) {
        setRunning(false);
        error = e.message();
    }
    if (error) {
        if (toGrid) {
            showListStale(tr("the last run failed: %1").arg(qtext(*error)));
        }
        Dialogs::current().error(this, qtext(reportErrorMessage(*error)));
        return;
    }
    if (answer.result.outcome != ReportOutcome::Completed) {
        if (toGrid && answer.result.outcome == ReportOutcome::Cancelled) {
            showListStale(tr("the last run was cancelled"));
        }
        return;
    }
    const int count = static_cast<int>(answer.result.count());
    // Rows the server sent that could not be read stand beside the count.
    const QString skipped =
        answer.result.skipped == 0 ? QString() : tr(", %1 skipped").arg(answer.result.skipped);
    if (tag == QStringLiteral("UpdateReport") || tag == QStringLiteral("UpdateReportbyGroup")) {
        try {
            showZoneCounts(countsPerZone(answer.result.rows));
            showRows(grid_, std::move(answer.result.rows));
        } catch (const Error& e) {
            showListStale(tr("the last run failed: %1").arg(qtext(e.message())));
            Dialogs::current().error(this, qtext(reportErrorMessage(e.message())));
            return;
        }
        showListCurrent(static_cast<std::size_t>(count), from, until);
        if (tag == QStringLiteral("UpdateReport")) {
            updateReportButton_->setText(tr("&Upd.Rep. (#%1%2)").arg(count).arg(skipped));
        } else {
            updateReportByGroupButton_->setText(
                tr("Upd.Rep. by &Grp (#%1%2)").arg(count).arg(skipped));
        }
    }
    if (tag == QStringLiteral("ExportToPDF") || tag == QStringLiteral("ExportToPDFbyGroup")) {
        const std::string header = storedReportHeader();
        std::string msg; // a failing preview's message is not shown
        // The printed header says what the list is of, beside the printing time.
        reportPdf(this, answer.result.rows, tag == QStringLiteral("ExportToPDFbyGroup"),
                  report::printedHeader(header), msg, report::listedWindow(from, until, zone));
    }
}

void MainWindow::showListCurrent(std::size_t count, const std::string& from,
                                 const std::string& until) {
    listAsOf_ = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    listWindow_ = tr("events from %1 until %2").arg(windowBound(from), windowBound(until));
    listCount_ = count;
    showStateLine();
}

void MainWindow::showStateLine() {
    const AttendanceGridModel* model = gridModel(grid_);
    if (listAsOf_.isEmpty() || model == nullptr || model->stale()) {
        return; // no list yet, or the stale line stays until a good one
    }
    reportState_->setStyleSheet(QString());
    QString line = muster_
                       ? tr("%1 shown, %2 unaccounted, as of %3 (%4)")
                             .arg(QString::number(listCount_),
                                  QString::number(rollCall().unaccounted), listAsOf_, listWindow_)
                       : tr("%1 shown, as of %2 (%3)")
                             .arg(QString::number(listCount_), listAsOf_, listWindow_);
    if (live_->active() && listSkipped_ > 0) {
        line += tr(", %1 skipped").arg(listSkipped_);
    }
    // A Live list without the server's event stream refreshes by the clock only.
    if (live_->active() && live_->streamLost()) {
        const double seconds = std::chrono::duration<double>(live_->interval()).count();
        line = tr("%1; refreshing every %2 s: %3")
                   .arg(line, QString::number(seconds), qtext(live_->streamReason()));
    }
    reportState_->setText(line);
}

void MainWindow::setLive(bool on) {
    for (QWidget* w :
         {static_cast<QWidget*>(reportRow_), static_cast<QWidget*>(zoneBox_),
          static_cast<QWidget*>(presenceButton_), static_cast<QWidget*>(clockTypeRow_)}) {
        w->setEnabled(!on);
    }
    if (!on) {
        live_->stop();
    }
}

void MainWindow::liveToggled(bool on) {
    if (!on) {
        setLive(false);
        return;
    }
    const auto refuse = [this] {
        const QSignalBlocker blocker(liveBox_);
        liveBox_->setChecked(false);
    };
    LiveRequest request;
    if (!readyToRead(request.clock_types)) {
        refuse();
        return;
    }
    // The interval the page shows (stored as it changes).
    const std::chrono::milliseconds interval = std::chrono::seconds(liveIntervalEdit_->value());
    std::string stream_url;
    try {
        SettingsStore registry(settingsFolder(), true);
        request.settings = readReportSettings(registry);
        request.source = std::make_unique<BioStarPunchSource>(
            BioStarClient(transportOptionsFromSettings(registry)), storedLoginReader());
        stream_url = readStringOrDefault(registry, "bs2-api-stream-url");
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        refuse();
        return;
    }
    request.zone = zoneBox_->currentIndex() > 0 ? zoneBox_->currentText().toStdString() : "";
    setLive(true);
    live_->start(std::move(request), interval, perPersonBox_->isChecked(), std::move(stream_url));
}

void MainWindow::liveRefreshed() {
    const LiveListView& update = live_->last();
    if (update.stale) {
        showListStale(tr("the last refresh failed: %1").arg(qtext(update.stale_reason)));
        return;
    }
    // Every row of a first list is new: highlighting them all would show nothing.
    std::vector<AttendanceRow> changed;
    if (!update.first) {
        changed = update.arrived;
        changed.insert(changed.end(), update.left.begin(), update.left.end());
    }
    try {
        showZoneCounts(update.counts);
        updateRows(grid_, update.rows, changed, update.form == LiveListForm::EachPersonOnce);
    } catch (const Error& e) {
        showListStale(tr("the last refresh failed: %1").arg(qtext(e.message())));
        return;
    }
    listAsOf_ = qtext(formatLocalDateTime(update.at));
    listWindow_ = tr("events from %1 until %2").arg(windowBound(update.from), windowBound({}));
    listCount_ = update.rows.size();
    listSkipped_ = update.skipped;
    showStateLine();
}

MusterStore* MainWindow::musterStore() {
    if (musters_ == nullptr) {
        try {
            musters_ = std::make_unique<MusterStore>(musterFilePath());
        } catch (const Error& e) {
            Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        }
    }
    return musters_.get();
}

void MainWindow::loadOpenMuster() {
    MusterStore* store = musterStore();
    if (store == nullptr) {
        return;
    }
    try {
        muster_ = store->openMuster();
        marks_ = muster_ ? store->marks(muster_->id) : std::vector<RollCallMark>{};
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    showMuster();
}

bool MainWindow::musterOpen() const {
    return muster_ && muster_->ended.empty();
}

void MainWindow::showMuster() {
    // The muster ended last stays for its roll call until the next one starts.
    startMusterButton_->setEnabled(!musterOpen());
    endMusterButton_->setEnabled(musterOpen());
    rollCallCsvButton_->setEnabled(muster_.has_value());
    printRollCallButton_->setEnabled(muster_.has_value());
    endMusterButton_->setToolTip(
        musterOpen() ? tr("End the muster of %1").arg(qtext(muster_->started)) : QString());
    std::optional<std::set<std::string>> marked;
    if (musterOpen()) {
        marked = rollCall().marked;
    }
    if (AttendanceGridModel* model = gridModel(grid_)) {
        model->setMarks(std::move(marked));
    }
    showMarkColumn(grid_, musterOpen());
    showStateLine();
}

void MainWindow::startMuster() {
    MusterStore* store = musterStore();
    if (store == nullptr || musterOpen()) {
        return;
    }
    try {
        muster_ = store->start(formatLocalDateTime(nowMoment()));
        marks_.clear();
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    showMuster();
}

void MainWindow::endMuster() {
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
        muster_ = store->end(formatLocalDateTime(nowMoment()));
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    showMuster();
}

const std::vector<AttendanceRow>& MainWindow::shownRows() const {
    static const std::vector<AttendanceRow> none;
    const AttendanceGridModel* model = gridModel(grid_);
    return model != nullptr ? model->rows() : none;
}

RollCallView MainWindow::rollCall() const {
    return rollCallView(shownRows(), marks_);
}

void MainWindow::markRequested(int line, bool mark) {
    AttendanceGridModel* model = gridModel(grid_);
    MusterStore* store = musterStore();
    if (!musterOpen() || model == nullptr || store == nullptr || line < 0 ||
        line >= model->rowCount()) {
        return;
    }
    const AttendanceRow row = model->shownRow(line);
    if (row.userid.empty()) {
        return;
    }
    try {
        if (mark) {
            std::string operatorLogin;
            {
                SettingsStore registry(settingsFolder(), true);
                operatorLogin = readStringOrDefault(registry, "bs2-userid");
            }
            store->mark(RollCallMark{row.userid, row.name, row.zone,
                                     formatLocalDateTime(nowMoment()), operatorLogin});
        } else {
            store->unmark(row.userid);
        }
        marks_ = store->marks(muster_->id);
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    showMuster();
}

void MainWindow::saveRollCallCsv() {
    if (!muster_) {
        return;
    }
    QString name = qtext("roll_call_" + muster_->started + ".csv");
    name.replace(u' ', u'_').replace(u':', u'-');
    const QString path = Dialogs::current().saveFileName(this, tr("Save the roll call as CSV"),
                                                         name, tr("CSV files (*.csv)"));
    if (path.isEmpty()) {
        return;
    }
    try {
        AtomicFile file(path.toStdString());
        file.write(musterCsv(shownRows(), marks_));
        file.commit();
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
}

void MainWindow::printRollCall() {
    if (!muster_) {
        return;
    }
    std::string msg;
    rollCallPdf(this, report::rollCallContent(*muster_, rollCall().lines, report::printingMoment()),
                msg);
    if (!msg.empty()) {
        Dialogs::current().error(this, qtext("--> ERROR: " + msg));
    }
}

void MainWindow::showListStale(const QString& reason) {
    if (listAsOf_.isEmpty()) {
        reportState_->setStyleSheet(QStringLiteral("color: #B00000;"));
        reportState_->setText(tr("No list: %1").arg(reason));
        return;
    }
    if (AttendanceGridModel* model = gridModel(grid_)) {
        model->setStale(true);
    }
    reportState_->setStyleSheet(QStringLiteral("color: #B00000;"));
    reportState_->setText(
        tr("STALE: the list of %1 (%2) is shown; %3").arg(listAsOf_, listWindow_, reason));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A run or a call to the server uses the frame's client, which closing releases: the window
    // waits for them.
    if (running_ || startUpPending_ || backgroundCallRunning()) {
        event->ignore();
        return;
    }
    // The Live list stops first; its own session never uses the frame's client.
    live_->stop();
    // FormClose: the frame stores the window's size and position and releases the client.
    try {
        settingsFrame_->shutDown(this, true);
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    event->accept();
}

} // namespace quillmere
