#pragma once

// The program's only window: three pages without visible tabs (configuration, application
// settings, report) over a bottom panel that moves between them. The report page picks a zone,
// a presence moment and the clock types, runs the report off the user-interface thread and shows
// who is present in the grid sg_ar.

#include "core/attendance/attendance_table.h"
#include "core/attendance/muster_store.h"
#include "core/settings/muster_points.h"
#include "core/attendance/people_count.h"
#include "core/attendance/people_view.h"

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QTreeWidget;

namespace quillmere {
class SettingsStore;
}

namespace quillmere {

class BioStarClient;
class BottomPanel;
class SettingsFrame;
class PresenceDialog;
class EventTypesBox;
class MusterPointsBox;
class LiveRefresher;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // FormCreate: the identity first, then the whole window ; the report page when
    // the stored connection passes its login test, the connection page otherwise.
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // False when the settings store could not be opened at start-up: the message was shown and
    // the program is to end.
    bool startedUp() const;

    // Page changes bound to the bottom panel.
    void openConnectionPage();
    void showApplicationPage();
    void showReportPage();
    // Rebuilds the zones and devices tabs from the store (and the server) and reloads the
    // report header.
    void refreshDevices();
    // The report page's selectors refilled; "--> ERROR: No \"ZONE\" Exits" when the zone list
    // cannot be read, and then the application-settings page.
    void prepareReportTab();

    // The checked clock types, each in double quotes, comma-separated ("\"in\",\"count\"").
    static QString checkedClockTypes(const QWidget* row);
    // One of the four report buttons was clicked: runs the report for its tag.
    void printReport(QPushButton* sender);
    // True while a report runs (report buttons and navigation disabled).
    bool reportRunning() const { return running_; }
    // True until the start-up login test has answered.
    bool startUpPending() const { return startUpPending_; }

    // How the zones and devices tabs rebuild themselves on a refresh; the tabs of a later
    // version set these. Zones: an error shows "--> ERROR: " + message. Devices: an error shows
    // "ERROR getDeviceList:" + message.
    void setZonesRefresh(std::function<void()> refresh) { zonesRefresh_ = std::move(refresh); }
    void setDevicesRefresh(std::function<void()> refresh) { devicesRefresh_ = std::move(refresh); }

    // The BioStar 2 client of the settings frame; nullptr after the window closed.
    BioStarClient* sharedClient() const;

    // The Live list's refresher: its refreshNow() slot refreshes the list at once.
    LiveRefresher* liveRefresher() const { return live_; }
    // The muster of the roll call: the open one, else the one ended last in this session.
    const std::optional<Muster>& muster() const { return muster_; }
    bool musterOpen() const;
    // The count of the list shown: people inside, accounted and unaccounted (with the open
    // muster's marks), and its rows.
    PeopleCount shownCount() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter on a focused button of the report page clicks it; Space on the grid ticks its
    // current row while a muster is open.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildApplicationPage();
    QWidget* buildReportPage();
    void buildClockTypeRow(QWidget* row);
    void clockTypeToggled(QCheckBox* box);
    // The counts of the grid's list per zone and clock type.
    void showZoneCounts(const std::map<std::string, ZoneCounts>& per_zone);
    // The zone counts and the muster's count drawn grey (stale) or as usual.
    void greyCounts(bool stale);
    // The caption of the grid button whose list is shown (Live: Update Report) carries its count.
    void showRunCount(bool by_group, std::size_t count, std::size_t skipped);
    // The printed report of `rows` in the print preview; a failure (a PDF that could not be
    // written) goes to `failed`. A list printed as shown says its moment (`list_moment`).
    void printList(const std::vector<AttendanceRow>& rows, bool by_group, const std::string& window,
                   const std::function<void(const std::string&)>& failed,
                   const std::string& list_moment);
    // The find row: the search, the zone and "unaccounted only" given to the grid.
    void applyGridFilter();
    // The zone filter's choices: every zone, then the zones of the rows shown.
    void fillZoneFilter();
    // The people shown in place of the grid's rows: while a muster is open and "unaccounted
    // only" is ticked, the people inside not marked, each once at their latest punch.
    std::optional<std::vector<AttendanceRow>> unaccountedPeople() const;
    // The muster's large count over the list.
    void showMusterCount();
    void applicationPageChanging(int index);
    void trackEdits();
    void setRunning(bool running);
    // The ticked clock types into `clock_types`; false, with the reason shown, when none is
    // ticked or no punch event type is chosen (the server would give nothing).
    // `read` is given the store opened for the check, to read the run's settings from it.
    bool readyToRead(std::vector<std::string>& clock_types,
                     const std::function<void(SettingsStore&)>& read);
    // The line over the grid: when its list is from, and whether it is stale.
    void showListCurrent(std::size_t count, const std::string& from, const std::string& until,
                         const std::string& zone);
    void showListStale(const QString& reason);
    // The stored report header ("" when none is stored); a store that cannot be read says so.
    std::string storedReportHeader();

    void startUpTest();

    // The Live switch: the list refreshed on a timer, the run's selectors locked meanwhile.
    void liveToggled(bool on);
    void liveRefreshed();
    void setLive(bool on);
    // The list line again, with the roll call's count while a muster is open.
    void showStateLine();
    // The roll call: muster.db opened on first use; nullptr (and the error shown) when it cannot.
    MusterStore* musterStore();
    void loadOpenMuster();
    void showMuster();
    void startMuster();
    // Notes in muster.db that the roll call was saved or printed as it stands now.
    void noteRollCallSaved();
    void endMuster();
    void saveRollCallCsv();
    void printRollCall();
    void markRequested(int line, bool mark);
    // The rows the grid shows (none before the first list), without a copy.
    const std::vector<AttendanceRow>& shownRows() const;
    RollCallView rollCall() const;

    bool running_ = false;
    bool startUpPending_ = false;
    PresenceDialog* presenceDialog_ = nullptr;
    std::function<void()> zonesRefresh_;
    std::function<void()> devicesRefresh_;

    QStackedWidget* tabs_ = nullptr;
    QWidget* connectionPage_ = nullptr;
    QWidget* applicationPage_ = nullptr;
    QWidget* reportPage_ = nullptr;
    BottomPanel* bottomPanel_ = nullptr;
    SettingsFrame* settingsFrame_ = nullptr;
    // application-settings page
    QTabWidget* applicationTabs_ = nullptr;
    QWidget* applicationMainPage_ = nullptr;
    QLineEdit* reportHeaderEdit_ = nullptr;
    EventTypesBox* eventTypes_ = nullptr;
    QWidget* devicesPage_ = nullptr;
    QWidget* zonesPage_ = nullptr;
    int applicationTab_ = 0;
    // report page
    QComboBox* zoneBox_ = nullptr;
    QPushButton* presenceButton_ = nullptr;
    QWidget* clockTypeRow_ = nullptr;
    QWidget* reportRow_ = nullptr;
    QPushButton* updateReportButton_ = nullptr;
    QPushButton* updateReportByGroupButton_ = nullptr;
    QPushButton* pdfReportButton_ = nullptr;
    QPushButton* pdfReportByGroupButton_ = nullptr;
    QTableView* grid_ = nullptr;
    QLabel* reportState_ = nullptr;
    QTreeWidget* zoneCounts_ = nullptr;
    QWidget* liveRow_ = nullptr;
    QCheckBox* liveBox_ = nullptr;
    QCheckBox* perPersonBox_ = nullptr;
    QPushButton* startMusterButton_ = nullptr;
    QPushButton* endMusterButton_ = nullptr;
    QPushButton* rollCallCsvButton_ = nullptr;
    QPushButton* printRollCallButton_ = nullptr;
    QSpinBox* liveIntervalEdit_ = nullptr;
    LiveRefresher* live_ = nullptr;
    MusterPointsBox* musterPointsBox_ = nullptr;
    std::unique_ptr<MusterStore> musters_;
    std::optional<Muster> muster_;
    // The muster points the Live list marks people safe at.
    MusterPointSettings musterPoints_;
    // The Live list's punches that the server stored late, by user id and date-time.
    std::map<std::pair<std::string, std::string>, QString> lateRows_;
    std::vector<RollCallMark> marks_;
    std::size_t listCount_ = 0;
    std::size_t listSkipped_ = 0; // rows the Live list could not read
    // When the grid's list was read and the window it covers ("" before the first run).
    QString listAsOf_;
    QString listWindow_;
    QHBoxLayout* gridRow_ = nullptr;
    // The people inside of the list shown: what its count and roll call are of.
    std::vector<AttendanceRow> inside_;
    // Why the list shown is stale ("" while it is current).
    QString staleReason_;
    // The read window and zone of the list shown, for its printed report.
    std::string listFrom_;
    std::string listUntil_;
    std::string listZone_;
    std::string liveZone_; // the zone of the Live list running
    QLabel* reportTitle_ = nullptr;
    QLabel* musterCount_ = nullptr; // in the title's place while a muster is open
    QLineEdit* findBox_ = nullptr;
    QComboBox* zoneFilter_ = nullptr;
    QCheckBox* unaccountedOnly_ = nullptr;
    QComboBox* sortBox_ = nullptr;
    QPushButton* viewButton_ = nullptr;
};

} // namespace quillmere
