#include "probetarget.h"

#include "asyncsocket.h"
#include "vornsocket.h"

TProbeTarget::TProbeTarget(const QString &url, int delayMs, int count)
    : TargetUrl(url)
    , UrlBytes(url.toUtf8())
    , DelayMs(delayMs)
    , Count(count)
{
    Socket->AttachWindow(Handle(), WM_SOCKET_EVENT);
    // A hundred engines share this thread: a drain may not hold it. What the
    // workers say late is only a log line here, which nobody reads.
    DrainSettleMs = 0;
    // A coarse timer may fire 5% late; starts are to keep to the millisecond.
    DelayTimer.setTimerType(Qt::PreciseTimer);
    connect(&DelayTimer, &QTimer::timeout, this, &TProbeTarget::OnDelayTimer);
}

void TProbeTarget::Begin(int offsetMs)
{
    QTimer::singleShot(offsetMs, Qt::PreciseTimer, this, [this] {
        if (Ended)
            return;
        if (DelayMs > 0)
            DelayTimer.start(DelayMs);
        LaunchProbe(false);
    });
}

void TProbeTarget::End()
{
    Ended = true;
    DelayTimer.stop();
    if (Running)
        StopProbe();
}

void TProbeTarget::OnDelayTimer()
{
    RestartPending = true;
    if (!Running)
        LaunchProbe(false);
}

void TProbeTarget::LaunchProbe(bool heldBack)
{
    RestartPending = DelayMs == 0;
    ProbeStatus = 0;
    ProbeTlsVersion.clear();
    ProbeCertNotAfter = 0;
    ProbeStart = QDateTime::currentDateTime();
    if (StartProbe(UrlBytes.constData()) != 0) {
        Running = 0;
        End();
        Q_EMIT UrlRefused(TargetUrl);
        return;
    }
    // Starts on the timer's beat keep its rhythm; a start held back by a long
    // fetch counts the delay afresh from itself, as the window does.
    if (heldBack && DelayMs > 0)
        DelayTimer.start(DelayMs);
}

void TProbeTarget::OnStateChanged()
{
    if (State == STATE_READING_HEADERS) {
        ProbeStatus = StatusCode;
    } else if (State == STATE_AWAITING_STATUS) {
        char summary[256];
        if (Socket->Socket->TlsSummary(summary, sizeof summary)) {
            ProbeTlsVersion = QString::fromLatin1(summary).section(QLatin1Char(' '), 0, 0);
            ProbeCertNotAfter = Socket->Socket->TlsCertNotAfter();
        }
    }
}

void TProbeTarget::OnProbeDone()
{
    ProbeEnded(ProbeOutcome::Ok);
}

void TProbeTarget::OnConnectFailed()
{
    ProbeEnded(ProbeOutcome::ConnectFailed);
}

void TProbeTarget::OnHttpFailed()
{
    ProbeEnded(ProbeOutcome::HttpFailed);
}

void TProbeTarget::ProbeEnded(ProbeOutcome outcome)
{
    Running = 0;
    TProbeResult result;
    ProbeRecord &record = result.Record;
    record.Time = ProbeStart;
    record.Url = TargetUrl;
    record.Outcome = outcome;
    record.StatusCode = ProbeStatus;
    record.BodyBytes = BodyBytes;
    record.Phases = Phases;
    if (outcome != ProbeOutcome::Ok)
        record.Reason = QString::fromUtf8(FailureReason);
    if (outcome == ProbeOutcome::Ok) {
        record.LatencyMs = Latency;
        record.ThroughputBps = BodyRate;
        for (int phase = 0; phase < TProbePhases::PHASE_COUNT; ++phase) {
            const int64_t us = Phases.PhaseUs(TProbePhases::Phase(phase));
            if (us != TProbePhases::ABSENT)
                result.Phases.emplace_back(QByteArray(TProbePhases::PhaseName(TProbePhases::Phase(phase))).replace(' ', '_'), us / 1e6);
        }
    }
    result.TlsVersion = ProbeTlsVersion;
    result.CertNotAfter = ProbeCertNotAfter;
    ++Finished;
    Q_EMIT ProbeFinished(result);
    if (Ended)
        return;
    if (Count > 0 && Finished >= Count) {
        End();
        Q_EMIT CycleEnded();
        return;
    }
    if (RestartPending)
        LaunchProbe(true);
}
