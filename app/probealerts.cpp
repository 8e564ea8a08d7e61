// What each probe leaves behind beyond the chart: its record for Export, and
// the slow-probe count and alerts.

#include "samplechart.h"
#include "unit1.h"

#include <QLabel>
#include <QSpinBox>
#include <QSystemTrayIcon>

// Builds the Export record from the form's fields for the probe just finished, then passes the
// outcome to the alert; a failed probe gets -1 for latency and throughput.
void TForm1::RecordProbe(ProbeOutcome outcome)
{
    const bool ok = outcome == ProbeOutcome::Ok;
    ProbeRecord record;
    record.Time = ProbeStartTime;
    record.Url = QString::fromUtf8(TargetUrl);
    record.Outcome = outcome;
    record.StatusCode = StatusCode;
    record.LatencyMs = ok ? Latency : -1;
    record.ThroughputBps = ok ? BodyRate : -1;
    record.BodyBytes = BodyBytes;
    record.Phases = Phases;
    if (!ok)
        record.Reason = QString::fromUtf8(FailureReason);
    Records.push_back(record);

    // A failed probe skips the slow check; ProbeFailed reports a change only when the failures in
    // a row reach FAILURES_IN_A_ROW.
    if (!ok) {
        // The hover names why a failed probe failed.
        ChartLatency->NoteLatestOutcome(record.Reason);
        TellAlertChange(Alert.ProbeFailed());
        return;
    }
    // SlowCount and its log line come with every slow probe, while the alert reports TurnedSlow
    // only on the change; a threshold of 0 makes IsSlow false, so nothing is counted.
    if (Alert.IsSlow(Latency)) {
        ++SlowCount;
        LabelSlow->setText(QString::number(SlowCount));
        LogPrintf("Slow probe: latency %d ms is above %d ms", Latency, Alert.SlowThreshold());
    }
    TellAlertChange(Alert.ProbeSucceeded(Latency));
}

// None returns with nothing shown; each other change goes to the log and, when a tray icon exists,
// to a tray message naming the URL, as Information for recovery and Warning otherwise.
void TForm1::TellAlertChange(TProbeAlert::Change change)
{
    QString text;
    switch (change) {
    case TProbeAlert::Change::None:
        return;
    case TProbeAlert::Change::TurnedSlow:
        text = QStringLiteral("Probes are slow: latency above %1 ms").arg(Alert.SlowThreshold());
        break;
    case TProbeAlert::Change::StartedFailing:
        text = QStringLiteral("Probes are failing: %1 in a row").arg(TProbeAlert::FAILURES_IN_A_ROW);
        break;
    case TProbeAlert::Change::Recovered:
        text = QStringLiteral("Probes are back to normal");
        break;
    }
    LogLine(text.toUtf8().constData());
    if (TrayIcon)
        TrayIcon->showMessage(windowTitle(), text + QStringLiteral("\n") + QString::fromUtf8(TargetUrl),
                              change == TProbeAlert::Change::Recovered ? QSystemTrayIcon::Information
                                                                       : QSystemTrayIcon::Warning);
}

// One spin box sets both the alert's threshold and the chart's, so the two never differ.
void TForm1::UpDownSlowChange()
{
    Alert.SetSlowThreshold(UpDownSlow->value());
    ChartLatency->SetSlowThreshold(UpDownSlow->value());
}
