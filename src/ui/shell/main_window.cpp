/*
 * Builds the main window as three stacked pages (connection, settings, attendance report) over a
 * bottom panel, and drives reports, the self-refreshing Live list and musters from it. A run
 * starts in printReport: readyToRead checks the choices and reads the settings, the server's
 * answer goes to the grid or to a PDF, and showListCurrent records which list is shown. Live
 * refreshes arrive in liveRefreshed and end in the same recorded state. inside_, marks_, muster_,
 * the list... fields and staleReason_ are shared by the display methods, so a change to them is
 * followed by showMuster or showStateLine, which redraw from them. Settings are read and written
 * in short openings of the store, while a BioStar client does the talking to the server.
 */
#include "ui/shell/main_window.h"

#include "adapters/biostar_punch_source.h"
#include "core/attendance/layout/report_layout.h"
#include "core/attendance/people_view.h"
#include "core/attendance/reader_marks.h"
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
#include "ui/settings/muster_points_box.h"
#include "ui/settings/settings_frame.h"
#include "ui/shell/bottom_panel.h"
#include "ui/shell/presence_dialog.h"
#include "ui/widgets/background_call.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/list_collator.h"
#include "ui/widgets/qt_text.h"
#include "ui/zones/devices_tab.h"
#include "ui/zones/zones_tab.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCollator>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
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

// These two go to the settings frame's initialize as the default client size; the resize in the
// constructor uses numbers of its own, so changing one does not change the other.
constexpr int kDefaultClientWidth = 472;
constexpr int kDefaultClientHeight = 586;
// These texts are more than labels: they complete the setting names ("show_clock_type_in"), name
// the check boxes and are the clock types a run request carries. Renaming one would lose the
// operator's stored choice. Their order is the order of the boxes and so of the list
// tickedClockTypes returns.
const char* const kClockTypes[] = {"in", "out", "count"};
// Name of the dynamic property that tells printReport which kind of run a button starts. The
// captions cannot serve for that, as they are translated and showRunCount rewrites two of them.
const char* const kTag = "tag";
// The clock type a check box stands for: its caption is that type in the operator's language.
const char* const kClockType = "clockType";

// The content may be made without a parent: adding it to the layout makes it a child of the row,
// which then owns it. With the default height of 28 and margins of 3 above and below, 22 pixels
// remain, the fixed height of the zone box and the presence button.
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

// Rows of the report page side by side, so that the grid keeps the height of a small screen.
QWidget* sideBySide(QWidget* parent, const char* name, std::initializer_list<QWidget*> rows) {
    // The rows become children of the pair as they are added, whatever parent they were made with,
    // so a row must not be placed in another layout afterwards.
    auto* pair = new QWidget(parent);
    pair->setObjectName(QString::fromLatin1(name));
    auto* layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* row : rows) {
        layout->addWidget(row);
    }
    return pair;
}

// A button at least `least` wide, or as wide as its caption needs: its layout gives it that
// width whatever else shares the row.
class CaptionButton : public QPushButton {
public:
    // The class adds no signals or slots and so has no Q_OBJECT; to qobject_cast it is a plain
    // QPushButton, which is what eventFilter asks for.
    CaptionButton(int least, QWidget* parent = nullptr) : QPushButton(parent), least_(least) {}
    QSize sizeHint() const override {
        // The larger of the two widths wins: with a least width of 100, a caption needing 60 gives
        // 100 and one needing 140 gives 140. The hint is worked out again when the text changes,
        // so a caption that grows by a count still fits.
        QSize hint = QPushButton::sizeHint();
        hint.setWidth(std::max(hint.width(), least_));
        return hint;
    }

private:
    int least_;
};

// A row of controls of the report page, centred by stretches at its sides: the controls are
// added to the layout returned, which the caller closes with addStretch(1).
QHBoxLayout* controlRow(QWidget* row, const char* name) {
    // Only the leading stretch is added here. Without the caller's closing addStretch(1) the
    // controls would be pushed to the right end of the row instead of standing in its middle.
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
    // The row must already have its layout from controlRow, because the button is added to that
    // layout at the end without a check; a row with no QHBoxLayout would give a null pointer
    // there.
    auto* button = new CaptionButton(width, row);
    button->setText(caption);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedHeight(22);
    // Set explicitly because showRunCount later replaces the caption with a shortened one.
    // printReport uses this name as the title of its question and at the head of its failure
    // messages.
    button->setAccessibleName(action);
    qobject_cast<QHBoxLayout*>(row->layout())->addWidget(button);
    return button;
}

// A read-window bound as the operator reads it: local "yyyy-mm-dd hh:nn"; an empty bound is
// "now", a text that is no ISO 8601 moment stays as it is.
QString windowBound(const std::string& iso) {
    if (iso.empty()) {
        // A free function has no tr(), so the context is spelled out; it has to match the class
        // name for the word to be found among the window's translations.
        return QCoreApplication::translate("quillmere::MainWindow", "now");
    }
    return qtext(report::windowBound(iso));
}

Moment nowMoment() {
    // The system clock may tick finer than the milliseconds kept here. Rounding down means the
    // result is never later than the clock itself.
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// The clock types whose boxes in `row` are ticked, in the row's order.
std::vector<std::string> tickedClockTypes(const QWidget* row) {
    // The row's children come in the order they were created, which buildClockTypeRow takes from
    // kClockTypes; the layout is a child too and is passed over by the cast. With in and count
    // ticked the result is {"in", "count"}. A disabled box still reports its tick, so the row can
    // be read while a run or the Live list has it disabled.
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

// Pages are built first and most signals connected afterwards, so that filling the widgets starts
// no handlers. The server is not asked to log in here: the constructor only queues startUpTest,
// which runs once the event loop does.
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
    // The stretch of 1 gives the pages the height left over when the window grows, while the
    // bottom panel keeps its own.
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
    // The three pages were made without a parent, and the stack takes ownership of them here.
    // Pages are later chosen by pointer and not by index, so their order in the stack carries no
    // meaning for the code in this class.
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
        // An index of -1 means that no entry is chosen, and nothing is stored for it. Otherwise
        // the position itself is stored, so the box must list its entries in exactly the order
        // zoneList gives them, the entry for all zones first, as prepareReportTab does.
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
    // The boxes have to exist before the tab order below is put together, since that walks the
    // children of this row.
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
                 endMusterButton_, rollCallCsvButton_, printRollCallButton_, findBox_, zoneFilter_,
                 unaccountedOnly_, sortBox_, viewButton_, grid_}) {
            order.push_back(w);
        }
        // setTabOrder links two widgets at a time, so the chain is made of neighbouring pairs: for
        // three widgets, first to second and then second to third. A new control of the page
        // belongs in the list above at the place where Tab should reach it.
        for (std::size_t i = 1; i < order.size(); ++i) {
            QWidget::setTabOrder(order[i - 1], order[i]);
        }
        // A push button answers Space by itself, but Enter only when it is a default or
        // auto-default button, which it does not become by itself outside a QDialog. The filter
        // adds Enter for the buttons listed here; a new button left out of the list would ignore
        // it.
        for (QPushButton* button :
             {presenceButton_, updateReportButton_, updateReportByGroupButton_, pdfReportButton_,
              pdfReportByGroupButton_, startMusterButton_, endMusterButton_, rollCallCsvButton_,
              printRollCallButton_, viewButton_}) {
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
    // Has to come before the connections below, which use gridModel(grid_) and the actions of the
    // grid's header.
    setUpGrid(grid_);
    grid_->installEventFilter(this);
    // The find row: what the grid shows of its list, kept from one list to the next.
    connect(findBox_, &QLineEdit::textChanged, this, &MainWindow::applyGridFilter);
    connect(zoneFilter_, &QComboBox::currentIndexChanged, this, &MainWindow::applyGridFilter);
    connect(unaccountedOnly_, &QCheckBox::toggled, this, &MainWindow::applyGridFilter);
    auto* find = new QShortcut(QKeySequence::Find, reportPage_);
    // Limits Ctrl+F to the time when the focus is somewhere in the report page; on the other pages
    // it does not pull the focus to a box that cannot be seen.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        findBox_->setFocus(Qt::ShortcutFocusReason);
        findBox_->selectAll();
    });
    // Sorting by keyboard: the "Sort by" choice and the header's sorting follow each other.
    connect(sortBox_, &QComboBox::activated, this, [this](int index) {
        // activated is sent for the operator's choice and not for setCurrentIndex, so the handler
        // below, which moves the box after the header, does not come back here and start a loop.
        // The entry "List order" carries -1, which Qt takes as no sorted column.
        const int column = sortBox_->itemData(index).toInt();
        grid_->horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
    });
    connect(gridModel(grid_), &AttendanceGridModel::sortChanged, this, [this](int column) {
        // findData gives -1 for a column that has no entry in the box; the box then falls back to
        // its first entry, "List order".
        const int index = sortBox_->findData(column);
        sortBox_->setCurrentIndex(index >= 0 ? index : 0);
    });
    // The grid header's menu (the user id column) also under the "View" button.
    {
        auto* menu = new QMenu(viewButton_);
        menu->setObjectName(QStringLiteral("view_menu"));
        // The menu shows the same QAction objects as the header and does not own them. A column
        // switched in one place is therefore shown as switched in the other without further code.
        menu->addActions(grid_->horizontalHeader()->actions());
        viewButton_->setMenu(menu);
    }
    connect(gridModel(grid_), &AttendanceGridModel::markRequested, this,
            &MainWindow::markRequested);
    // The Live list and the roll call.
    live_ = new LiveRefresher(this);
    live_->setObjectName(QStringLiteral("live"));
    connect(live_, &LiveRefresher::refreshed, this, &MainWindow::liveRefreshed);
    connect(live_, &LiveRefresher::streamChanged, this, &MainWindow::showStateLine);
    connect(liveBox_, &QCheckBox::toggled, this, &MainWindow::liveToggled);
    connect(perPersonBox_, &QCheckBox::toggled, this, [this](bool on) {
        // The form is set before the refresh is asked for, so that the refresh can already follow
        // the new choice.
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
        // Kept as a function for refreshDevices to call. The client is fetched anew on each call
        // because a pointer taken once could outlive the client it points to. An Error raised
        // inside is not caught here; refreshDevices reports it.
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
    // The button is shown while the settings page is already the current one, so the page switch
    // in showApplicationPage has no effect and what the click achieves is the refreshDevices
    // before it.
    connect(bottomPanel_->refreshButtonA(), &QToolButton::clicked, this,
            &MainWindow::showApplicationPage);
    {
        auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), applicationPage_);
        leave->setObjectName(QStringLiteral("leave_settings"));
        leave->setContext(Qt::WidgetWithChildrenShortcut);
        connect(leave, &QShortcut::activated, this, [this] {
            // Escape is ignored while a call to the server is being answered, so the page is not
            // left in the middle of it.
            if (!backgroundCallRunning()) {
                showReportPage();
            }
        });
    }
    tabs_->setCurrentWidget(connectionPage_);
    // Puts the muster buttons, the mark column and the count into their state for "no muster".
    // loadOpenMuster calls it again once it has looked, but it returns early when the muster store
    // cannot be opened, and then this state is the one that stays.
    showMuster();
    if (!settingsFrame_->mustEnd()) {
        // A muster not ended when the program last closed is open again, its marks kept.
        loadOpenMuster();
        // Set before the timer is started, so that from now until startUpTest has its answer
        // closeEvent refuses to close the window and release the client under the test.
        startUpPending_ = true;
        QTimer::singleShot(0, this, &MainWindow::startUpTest);
    }
}

// Runs once, from the event loop, after the constructor has returned. Its result picks the first
// page: the report page for a working connection, the connection page otherwise.
void MainWindow::startUpTest() {
    // A tested connection opens the report page.
    const bool connected = settingsFrame_->startUpTest(true);
    startUpPending_ = false;
    if (connected) {
        showReportPage();
        // A muster left open: its list is read at once, not when Update is next pressed.
        if (musterOpen() && tabs_->currentWidget() == reportPage_) {
            // showReportPage may have ended on the settings page, when prepareReportTab could not
            // fill its controls; that is why the current page is checked first. The call takes the
            // same path as a click on Update Report, with its checks and messages.
            printReport(updateReportButton_);
        }
    } else {
        tabs_->setCurrentWidget(connectionPage_);
    }
}

MainWindow::~MainWindow() = default;

bool MainWindow::startedUp() const {
    // When this is false the constructor has loaded no open muster and queued no login test, so
    // the window is not ready for use.
    return !settingsFrame_->mustEnd();
}

// The settings frame owns the client and releases it on closing, and the result may be null. Ask
// for it each time it is needed and do not keep the pointer.
BioStarClient* MainWindow::sharedClient() const {
    return settingsFrame_->sharedClient();
}

// Returns a page without a parent, which the constructor hands to the stack. The devices tab stays
// an empty container here, and the first tab gets its caption in the constructor.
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
    // This text stands only until refreshDevices puts the stored header in its place, which
    // happens before the settings page is shown by showApplicationPage.
    reportHeaderEdit_ = new QLineEdit(QStringLiteral("List of Employees in the company"), header);
    reportHeaderEdit_->setObjectName(QStringLiteral("E_ReportHeader"));
    reportHeaderEdit_->setAccessibleName(tr("Report Header"));
    label->setBuddy(reportHeaderEdit_);
    // textEdited is sent for typing but not for setText. With textChanged, the text refreshDevices
    // shows in place of an empty header would be written to the store as if the operator had
    // entered it.
    connect(reportHeaderEdit_, &QLineEdit::textEdited, this, &MainWindow::trackEdits);
    headerLayout->addWidget(label);
    headerLayout->addWidget(reportHeaderEdit_);
    auto* liveRow = new QHBoxLayout;
    liveRow->setContentsMargins(0, 4, 0, 0);
    auto* liveLabel = new QLabel(tr("&Live list: refresh every"), header);
    liveLabel->setObjectName(QStringLiteral("live_interval_label"));
    liveIntervalEdit_ = new QSpinBox(header);
    liveIntervalEdit_->setObjectName(QStringLiteral("live_interval"));
    // Between one second and one hour. A larger stored value is cut to the range by setValue: 5000
    // is shown as 3600. As the signal is connected only further down, the cut value is not written
    // back.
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
    // Stored at each change, also while a number is being typed: entering 120 stores 1, then 12,
    // then 120. The handler does nothing but store; liveToggled takes the interval from the box
    // when the Live list starts.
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
    // The same object under two names: zonesPage_ is what applicationPageChanging compares the
    // tabs with, and the local pointer is what zonesRefresh_ captures to call clean and upload.
    zonesPage_ = zones;
    applicationTabs_->addTab(devicesPage_, tr("&Devices to Punch"));
    applicationTabs_->addTab(zonesPage_, tr("Define &Zones"));
    // The readers that mark people safe during a muster, on a tab of their own.
    musterPointsBox_ = new MusterPointsBox;
    applicationTabs_->addTab(musterPointsBox_, tr("Muster points"));
    // Connected after the tabs are added: adding the first tab to an empty QTabWidget already
    // changes the current index, and the handler would then run in the middle of the building.
    connect(applicationTabs_, &QTabWidget::currentChanged, this,
            &MainWindow::applicationPageChanging);

    // The zones tab is read again from the store (its Upload stores the empty list when none is).
    zonesRefresh_ = [zones] {
        zones->clean();
        zones->upload();
    };
    return page;
}

// Creates the page's widgets from top to bottom and returns the page without a parent. Apart from
// the small connection button, the signals are connected in the constructor, so the boxes can be
// filled here without starting a filter or a sort.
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
    reportTitle_ = title;
    // While a muster is open its count, large, stands in the title's place.
    musterCount_ = new QLabel(titleRow);
    musterCount_->setObjectName(QStringLiteral("muster_count"));
    musterCount_->setAccessibleName(tr("Muster count"));
    musterCount_->setAlignment(Qt::AlignCenter);
    {
        QFont big = musterCount_->font();
        big.setPointSize(15);
        big.setBold(true);
        musterCount_->setFont(big);
    }
    // The count and the title share one place in the row with the same stretch. One of them must
    // be hidden at a time, which showMusterCount sees to after this.
    musterCount_->hide();
    titleLayout->addWidget(musterCount_, 1);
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
    zoneBox_->setMinimumWidth(250);
    zoneBox_->setFixedHeight(22);
    zoneBox_->setAccessibleName(tr("Zone"));
    QWidget* zoneRow = centredRow(page, "zone_row", zoneBox_);

    // 350 wide, or as wide as its caption needs.
    presenceButton_ = new CaptionButton(350);
    presenceButton_->setObjectName(QStringLiteral("presence"));
    presenceButton_->setFixedHeight(22);
    // Minimum makes the size hint the smallest width the layout may give, so the caption
    // describing the chosen presence is not cut off when the row is short of room.
    presenceButton_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    presenceButton_->setAccessibleName(tr("Presence moment and events read"));
    layout->addWidget(sideBySide(page, "selector_row",
                                 {zoneRow, centredRow(page, "read_back_row", presenceButton_)}));

    // Left without a layout and without boxes: buildClockTypeRow, called from the constructor,
    // adds both.
    clockTypeRow_ = new QWidget(page);
    clockTypeRow_->setObjectName(QStringLiteral("clock_types"));
    clockTypeRow_->setFixedHeight(28);

    reportRow_ = new QWidget(page);
    QHBoxLayout* buttons = controlRow(reportRow_, "report_buttons");
    // The captions of the first two also carry the count of the last run.
    const auto makeButton = [this](const char* name, const QString& caption,
                                   const QString& action) {
        return rowButton(reportRow_, name, caption, action, 100);
    };
    updateReportButton_ = makeButton("update_report", tr("&Update Report"), tr("Update Report"));
    updateReportByGroupButton_ = makeButton("update_report_by_group", tr("Update Report by &Group"),
                                            tr("Update Report by Group"));
    pdfReportButton_ = makeButton("pdf_report", tr("&Export to PDF"), tr("Export to PDF"));
    pdfReportByGroupButton_ = makeButton("pdf_report_by_group", tr("Export to PDF b&y Group"),
                                         tr("Export to PDF by Group"));
    buttons->addStretch(1);
    layout->addWidget(sideBySide(page, "run_row", {clockTypeRow_, reportRow_}));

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
    layout->addWidget(sideBySide(page, "live_muster_row", {liveRow_, musterRow}));

    // Find a person, a zone, the unaccounted only; the sorting and the columns.
    auto* findRow = new QWidget(page);
    QHBoxLayout* findLayout = controlRow(findRow, "find_row");
    auto* findLabel = new QLabel(tr("&Find:"), findRow);
    findBox_ = new QLineEdit(findRow);
    findBox_->setObjectName(QStringLiteral("find_person"));
    findBox_->setPlaceholderText(tr("name or user id (Ctrl+F)"));
    findBox_->setAccessibleName(tr("Find a person by name or user id"));
    findBox_->setClearButtonEnabled(true);
    findBox_->setMinimumWidth(110);
    findLabel->setBuddy(findBox_);
    findLayout->addWidget(findLabel);
    findLayout->addWidget(findBox_);
    zoneFilter_ = new QComboBox(findRow);
    zoneFilter_->setObjectName(QStringLiteral("zone_filter"));
    zoneFilter_->setAccessibleName(tr("Show the rows of one zone"));
    // As wide as eight characters: zone names can be long, the row is shared.
    zoneFilter_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    zoneFilter_->setMinimumContentsLength(8);
    findLayout->addWidget(zoneFilter_);
    unaccountedOnly_ = new QCheckBox(tr("Una&ccounted only"), findRow);
    unaccountedOnly_->setObjectName(QStringLiteral("unaccounted_only"));
    unaccountedOnly_->setAccessibleName(tr("Show only the people not accounted for"));
    findLayout->addWidget(unaccountedOnly_);
    auto* sortLabel = new QLabel(tr("Sor&t by"), findRow);
    sortBox_ = new QComboBox(findRow);
    sortBox_->setObjectName(QStringLiteral("sort_by"));
    sortBox_->setAccessibleName(tr("Sort by"));
    sortBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    sortBox_->setMinimumContentsLength(10);
    // Each entry carries the number of its grid column, and the sort handlers in the constructor
    // go by that number and not by the text. "List order" has to stay the first entry, because
    // index 0 is their fallback for a column with no entry.
    sortBox_->addItem(tr("List order"), -1);
    sortBox_->addItem(tr("Name"), static_cast<int>(NameColumn));
    sortBox_->addItem(tr("User Id"), static_cast<int>(UserIdColumn));
    sortBox_->addItem(tr("Group"), static_cast<int>(GroupColumn));
    sortBox_->addItem(tr("Zone"), static_cast<int>(ZoneColumn));
    sortBox_->addItem(tr("Date/Time"), static_cast<int>(DateTimeColumn));
    sortBox_->addItem(tr("Unaccounted first"), static_cast<int>(MarkColumn));
    sortLabel->setBuddy(sortBox_);
    findLayout->addWidget(sortLabel);
    findLayout->addWidget(sortBox_);
    viewButton_ = new QPushButton(tr("&View"), findRow);
    viewButton_->setObjectName(QStringLiteral("view_button"));
    viewButton_->setAccessibleName(tr("View: the grid's columns"));
    findLayout->addWidget(viewButton_);
    findLayout->addStretch(1);
    layout->addWidget(findRow);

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
    // The grid and, beside it, the counts of its list per zone and clock type; both take the
    // height the window gives, the grid three parts of its width, the counts one.
    auto* gridHolder = new QWidget(page);
    gridRow_ = new QHBoxLayout(gridHolder);
    gridRow_->setContentsMargins(10, 4, 10, 4);
    gridRow_->setSpacing(8);
    gridRow_->addWidget(grid_, 3);

    auto* counts = new QWidget(gridHolder);
    counts->setObjectName(QStringLiteral("zone_counts_row"));
    auto* countsLayout = new QVBoxLayout(counts);
    countsLayout->setContentsMargins(0, 0, 0, 0);
    zoneCounts_ = new QTreeWidget(counts);
    zoneCounts_->setObjectName(QStringLiteral("zone_counts"));
    zoneCounts_->setAccessibleName(tr("Count per zone and clock type"));
    zoneCounts_->setColumnCount(4);
    // The count columns are headed by their clock type's circle, the legend under the tree
    // naming them; the caption is the header's tooltip and what a screen reader says.
    zoneCounts_->setHeaderLabels({tr("Zone"), QString(), QString(), QString()});
    {
        // The columns are numbered from 1, after the zone in column 0: in is 1, out is 2, count is
        // 3. showZoneCounts writes its numbers in this same order, so both places must be changed
        // together.
        const std::pair<const char*, QColor> columns[] = {
            {"in", QColor(0xE0, 0, 0)}, {"out", QColor(0, 0xB0, 0)}, {"count", QColor(0x80, 0, 0x80)}};
        int column = 1;
        for (const auto& [type, colour] : columns) {
            QTreeWidgetItem* header = zoneCounts_->headerItem();
            header->setText(column, QString(QChar(0x25CF)));
            header->setForeground(column, colour);
            header->setToolTip(column, clockTypeCaption(type));
            header->setData(column, Qt::AccessibleTextRole, clockTypeCaption(type));
            ++column;
        }
    }
    zoneCounts_->setRootIsDecorated(true);
    zoneCounts_->setUniformRowHeights(true);
    zoneCounts_->setMinimumSize(200, 64);
    zoneCounts_->setColumnWidth(0, 120);
    // By default the last section takes the spare width. With that off, the zone names in column 0
    // get it and the three number columns stay as narrow as their contents.
    zoneCounts_->header()->setStretchLastSection(false);
    zoneCounts_->header()->setMinimumSectionSize(36);
    zoneCounts_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= 3; ++column) {
        // As wide as the clock type's caption needs.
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
    gridRow_->addWidget(counts, 1);
    layout->addWidget(gridHolder, 1);
    return page;
}

// Fills the row left empty by buildReportPage. Must be called once for a row, since a widget can
// hold only one layout and the boxes would be added a second time.
void MainWindow::buildClockTypeRow(QWidget* row) {
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addStretch(1);
    for (const char* type : kClockTypes) {
        auto* box = new QCheckBox(clockTypeCaption(type), row);
        box->setObjectName(QStringLiteral("show_clock_type_") + QString::fromLatin1(type));
        box->setProperty(kClockType, QString::fromLatin1(type));
        box->setAccessibleName(tr("Show the clock type %1").arg(clockTypeCaption(type)));
        // One name for two uses: the default and the stored value are both looked up under it, for
        // example "show_clock_type_out". clockTypeToggled composes the same name again when it
        // stores the box.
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
        // The restored tick is set before the signal is connected, so that loading it does not
        // write it straight back to the store.
        box->setChecked(checked);
        connect(box, &QCheckBox::toggled, this, [this, box] { clockTypeToggled(box); });
        layout->addWidget(box);
    }
    layout->addStretch(1);
}

// If storing fails, the box keeps its new tick and only the memory of it is lost: a run reads the
// boxes through tickedClockTypes and not the store.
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

// Gives the ticked types as a quoted list, for example "in","count" with its quotation marks. The
// comma goes in front of each entry but the first, and with no box ticked the result is empty.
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

// The contents are refreshed before the page is shown. While a call to the server is running
// refreshDevices does nothing, and the page is then shown with what it held before.
void MainWindow::showApplicationPage() {
    refreshDevices();
    tabs_->setCurrentWidget(applicationPage_);
}

// The page is switched first because prepareReportTab can itself switch to the settings page when
// it fails. In the other order the report page would be brought back over it.
void MainWindow::showReportPage() {
    tabs_->setCurrentWidget(reportPage_);
    prepareReportTab();
}

void MainWindow::prepareReportTab() {
    try {
        SettingsStore registry(settingsFolder(), true);
        const ZoneSelector selector = zoneList(registry);
        // Clearing the box and choosing an entry would both send currentIndexChanged, and the
        // handler in the constructor would store a zone the operator did not pick. The block lasts
        // to the end of the try body.
        const QSignalBlocker blocker(zoneBox_);
        zoneBox_->clear();
        for (const std::string& entry : selector.entries) {
            // The first entry stands for every zone: shown in words, never read back as a zone.
            zoneBox_->addItem(zoneBox_->count() == 0 && entry == ZoneSelector::kAllZones
                                  ? tr("All Zones")
                                  : qtext(entry));
        }
        // Without a stored choice the box shows no entry. Runs treat that like the first entry,
        // since they take a zone only from an index above 0.
        zoneBox_->setCurrentIndex(selector.selected ? static_cast<int>(*selector.selected) : -1);
        // The length is passed along with the pointer because the default list is a text with a
        // known size and is not assumed to end in a zero byte. A false result becomes an Error, so
        // that it takes the same way out as zones that cannot be read.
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
    // The zones go first because the devices tab is filled from the stored zones just after. The
    // parts have a try block each, so a server that does not answer for the devices does not keep
    // the event types or the header from being refreshed.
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
    // The replacement for an empty header is for display. setText does not set off trackEdits, so
    // the store keeps its empty text until the operator types.
    reportHeaderEdit_->setText(qtext(header.empty() ? reportHeaderShownWhenEmpty() : header));
}

// Reports its own failure and then returns an empty text, so that callers carry on as if no header
// were stored.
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
    // The signal carries only the new index, so the tab being left has to be remembered from the
    // call before.
    const int previous = applicationTab_;
    applicationTab_ = index;
    // Leaving the zones tab reads the stored zones again, so that the devices tab works with what
    // was just edited. With the tabs at 0 to 3 and the zones at 2, going from 2 to 1 refreshes and
    // going from 1 to 2 does not.
    if (applicationTabs_->widget(previous) == zonesPage_ && index != previous) {
        refreshDevices();
    }
    if (applicationTabs_->widget(index) == musterPointsBox_) {
        musterPointsBox_->reload(); // the CLI may have changed them
    }
}

// Stores the header at each typed change. printList reads it back from the store, so a report
// printed right after an edit carries the new text and needs no separate save.
void MainWindow::trackEdits() {
    try {
        SettingsStore::setString(settingsFolder(), "E_ReportHeader",
                                 reportHeaderEdit_->text().toStdString());
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
}

// Serves the buttons and the grid alike and tells them apart by the object watched. Returning true
// ends the event here; anything not handled goes on to the base class and from there to the
// widget.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            return true;
        }
        // During a muster Space turns the mark of the current row on or off. The key is swallowed
        // even when no row is current, so the table does not also act on it. With no muster open,
        // Space keeps its usual meaning in the table.
        if (watched == grid_ && key == Qt::Key_Space && musterOpen()) {
            const QModelIndex current = grid_->currentIndex();
            AttendanceGridModel* model = gridModel(grid_);
            if (current.isValid() && model != nullptr) {
                // The view's line number depends on sorting and filtering, so the row has to be
                // fetched with shownRow and not by indexing the list.
                markRequested(current.row(), !model->marked(model->shownRow(current.row())));
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The map must hold each parent zone as an entry of its own, because a sub-zone looks its parent
// up with at(), which throws std::out_of_range for a missing one. That is not an Error, so the
// callers' handlers would not catch it.
void MainWindow::showZoneCounts(const std::map<std::string, ZoneCounts>& per_zone) {
    // One line per zone, its sub-zones under it ("Plant#Hall" under "Plant").
    zoneCounts_->clear();
    // The map is walked in sorted order and a text sorts before the longer ones that begin with
    // it, so "Plant" has its item by the time "Plant#Hall" asks for it.
    std::map<std::string, QTreeWidgetItem*> items;
    for (const auto& [zone, counts] : per_zone) {
        // The last '#' separates a zone from its parent: "Plant#Hall#Gate" hangs under
        // "Plant#Hall" and shows "Gate", with the full name left to the tooltip. A name without
        // '#' becomes a top-level item.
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
    // In the operator's language, as the grid sorts.
    const QCollator collator = listCollator();
    const auto byName = [&collator](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return collator.compare(a->text(0), b->text(0)) < 0;
    };
    // The items are taken out of the tree to be sorted as a plain list. takeTopLevelItem hands
    // them over without deleting them, so each one must be put back below or it would leak.
    QList<QTreeWidgetItem*> top;
    while (zoneCounts_->topLevelItemCount() > 0) {
        top.append(zoneCounts_->takeTopLevelItem(0));
    }
    // A std::function and not a plain lambda, because it calls itself for each level of sub-zones.
    // takeChildren and addChildren keep the items and change only their order.
    const std::function<void(QTreeWidgetItem*)> sortChildren = [&](QTreeWidgetItem* item) {
        QList<QTreeWidgetItem*> children = item->takeChildren();
        std::stable_sort(children.begin(), children.end(), byName);
        item->addChildren(children);
        for (QTreeWidgetItem* child : children) {
            sortChildren(child);
        }
    };
    std::stable_sort(top.begin(), top.end(), byName);
    zoneCounts_->addTopLevelItems(top);
    for (QTreeWidgetItem* item : top) {
        sortChildren(item);
    }
    // Expansion belongs to the view and is lost when an item is taken out, so this comes after the
    // last reordering.
    zoneCounts_->expandAll();
    // New items start in the normal colour, so the grey of a stale list has to be put back.
    // Callers with a fresh list clear staleReason_ beforehand, and their counts then come out in
    // normal colours.
    greyCounts(!staleReason_.isEmpty());
}

void MainWindow::greyCounts(bool stale) {
    // A brush without a style removes the colour set earlier and lets the style's own text colour
    // return. The iterator does not visit the header, so the coloured circles there stay as they
    // are.
    const QBrush brush = stale ? QBrush(Qt::gray) : QBrush();
    for (QTreeWidgetItemIterator it(zoneCounts_); *it != nullptr; ++it) {
        for (int column = 0; column < zoneCounts_->columnCount(); ++column) {
            (*it)->setForeground(column, brush);
        }
    }
    musterCount_->setStyleSheet(stale ? QStringLiteral("color: gray;") : QString());
}

// Call it in pairs around a run. Besides disabling the controls it sets running_, which makes
// printReport refuse a second run and closeEvent refuse to close.
void MainWindow::setRunning(bool running) {
    running_ = running;
    for (QWidget* w : {static_cast<QWidget*>(reportRow_), static_cast<QWidget*>(zoneBox_),
                       static_cast<QWidget*>(presenceButton_), static_cast<QWidget*>(clockTypeRow_),
                       static_cast<QWidget*>(bottomPanel_)}) {
        w->setEnabled(!running);
    }
}

// Returns false only after telling the operator why, so callers just stop. On success clock_types
// holds the ticked types and `read` has run inside the store opening used for the check, which
// spares a second opening and keeps both readings together.
bool MainWindow::readyToRead(std::vector<std::string>& clock_types,
                             const std::function<void(SettingsStore&)>& read) {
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
        // The callback runs only after the checks have passed. An Error it raises is reported by
        // the handler below and makes the whole call return false, so the caller never goes on
        // with settings read by half.
        read(registry);
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        return false;
    }
    return true;
}

// Runs one of the four report buttons. The way forks twice: a PDF may be printed from the list
// already on screen without asking the server, and after a server run the rows go either to the
// grid or to the printer. A null sender or a run in progress makes it return at once.
void MainWindow::printReport(QPushButton* sender) {
    if (running_ || sender == nullptr) {
        return;
    }
    const QString tag = sender->property(kTag).toString();
    const bool toGrid =
        tag == QStringLiteral("UpdateReport") || tag == QStringLiteral("UpdateReportbyGroup");
    // The comparison is case-sensitive, so a tag for a grouped run has to end in exactly
    // "byGroup": "ExportToPDFbyGroup" is grouped and "ExportToPDF" is not.
    const bool byGroup = tag.endsWith(QStringLiteral("byGroup"));
    // The failure names what failed: the button's action ("Update Report: ...").
    const auto failed = [this, sender](const std::string& message) {
        Dialogs::current().error(
            this, tr("%1: %2").arg(sender->accessibleName(), qtext(message)));
    };
    // Export to PDF prints the list on screen when one is shown; the server is read again only
    // when the operator asks for it.
    if (!toGrid && !listAsOf_.isEmpty() &&
        Dialogs::current().question(
            this, sender->accessibleName(),
            tr("Print the list shown, as of %1?\n\"No\" reads the server again.").arg(listAsOf_),
            DefaultAnswer::Yes)) {
        // A copy, since the sorting by group below must not disturb the grid. Being stable, that
        // sorting leaves rows that compare equal in the order they were listed in.
        std::vector<AttendanceRow> rows = shownRows();
        if (byGroup) {
            std::stable_sort(rows.begin(), rows.end(), AttendanceRowLess(AttendanceOrder::ByGroup));
        }
        // The window and zone recorded with the list are printed, not what the controls say now:
        // these may have been changed since the list was read.
        printList(rows, byGroup, report::listedWindow(listFrom_, listUntil_, listZone_), failed,
                  listAsOf_.toStdString());
        return;
    }
    ReportRunRequest request;
    // Declared outside the try block because the request holds only a bare pointer to it; the
    // source must live until the run has returned.
    std::unique_ptr<BioStarPunchSource> source;
    BioStarClient* client = sharedClient();
    if (client == nullptr) {
        return;
    }
    // The run's settings, read in the same opening of the store as the check: the run itself
    // opens no store.
    if (!readyToRead(request.clock_types, [&](SettingsStore& registry) {
            request.settings = readReportSettings(registry);
        })) {
        return;
    }
    request.by_group = byGroup;
    request.per_person = perPersonBox_->isChecked();
    // Index 0 is the translated entry for all zones and -1 is no choice; both give an empty zone.
    // The caption "All Zones" must not be passed on, as it would be taken for the name of a zone.
    request.zone = zoneBox_->currentIndex() > 0 ? zoneBox_->currentText().toStdString() : "";
    // The zone here, and the two bounds further down, are copied because the request is moved into
    // the run, while the list's description needs them afterwards.
    const std::string zone = request.zone;

    std::optional<std::string> error;
    ReportRunAnswer answer;
    std::string from;
    std::string until;
    try {
        source = std::make_unique<BioStarPunchSource>(*client, storedLoginReader());
        request.source = source.get();
        presenceDialog_->getParameters(request.from, request.until);
        from = request.from;
        until = request.until;
        setRunning(true);
        answer = runReportWithProgress(this, std::move(request));
        setRunning(false);
        // A failure can come back inside the answer or be thrown as an Error; both end up in
        // `error`, so there is one place below that handles them.
        error = answer.error;
    } catch (const Error& e) {
        // The controls have to be released on this path too. An Error raised before
        // setRunning(true) also lands here, where releasing controls that were not held changes
        // nothing.
        setRunning(false);
        error = e.message();
    }
    if (error) {
        // Only a run meant for the grid says something about the list on screen. A PDF run that
        // fails is reported but leaves that list as current as it was.
        if (toGrid) {
            showListStale(tr("the last run failed: %1").arg(qtext(*error)));
        }
        failed(*error);
        return;
    }
    if (answer.result.outcome != ReportOutcome::Completed) {
        if (toGrid && answer.result.outcome == ReportOutcome::Cancelled) {
            showListStale(tr("the last run was cancelled"));
        }
        return;
    }
    if (toGrid) {
        // The order in this block matters. The number of rows is taken before they are moved away,
        // staleReason_ is cleared before showZoneCounts colours by it, and the counts per zone are
        // worked out before showRows takes the rows.
        const std::size_t listed = answer.result.count();
        try {
            staleReason_.clear();
            inside_ = std::move(answer.result.inside);
            showZoneCounts(countsPerZone(answer.result.rows));
            showRows(grid_, std::move(answer.result.rows));
        } catch (const Error& e) {
            showListStale(tr("the last run failed: %1").arg(qtext(e.message())));
            failed(e.message());
            return;
        }
        showListCurrent(listed, from, until, zone);
        showRunCount(byGroup, listed, answer.result.skipped);
        return;
    }
    // The last argument is empty because these rows come straight from the server and are not the
    // list of an earlier moment.
    printList(answer.result.rows, byGroup, report::listedWindow(from, until, zone), failed, {});
}

// An empty msg after reportPdf means success; otherwise its text goes to `failed`, which puts the
// name of the pressed button in front. Both kinds of PDF run come through here, with list_moment
// filled in only for the list on screen.
void MainWindow::printList(const std::vector<AttendanceRow>& rows, bool by_group,
                           const std::string& window,
                           const std::function<void(const std::string&)>& failed,
                           const std::string& list_moment) {
    const std::string header = storedReportHeader();
    std::string msg;
    // The printed header says what the list is of, beside the printing time.
    reportPdf(this, rows, by_group, report::printedHeader(header), msg, window, list_moment);
    if (!msg.empty()) {
        failed(msg);
    }
}

// With 12 rows and 3 skipped the caption reads "Upd.Rep. (#12, 3 skipped)", and with none skipped
// "Upd.Rep. (#12)". The caption of the other button is left alone and keeps the count of its own
// last run.
void MainWindow::showRunCount(bool by_group, std::size_t count, std::size_t skipped) {
    // Rows the server sent that could not be read stand beside the count.
    const QString skippedText = skipped == 0 ? QString() : tr(", %1 skipped").arg(skipped);
    if (by_group) {
        updateReportByGroupButton_->setText(
            tr("Upd.Rep. by &Grp (#%1%2)").arg(count).arg(skippedText));
    } else {
        updateReportButton_->setText(tr("&Upd.Rep. (#%1%2)").arg(count).arg(skippedText));
    }
}

void MainWindow::showListCurrent(std::size_t count, const std::string& from,
                                 const std::string& until, const std::string& zone) {
    // A text here is also the sign that there is a list at all: printReport, showStateLine,
    // showMusterCount, showListStale and liveRefreshed test it for being empty. The fields
    // describing the list are set before the two calls at the end, which read them.
    listAsOf_ = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    listWindow_ = tr("events from %1 until %2").arg(windowBound(from), windowBound(until));
    listFrom_ = from;
    listUntil_ = until;
    listZone_ = zone;
    listCount_ = count;
    fillZoneFilter();
    showMuster();
}

// The marks count only while the muster is open. Those of an ended muster are still in marks_ for
// its roll call and must not make people in a later list appear accounted for.
PeopleCount MainWindow::shownCount() const {
    return countPeople(listCount_, inside_, musterOpen() ? marks_ : std::vector<RollCallMark>{});
}

void MainWindow::showStateLine() {
    if (listAsOf_.isEmpty()) {
        return; // no list yet
    }
    // Counted on each call and not stored, so the line follows a new mark as well as a new list.
    const PeopleCount count = shownCount();
    // People and rows apart: a person is listed in every zone they punched in.
    QString people = tr("%1 in %2").arg(tr("%n people", nullptr, static_cast<int>(count.inside)),
                                        tr("%n zone rows", nullptr, static_cast<int>(count.rows)));
    if (musterOpen()) {
        people = tr("%1, %2 unaccounted").arg(people, QString::number(count.unaccounted));
    }
    if (!staleReason_.isEmpty()) {
        // The count stays beside the stale text: a warden needs it most then.
        reportState_->setStyleSheet(QStringLiteral("color: #B00000;"));
        reportState_->setText(tr("STALE: the list of %1 (%2, %3) is shown; %4")
                                  .arg(listAsOf_, listWindow_, people, staleReason_));
        return;
    }
    reportState_->setStyleSheet(QString());
    QString line = tr("%1, as of %2 (%3)").arg(people, listAsOf_, listWindow_);
    // The skipped rows are named here for the Live list only; a run started by a button puts them
    // into its caption instead.
    if (live_->active() && listSkipped_ > 0) {
        line += tr(", %1 skipped").arg(listSkipped_);
    }
    // A Live list without the server's event stream refreshes by the clock only.
    if (live_->active() && live_->streamLost()) {
        // The interval is kept in milliseconds, and dividing as a double keeps a fraction if there
        // is one: 30000 gives "30" and 2500 gives "2.5".
        const double seconds = std::chrono::duration<double>(live_->interval()).count();
        line = tr("%1; refreshing every %2 s: %3")
                   .arg(line, QString::number(seconds), qtext(live_->streamReason()));
    }
    reportState_->setText(line);
}

void MainWindow::showMusterCount() {
    // Without an open muster there is nothing to count, and without a list there is nobody to
    // count, so the plain title stands in both cases. The two labels are switched together in each
    // branch, so exactly one is shown.
    if (!musterOpen() || listAsOf_.isEmpty()) {
        musterCount_->hide();
        reportTitle_->show();
        return;
    }
    const PeopleCount count = shownCount();
    musterCount_->setText(tr("%1 unaccounted of %2 inside, %3 accounted")
                              .arg(QString::number(count.unaccounted),
                                   tr("%n people", nullptr, static_cast<int>(count.inside)),
                                   QString::number(count.accounted)));
    reportTitle_->hide();
    musterCount_->show();
}

void MainWindow::fillZoneFilter() {
    // The zones of the rows, their parents too, in the operator's language.
    std::set<QString> zones;
    for (const AttendanceRow& row : shownRows()) {
        // Cuts the name at its last '#' until nothing is left: "Plant#Hall#Gate" adds itself,
        // "Plant#Hall" and "Plant". A parent can thus be chosen even if no row names it directly,
        // and the set drops repeated names. A row without a zone adds nothing.
        for (std::string_view zone = row.zone; !zone.empty();) {
            zones.insert(qtext(std::string(zone)));
            const std::size_t cut = zone.rfind('#');
            zone = cut == std::string_view::npos ? std::string_view() : zone.substr(0, cut);
        }
    }
    QStringList sorted(zones.begin(), zones.end());
    const QCollator collator = listCollator();
    std::stable_sort(sorted.begin(), sorted.end(), [&collator](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
    // The choice is remembered by name, since its position may change with the new list. The first
    // entry is not remembered, as it stands for no choice.
    const QString chosen = zoneFilter_->currentIndex() > 0 ? zoneFilter_->currentText() : QString();
    {
        // Without the block, clearing and filling the box would apply the filter several times,
        // also with a choice that is about to be restored. It is applied once after the block
        // instead.
        const QSignalBlocker blocker(zoneFilter_);
        zoneFilter_->clear();
        zoneFilter_->addItem(tr("Every zone"));
        zoneFilter_->addItems(sorted);
        // A zone that no longer occurs gives -1, which the next line turns into 0, so the grid
        // goes back to showing every zone and does not stay empty.
        const int again = chosen.isEmpty() ? 0 : zoneFilter_->findText(chosen);
        zoneFilter_->setCurrentIndex(std::max(0, again));
    }
    applyGridFilter();
}

void MainWindow::applyGridFilter() {
    AttendanceGridModel* model = gridModel(grid_);
    if (model == nullptr) {
        return;
    }
    GridFilter filter;
    filter.text = findBox_->text();
    filter.zone = zoneFilter_->currentIndex() > 0 ? zoneFilter_->currentText().toStdString() : "";
    // Disabling the box does not remove its tick. That is harmless outside a muster because
    // unaccountedPeople checks for an open muster as well, and the tick takes effect again when
    // the next one starts.
    unaccountedOnly_->setEnabled(musterOpen());
    model->setPeopleShown(unaccountedPeople());
    model->setFilter(std::move(filter));
}

// No value and an empty list mean different things. No value says that the grid is not limited to
// particular people; an empty list says that it is, and that nobody is left unaccounted for.
std::optional<std::vector<AttendanceRow>> MainWindow::unaccountedPeople() const {
    if (!musterOpen() || !unaccountedOnly_->isChecked()) {
        return std::nullopt;
    }
    // The people the count calls unaccounted, themselves: the grid's rows leave out the punches
    // of the clock types not ticked, the count does not.
    std::set<std::string> marked;
    for (const RollCallMark& mark : marks_) {
        marked.insert(mark.userid);
    }
    std::vector<AttendanceRow> people;
    for (const AttendanceRow& person : inside_) {
        if (marked.count(person.userid) == 0) {
            people.push_back(person);
        }
    }
    return people;
}

void MainWindow::showListStale(const QString& reason) {
    // With no list on screen there is nothing to grey, so only the reason is shown. staleReason_
    // is not set then, and the first successful run starts without it.
    if (listAsOf_.isEmpty()) {
        reportState_->setStyleSheet(QStringLiteral("color: #B00000;"));
        reportState_->setText(tr("No list: %1").arg(reason));
        return;
    }
    if (AttendanceGridModel* model = gridModel(grid_)) {
        model->setStale(true);
    }
    // Stored before showStateLine, which builds its warning from it. It stays until a later run or
    // refresh succeeds, so a redraw in between, for instance after a mark, still says that the
    // list is stale.
    staleReason_ = reason;
    greyCounts(true);
    showStateLine();
}

// Holds the choices the running Live list was started with, because its request is made once and
// would not follow a change. Unlike setRunning it leaves the bottom panel usable.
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

// Reached when the Live box changes either way. Switching on collects the request from the store
// and the controls first and disables the controls only when it is complete, so a refusal leaves
// the page as it was.
void MainWindow::liveToggled(bool on) {
    if (!on) {
        setLive(false);
        return;
    }
    // Takes the tick back without a signal; otherwise toggled would call this method again for
    // switching off a list that was never started.
    const auto refuse = [this] {
        const QSignalBlocker blocker(liveBox_);
        liveBox_->setChecked(false);
    };
    LiveRequest request;
    std::string stream_url;
    // The check and the Live list's settings in one opening of the store.
    if (!readyToRead(request.clock_types, [&](SettingsStore& registry) {
            request.settings = readReportSettings(registry);
            request.source = std::make_unique<BioStarPunchSource>(
                BioStarClient(transportOptionsFromSettings(registry)), storedLoginReader());
            stream_url = readStringOrDefault(registry, "bs2-api-stream-url");
            // A punch at a muster point during the muster marks the person safe.
            musterPoints_ = readMusterPointSettings(registry);
            // The muster points' devices are watched whether or not a muster is open now, so that
            // one started later finds the Live list already looking at them.
            for (const MusterPoint& point : musterPoints_.points) {
                request.watched_devices.push_back(point.device_id);
            }
            request.late_after = musterPoints_.late_after;
        })) {
        refuse();
        return;
    }
    // The interval the page shows (stored as it changes).
    const std::chrono::milliseconds interval = std::chrono::seconds(liveIntervalEdit_->value());
    request.zone = zoneBox_->currentIndex() > 0 ? zoneBox_->currentText().toStdString() : "";
    // Kept apart because the request is moved into the refresher, while liveRefreshed needs the
    // zone to describe each new list.
    liveZone_ = request.zone;
    // The notes on late punches belong to one period of Live; the model's copy has to be emptied
    // too, or the grid would still show the old ones.
    lateRows_.clear();
    if (AttendanceGridModel* model = gridModel(grid_)) {
        model->setLateRows({});
    }
    setLive(true);
    live_->start(std::move(request), interval, perPersonBox_->isChecked(), std::move(stream_url));
}

// Takes over one refresh in a fixed order: marks made by readers, then what changed, then the
// rows, then the description of the list. A failed refresh stops at the start and leaves the
// previous list on screen, greyed and with the reason.
void MainWindow::liveRefreshed() {
    const LiveListView& update = live_->last();
    if (update.stale) {
        showListStale(tr("the last refresh failed: %1").arg(qtext(update.stale_reason)));
        return;
    }
    if (musterOpen() && !update.punches.empty()) {
        if (MusterStore* store = musterStore()) {
            try {
                if (!applyReaderMarks(*store, update.punches, musterPoints_.points, update.devices,
                                      "desktop")
                         .empty()) {
                    // The marks are read again only when at least one was added. This comes before
                    // the grid is updated, so that a person who has just punched at a muster point
                    // is already left out of the unaccounted. If it fails, the error is shown and
                    // the list is still updated.
                    marks_ = store->marks(muster_->id);
                }
            } catch (const Error& e) {
                Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
            }
        }
    }
    // Every row of a first list is new: highlighting them all would show nothing. A first list
    // over a list already shown (an Update Report before Live) says what changed against it.
    const bool byPerson = update.form == LiveListForm::EachPersonOnce;
    std::vector<AttendanceRow> changed;
    if (!update.first) {
        changed = update.arrived;
        // Rows that left the list count as changes just like those that arrived.
        changed.insert(changed.end(), update.left.begin(), update.left.end());
    } else if (!listAsOf_.isEmpty()) {
        // A row is the same when its key and clock type are.
        const auto keyOf = [byPerson](const AttendanceRow& row) {
            // The separator character keeps the two parts from running into each other: without
            // it, "ab" and "c" would give the same text as "a" and "bc". With the clock type
            // included, a person who changes from in to out counts as changed.
            return rowKey(row, byPerson) + '\x1f' + row.event;
        };
        std::set<std::string> before;
        for (const AttendanceRow& row : shownRows()) {
            before.insert(keyOf(row));
        }
        std::set<std::string> after;
        for (const AttendanceRow& row : update.rows) {
            after.insert(keyOf(row));
            if (before.count(keyOf(row)) == 0) {
                changed.push_back(row);
            }
        }
        // The second pass finds rows that were shown before and are gone now. Both passes read the
        // grid's present rows, so they have to be done before updateRows replaces them.
        for (const AttendanceRow& row : shownRows()) {
            if (after.count(keyOf(row)) == 0) {
                changed.push_back(row);
            }
        }
    }
    // The punches the server stored late, kept for as long as the Live list runs.
    for (const LateUpload& late : update.late) {
        // Keyed by person and punch time, so the same upload reported again replaces its note and
        // does not add a second one.
        lateRows_[{late.userid, late.date_time}] =
            tr("Uploaded late: stored at %1").arg(qtext(formatLocalDateTime(late.stored)));
    }
    if (AttendanceGridModel* model = gridModel(grid_); model != nullptr && !update.late.empty()) {
        model->setLateRows(lateRows_);
    }
    try {
        // Cleared before showZoneCounts, which colours by it, and inside_ is replaced before
        // unaccountedPeople is asked for the grid's selection. With the old inside_ the grid would
        // be limited to the people of the previous list.
        staleReason_.clear();
        inside_ = update.inside;
        showZoneCounts(update.counts);
        updateRows(grid_, update.rows, changed, byPerson, unaccountedPeople());
    } catch (const Error& e) {
        showListStale(tr("the last refresh failed: %1").arg(qtext(e.message())));
        return;
    }
    // The moment of the refresh itself, not the present time, as the text says how old the data
    // are.
    listAsOf_ = qtext(formatLocalDateTime(update.at));
    listWindow_ = tr("events from %1 until %2").arg(windowBound(update.from), windowBound({}));
    listFrom_ = update.from;
    // An empty end stands for "now", which is how a Live list is described on screen and how its
    // window is handed on when it is printed.
    listUntil_.clear();
    listZone_ = liveZone_;
    listCount_ = update.rows.size();
    // showStateLine names this number while Live is running, which is why the caption below is
    // given 0 skipped rows.
    listSkipped_ = update.skipped;
    // The caption says the count of the list shown, the Live one's too.
    showRunCount(false, update.rows.size(), 0);
    fillZoneFilter();
    showMuster();
}

// Opened at the first need and then kept. When opening fails the error is shown and null is
// returned, which callers must check; the next call tries again, so a passing failure does not
// last until the program is restarted.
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
        // Gives no muster when none was left open, and the marks are then emptied too, so that
        // muster_ and marks_ belong together.
        muster_ = store->openMuster();
        marks_ = muster_ ? store->marks(muster_->id) : std::vector<RollCallMark>{};
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    showMuster();
}

bool MainWindow::musterOpen() const {
    // muster_ alone is not enough, since it also holds the muster that was ended last; that one is
    // told by its filled-in end time.
    return muster_ && muster_->ended.empty();
}

// Redraws all that depends on the muster: buttons, marks, notes, mark column, filter, count and
// state line. Call it after changing muster_, marks_ or the list. It only reads those, so calling
// it once too often does no harm.
void MainWindow::showMuster() {
    // The muster ended last stays for its roll call until the next one starts.
    startMusterButton_->setEnabled(!musterOpen());
    endMusterButton_->setEnabled(musterOpen());
    rollCallCsvButton_->setEnabled(muster_.has_value());
    printRollCallButton_->setEnabled(muster_.has_value());
    endMusterButton_->setToolTip(
        musterOpen() ? tr("End the muster of %1").arg(qtext(muster_->started)) : QString());
    // Without an open muster the model gets no set at all, which is not the same as an empty set:
    // that stands for a muster in which nobody has been marked yet.
    std::optional<std::set<std::string>> marked;
    if (musterOpen()) {
        marked = rollCall().marked;
    }
    if (AttendanceGridModel* model = gridModel(grid_)) {
        model->setMarks(std::move(marked));
        std::map<std::string, AttendanceGridModel::MarkNote> notes;
        for (const RollCallMark& mark : marks_) {
            // Only marks with a point get a note. Those ticked by hand are stored by markRequested
            // without a point and have nothing of the kind to tell.
            if (!mark.point.empty()) {
                notes[mark.userid] = {qtext(readerMarkText(mark)), mark.wrong_point};
            }
        }
        model->setMarkNotes(std::move(notes));
    }
    showMarkColumn(grid_, musterOpen());
    // The filter for unaccounted people depends on the marks, so it is applied after them;
    // otherwise a person just marked would stay in the filtered list until the next change.
    applyGridFilter();
    showMusterCount();
    showStateLine();
}

void MainWindow::startMuster() {
    MusterStore* store = musterStore();
    if (store == nullptr || musterOpen()) {
        return;
    }
    try {
        muster_ = store->start(formatLocalDateTime(nowMoment()));
        // Reached only when the store has started the new muster. If that throws, muster_ and
        // marks_ still hold the one before, and its roll call can still be saved.
        marks_.clear();
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    showMuster();
}

// Asks first, with No as the default answer, because ending cannot be taken back. A muster that is
// not open is left alone.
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
        // The ended muster replaces the open one and marks_ is left as it is; together they feed
        // the roll call, whose buttons stay enabled for as long as muster_ has a value.
        muster_ = store->end(formatLocalDateTime(nowMoment()));
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    showMuster();
}

const std::vector<AttendanceRow>& MainWindow::shownRows() const {
    // Static, so that the reference returned stays valid when there is no model. When there is
    // one, the reference is to the model's own rows, so a caller that sorts them or replaces the
    // grid's list has to copy them first.
    static const std::vector<AttendanceRow> none;
    const AttendanceGridModel* model = gridModel(grid_);
    return model != nullptr ? model->rows() : none;
}

RollCallView MainWindow::rollCall() const {
    return rollCallView(inside_, marks_);
}

// `line` counts the rows as shown, sorted and filtered. The request comes from the model's signal
// or from Space in the grid, and the checks cover a muster that has ended as well as a line that
// no longer exists.
void MainWindow::markRequested(int line, bool mark) {
    AttendanceGridModel* model = gridModel(grid_);
    MusterStore* store = musterStore();
    if (!musterOpen() || model == nullptr || store == nullptr || line < 0 ||
        line >= model->rowCount()) {
        return;
    }
    // A copy, because the redraw below may remove this very row from the grid.
    const AttendanceRow row = model->shownRow(line);
    // Marks are kept by user id, so a row without one cannot be marked: such people could not be
    // told apart.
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
        // Read back from the store and not patched in memory, so marks_ holds what was really
        // saved. If saving throws, this line is skipped and the earlier marks stay on screen.
        marks_ = store->marks(muster_->id);
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    // Taken before showMuster, whose filtering may leave the grid without a current cell. The 0
    // stands in when there was none to begin with.
    const int column = std::max(0, grid_->currentIndex().column());
    showMuster();
    // A person ticked in the unaccounted only leaves the list: the next takes their line, so the
    // warden ticks one after the other.
    if (unaccountedPeople() && model->rowCount() > 0 && !grid_->currentIndex().isValid()) {
        grid_->setCurrentIndex(model->index(std::min(line, model->rowCount() - 1), column));
    }
}

void MainWindow::saveRollCallCsv() {
    if (!muster_) {
        return;
    }
    // The start time becomes part of the suggested name. Spaces turn into underscores and colons
    // into hyphens, so "09:30" appears as "09-30", because Windows does not allow a colon in a
    // file name.
    QString name = qtext("roll_call_" + muster_->started + ".csv");
    name.replace(u' ', u'_').replace(u':', u'-');
    const QString path = Dialogs::current().saveFileName(this, tr("Save the roll call as CSV"),
                                                         name, tr("CSV files (*.csv)"));
    if (path.isEmpty()) {
        return;
    }
    try {
        AtomicFile file(path.toStdString());
        file.write(musterCsv(inside_, marks_));
        // Nothing is noted as saved before this has succeeded. An Error while writing or
        // committing skips the note, so the store does not claim a roll call that is not on disk.
        file.commit();
        noteRollCallSaved();
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
}

// Does not catch an Error: both callers do so and show it. It must run while inside_ and marks_
// are still those of the roll call just produced, since the fingerprint is calculated from them
// here.
void MainWindow::noteRollCallSaved() {
    MusterStore* store = musterStore();
    if (store == nullptr || !muster_) {
        return;
    }
    std::string operatorLogin;
    {
        SettingsStore registry(settingsFolder(), true);
        operatorLogin = readStringOrDefault(registry, "bs2-userid");
    }
    // The board says when a later change makes this roll call out of date.
    store->noteRollCallSaved(muster_->id, formatLocalDateTime(nowMoment()),
                             Actor{operatorLogin, "desktop"},
                             rollCallFingerprint(rollCallLines(inside_, marks_)));
}

void MainWindow::printRollCall() {
    if (!muster_) {
        return;
    }
    std::string msg;
    // The content goes over complete, with the lines of this moment, and msg stays empty on
    // success. Like the CSV file, this works for an open muster and for the one ended last.
    rollCallPdf(this, report::rollCallContent(*muster_, rollCall().lines, report::printingMoment()),
                msg);
    if (!msg.empty()) {
        Dialogs::current().error(this, qtext("--> ERROR: " + msg));
    } else {
        // Shown in the preview, from which it is printed or saved as it stands now.
        try {
            // In a try block of its own, because at this point the preview has already been shown:
            // what can still fail is the note about it, not the roll call.
            noteRollCallSaved();
        } catch (const Error& e) {
            Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
        }
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A run or a call to the server uses the frame's client, which closing releases: the window
    // waits for them.
    if (running_ || startUpPending_ || backgroundCallRunning()) {
        // The close request is dropped and not kept for later, so the operator has to close the
        // window again once the call has finished.
        event->ignore();
        return;
    }
    // The Live list stops first; its own session never uses the frame's client.
    live_->stop();
    // FormClose: the frame stores the window's size and position and releases the client.
    try {
        // An Error here is reported but does not keep the window open: the event is accepted below
        // in either case.
        settingsFrame_->shutDown(this, true);
    } catch (const Error& e) {
        Dialogs::current().error(this, qtext("--> ERROR: " + e.message()));
    }
    event->accept();
}

} // namespace quillmere
