#pragma once

#include "proberecord.h"

class THttpCon;

#include <QByteArray>
#include <QString>

// The line printed for each probe: fields separated by one space, "-" where a
// figure is absent, so that cut and awk take it as it is; the reason of a
// failure, which has spaces, is the rest of the line.
QByteArray ProbeLineHeader();
QByteArray ProbeLine(const ProbeRecord &record);

// Probes and failures of one URL, for the summary at the end; the latency
// figures are the engine's own, the same numbers the window shows.
class TUrlSummary
{
public:
    void Add(const ProbeRecord &record);
    int Probes() const { return ProbeCount; }
    int Failures() const { return FailureCount; }
    QByteArray Text(const QString &url, const THttpCon &engine) const;

private:
    int ProbeCount = 0;
    int FailureCount = 0;
};
