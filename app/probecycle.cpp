// Run, Stop, Clear and the delay timer: one probe at a time, starts spaced
// DelaySeconds apart from start to start.

#include "messagebox.h"
#include "unit1.h"
#include "vornstring.h"

#include <QDateTime>
#include <QLabel>
#include <QTimer>

namespace {

void ShowError(QWidget *owner, const char *text)
{
    Platform::ShowMessageBox(owner, QString::fromLatin1(text), QStringLiteral("Error"));
}

} // namespace

void TForm1::CmRunClick()
{
    if (Running) {
        ShowError(this, "Statistics are already running! Press <stop> to quit.");
        return;
    }
    LaunchProbe();
}

void TForm1::LaunchProbe()
{
    ReadControls();
    RestartPending = 0;
    DelayTimer->stop();
    ProbeStartTime = QDateTime::currentDateTime();
    if (StartProbe(TrimSpace(TargetUrl)) != 0) {
        LogPrintf("Bad URL format: Please correct URL and try again");
        LogPrintf("-- %s --", FailureReason);
        LogPrintf("Example: %s", DEFAULT_URL);
        LogPrintf("Transfer halted due to error");
        Running = 0;
        return;
    }
    if (DelaySeconds > 0)
        DelayTimer->start(DelaySeconds * DelayUnitMs); // counts from this start
    else
        RestartPending = 1; // no spacing: the next probe follows this one at once
}

void TForm1::OnDelayTimer()
{
    RestartPending = 1;
    if (!Running)
        CmRunClick();
}

void TForm1::ProbeEnded()
{
    Running = 0;
    if (RestartPending)
        LaunchProbe();
    else
        LogPrintf("Waiting for %d second delay...", DelaySeconds);
}

void TForm1::OnProbeDone()
{
    AddChartSample(Latency, Throughput);
    ShowStatistics();
    RecordProbe(ProbeOutcome::Ok);
    ProbeEnded();
}

void TForm1::OnConnectFailed()
{
    AddChartSample(-1, -1);
    ++ConnectErrorCount;
    LabelErrorConnect->setText(QString::number(ConnectErrorCount));
    RecordProbe(ProbeOutcome::ConnectFailed);
    ProbeEnded();
}

void TForm1::OnHttpFailed()
{
    AddChartSample(-1, -1);
    ++HttpErrorCount;
    LabelErrorHttp->setText(QString::number(HttpErrorCount));
    RecordProbe(ProbeOutcome::HttpFailed);
    ProbeEnded();
}

// A user stop ends the cycle; an HTTP failure moves on through OnHttpFailed.
void TForm1::OnProbeStopped() {}

void TForm1::CmStopClick()
{
    if (!Running && !DelayTimer->isActive()) {
        ShowError(this, "Statistics are NOT running! Press <run> to run.");
        return;
    }
    DelayTimer->stop();
    StopProbe();
    LogPrintf("Stopped by user request.");
}

void TForm1::CmClearClick()
{
    ResetStats();
    ResetDisplay();
    ShowStatistics();
    AddChartSample(0, 0);
}
