#pragma once

#include "proberecord.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

// What one finished probe tells the reports beyond its CSV row.
struct TProbeResult
{
    ProbeRecord Record;
    // Seconds spent in each phase of a measured probe, by phase name.
    std::vector<std::pair<QByteArray, double>> Phases;
    QString TlsVersion;      // e.g. "TLSv1.3"; empty for plain http
    qint64 CertNotAfter = 0; // Unix time the server's certificate expires; 0: unknown
};
