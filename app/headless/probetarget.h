#pragma once

#include "httpcon.h"
#include "proberesult.h"

#include <QString>
#include <QTimer>

// The probe cycle of one URL without a window: its own engine, its own
// timer, starts spaced DelayMs apart from start to start like the window's.
class TProbeTarget final : public THttpCon
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TProbeTarget)
public:
    TProbeTarget(const QString &url, int delayMs, int count);

    // The first probe starts after offsetMs, so that targets do not fire together.
    void Begin(int offsetMs);
    // Ends the cycle and any probe in progress; no further result comes.
    void End();
    const QString &Url() const { return TargetUrl; }

Q_SIGNALS:
    void ProbeFinished(const TProbeResult &result);
    void CycleEnded();
    void UrlRefused(const QString &url);

protected:
    void OnProbeDone() override;
    void OnConnectFailed() override;
    void OnHttpFailed() override;
    void OnStateChanged() override;

private:
    void LaunchProbe(bool heldBack);
    void OnDelayTimer();
    void ProbeEnded(ProbeOutcome outcome);

    const QString TargetUrl;
    const QByteArray UrlBytes;
    const int DelayMs;
    const int Count;
    int Finished = 0;
    bool RestartPending = false;
    bool Ended = false;
    int ProbeStatus = 0;      // status code of this probe's status line; 0 before it
    QString ProbeTlsVersion;  // protocol of this probe's handshake
    qint64 ProbeCertNotAfter = 0;
    QDateTime ProbeStart;
    QTimer DelayTimer;
};
