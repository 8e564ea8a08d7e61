#pragma once

#include "httpcon.h"

#include <QStringList>

// An engine that writes its log into a list and counts its hooks, the way
// the main window would show and count them.
class TRecordingEngine : public THttpCon
{
public:
    void LogPrintf(const char *format, ...) override __attribute__((format(printf, 2, 3)));
    void LogLine(const char *text) override;
    void OnProbeDone() override;
    void OnConnectFailed() override;
    void OnHttpFailed() override;
    void OnProbeStopped() override;
    void OnFirstBodyData() override;
    void OnBodyData(const char *bytes, int count) override;

    // The log without the reader's last read event, which is usually still
    // queued at the close and then logged by the drain, and sometimes not.
    QStringList LogWithoutLastRead() const;

    // The owner's part: a probe that ended is no longer running.
    bool ClearRunningAtEnd = true;

    QStringList Log;
    QList<int> ChunkSizes;
    int Done = 0;
    int ConnectFailed = 0;
    int HttpFailed = 0;
    int Stopped = 0;
    int FirstBodyCalls = 0;
    int BytesAtFirstBody = -1;
};
