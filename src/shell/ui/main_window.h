#pragma once

// The program's only window: three pages without visible tabs (configuration, application
// settings, report) over a bottom panel that moves between them. The report page picks a zone,
// a presence moment and the clock types, runs the report off the user-interface thread and shows
// who is present in the grid sg_ar.

#include "attendance/attendance_table.h"
#include "attendance/muster_store.h"

#include <QWidget>
#include <functional>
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

class TDM_BS2API;
class TFAppBottomPanel;
class TFAppConfig;
class TFDateTimeFrom;
class TEventTypesBox;
class TLiveRefresher;

class TFMain : public QWidget {
    Q_OBJECT

public:
    // FormCreate: the identity first, then the whole window ; the report page when
    // the stored connection passes its login test, the connection page otherwise.
    explicit TFMain(QWidget* parent = nullptr);
    ~TFMain() override;

    // False when the settings store could not be opened at start-up: the message was shown and
    // the program is to end.
    bool startedUp() const;

    // Page changes bound to the bottom panel.
    void imgConfigClick();
    void VisualitzaAplicacio();
    void VisualitzaReport();
    // Rebuilds the zones and devices tabs from the store (and the server) and reloads the
    // report header.
    void imgRefreshClick();
    // The report page's selectors refilled; "--> ERROR: No \"ZONE\" Exits" when the zone list
    // cannot be read, and then the application-settings page.
    void PrepareReportTab();

    // The checked clock types, each in double quotes, comma-separated ("\"in\",\"count\"").
    static QString CheckedClockTypes(const QWidget* row);
    // One of the four report buttons was clicked: runs the report for its tag.
    void b_pdf_reportClick(QPushButton* Sender);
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
    TDM_BS2API* gAPI() const;

    // The Live list's refresher: its refreshNow() slot refreshes the list at once.
    TLiveRefresher* liveRefresher() const { return live_; }
    // The muster of the roll call: the open one, else the one ended last in this session.
    const std::optional<Muster>& muster() const { return muster_; }
    bool musterOpen() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter on a focused button of the report page clicks it; Space on the grid ticks its
    // current row while a muster is open.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildApplicationPage();
    QWidget* buildReportPage();
    void BuildClockTypeRow(QWidget* row);
    void ClockTypeCheckChange(QCheckBox* box);
    // The counts of the grid's list per zone and clock type.
    void showZoneCounts(const std::vector<AttendanceRow>& rows);
    void TC_aplicacioChanging(int index);
    void EditChangeTracking();
    void setRunning(bool running);
    // The ticked clock types into `clock_types`; false, with the reason shown, when none is
    // ticked or no punch event type is chosen (the server would give nothing).
    bool readyToRead(std::vector<std::string>& clock_types);
    // The line over the grid: when its list is from, and whether it is stale.
    void showListCurrent(std::size_t count, const std::string& from, const std::string& until);
    void showListStale(const QString& reason);
    // The stored report header ("" when none is stored); a store that cannot be read says so.
    std::string storedReportHeader();

    void startUpTest();

    // The Live switch: the list refreshed on a timer, the run's selectors locked meanwhile.
    void LiveToggled(bool on);
    void LiveRefreshed();
    void setLive(bool on);
    // The list line again, with the roll call's count while a muster is open.
    void showStateLine();
    // The roll call: muster.db opened on first use; nullptr (and the error shown) when it cannot.
    MusterStore* musterStore();
    void loadOpenMuster();
    void showMuster();
    void StartMusterClick();
    void EndMusterClick();
    void MusterCsvClick();
    void PrintRollCallClick();
    void MarkRequested(int line, bool mark);
    std::vector<RollCallLine> rollCall() const;

    bool running_ = false;
    bool startUpPending_ = false;
    TFDateTimeFrom* fDTF_ = nullptr;
    std::function<void()> zonesRefresh_;
    std::function<void()> devicesRefresh_;

    QStackedWidget* TC_ = nullptr;
    QWidget* TI_config_ = nullptr;
    QWidget* TI_aplicacio_ = nullptr;
    QWidget* TI_Report_ = nullptr;
    TFAppBottomPanel* FAppBottomPanel_ = nullptr;
    TFAppConfig* FAppConfig_ = nullptr;
    // application-settings page
    QTabWidget* TC_aplicacio_ = nullptr;
    QWidget* TI_aplicacio_main_ = nullptr;
    QLineEdit* E_ReportHeader_ = nullptr;
    TEventTypesBox* eventTypes_ = nullptr;
    QWidget* TI_Devices_ = nullptr;
    QWidget* TI_Zones_ = nullptr;
    int aplicacioTab_ = 0;
    // report page
    QComboBox* cb_zones_ = nullptr;
    QPushButton* btn_read_events_from_ = nullptr;
    QWidget* r_show_clock_type_ = nullptr;
    QWidget* r_report_ = nullptr;
    QPushButton* b_update_report_ = nullptr;
    QPushButton* b_update_report_by_group_ = nullptr;
    QPushButton* b_pdf_report_ = nullptr;
    QPushButton* b_pdf_report_by_group_ = nullptr;
    QTableView* sg_ar_ = nullptr;
    QLabel* L_report_state_ = nullptr;
    QTreeWidget* tv_zone_counts_ = nullptr;
    QWidget* r_live_ = nullptr;
    QCheckBox* cb_live_ = nullptr;
    QCheckBox* cb_per_person_ = nullptr;
    QPushButton* b_muster_start_ = nullptr;
    QPushButton* b_muster_end_ = nullptr;
    QPushButton* b_muster_csv_ = nullptr;
    QPushButton* b_muster_print_ = nullptr;
    QSpinBox* E_live_interval_ = nullptr;
    TLiveRefresher* live_ = nullptr;
    std::unique_ptr<MusterStore> musters_;
    std::optional<Muster> muster_;
    std::vector<RollCallMark> marks_;
    std::size_t listCount_ = 0;
    // When the grid's list was read and the window it covers ("" before the first run).
    QString listAsOf_;
    QString listWindow_;
    QHBoxLayout* gridRow_ = nullptr;
};

} // namespace quillmere
