#pragma once

#include "httpcon.h"
#include "probealert.h"
#include "proberecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QSystemTrayIcon;
class QTimer;
class THtmlLabel;
class TClickLabel;
class TLogModel;
class TSampleChart;
class TStatusList;
class TSpreadPanel;

inline constexpr char DEFAULT_URL[] = "http://www.example.org/";
inline constexpr char PROGRAM_VERSION[] = "1.3";

// The main window: the probe engine made visible. It logs what the engine
// reports, charts every result and schedules the next probe.
class TForm1 final : public THttpCon
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TForm1)
public:
    static constexpr int URL_BYTES = TEXT_BYTES;
    static constexpr int DELAY_MINIMUM = 1;
    static constexpr int DELAY_MAXIMUM = 1000;
    static constexpr int LOG_FORMAT_BYTES = 256;
    static constexpr int LOG_LINE_CHARS = 127;
    static constexpr int LOG_LINES = 500;
    static constexpr int LOG_FULL_BYTES = 4096; // a cut line's whole text, for its tooltip
    static constexpr int HISTORY = 4;
    static constexpr int ADVERT_COUNT = 6;
    static constexpr int ADVERT_INTERVAL_MS = 10000;
    static constexpr int SLOW_MAXIMUM_MS = 600000;

    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override; // saves the URL and the delay

    // Engine hooks.
    void LogPrintf(const char *format, ...) override __attribute__((format(printf, 2, 3)));
    void LogLine(const char *text) override;
    void OnProbeDone() override;
    void OnProbeStopped() override;
    void OnConnectFailed() override;
    void OnHttpFailed() override;

    // Handlers, wired to the controls.
    void CmClearClick();
    void CmRunClick();
    void CmStopClick();
    void OnDelayTimer();
    void CmHelpClick();
    void CheckBoxAverageClick();
    void CheckBox3DClick();
    void TimerAdvertTimer();
    void LabelAdvertUrlClick();
    void CmExportClick();
    void UpDownSlowChange();

    // Every probe since Clear, as exported.
    bool ExportCsv(const QString &path, QString *error) const;
    bool ExportChartPng(const QString &path, QString *error) const;
    void ExportTo(const QString &path);

    void ReadControls();
    void LaunchProbe();
    void ProbeEnded();
    void ResetDisplay();
    void ShowStatistics();
    void AddChartSample(int latency, int throughput);
    void UpdateChartView();
    void RecordProbe(ProbeOutcome outcome);
    void TellAlertChange(TProbeAlert::Change change);

    // The window's components; the window owns them.
    TLogModel *StatusLog = nullptr;
    TStatusList *StatusList = nullptr;
    QLineEdit *EditUrl = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *CmRun = nullptr;
    QPushButton *CmStop = nullptr;
    QPushButton *CmClear = nullptr;
    QSpinBox *UpDownDelay = nullptr; // the delay's edit and its spin arrows in one
    QLabel *Label4 = nullptr;
    QTimer *DelayTimer = nullptr;
    QPushButton *CmHelp = nullptr;
    QFrame *PanelLatency = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *LabelMinLatency = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *LabelMaxLatency = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *LabelAverageLatency = nullptr;
    QFrame *Panel1 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *LabelMinThroughput = nullptr;
    QLabel *Label11 = nullptr;
    QLabel *LabelMaxThroughput = nullptr;
    QLabel *Label13 = nullptr;
    QLabel *LabelAverageThroughput = nullptr;
    TSampleChart *ChartLatency = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *Label12 = nullptr;
    QFrame *Panel2 = nullptr;
    QLabel *Label14 = nullptr;
    QLabel *LabelErrorConnect = nullptr;
    QLabel *Label16 = nullptr;
    QLabel *LabelErrorHttp = nullptr;
    QLabel *Label18 = nullptr;
    QLabel *LabelSlow = nullptr;
    QLabel *Label19 = nullptr;
    QSpinBox *UpDownSlow = nullptr; // 0 = off
    QPushButton *CmExport = nullptr;
    QSystemTrayIcon *TrayIcon = nullptr; // only where the desktop has a tray
    TSpreadPanel *PanelSpread = nullptr; // percentiles and jitter, beside the three panels
    QCheckBox *CheckBoxAverage = nullptr;
    QCheckBox *CheckBox3D = nullptr;
    QFrame *PanelAdvert = nullptr;
    TClickLabel *LabelAdvertUrl = nullptr;
    QTimer *TimerAdvert = nullptr;
    QLabel *Label6 = nullptr;
    THtmlLabel *LabelAdvertDesc = nullptr;

    char TargetUrl[URL_BYTES] = {};
    QString StartDirectory; // the current directory at construction; empty when it was not available
    int DelaySeconds = 0;
    bool StoredUrlTooLong = false; // the file keeps it; the default shown in its place is not saved
    int RestartPending = 0;
    int AdvertIndex = 0;
    double LatencyHistory[HISTORY] = {};
    double ThroughputHistory[HISTORY] = {};
    double ChartMaxLatency = 0.0;
    double ChartMaxThroughput = 0.0;
    int HttpErrorCount = 0;
    int ConnectErrorCount = 0;
    int SampleCount = 0;
    int SlowCount = 0;
    TProbeAlert Alert;
    QDateTime ProbeStartTime;
    std::vector<ProbeRecord> Records;

    // Milliseconds per second of delay. Tests shrink it so that a delay of a
    // few "seconds" passes in a moment.
    int DelayUnitMs = 1000;

private:
    void BuildControls();
    void BuildTopRows();
    void BuildStatisticsPanels();
    void BuildBottomRows();
    void WireHandlers();
    void SetTabOrder();
    void BindKeys();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void FormCreate();
    QStringList LoadSettings(); // what went wrong, for the status list
    void SaveSettings();
};
