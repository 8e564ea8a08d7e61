#pragma once

#include "proberesult.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <vector>

// The figures of every URL since the start, kept for Prometheus to scrape.
// Memory stays the same however long it runs: counters and fixed buckets only.
class TProbeMetrics
{
public:
    // Every URL is listed from the start, its counters at zero.
    explicit TProbeMetrics(const QStringList &urls);

    void Add(const TProbeResult &result);
    // The text exposition format, version 0.0.4.
    QByteArray Render() const;

private:
    // Upper bounds from 0.5 ms to 60 s, in seconds.
    static constexpr std::array<double, 16> BUCKET_BOUNDS = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                            0.25,   0.5,   1.0,    2.5,   5.0,  10.0,  30.0, 60.0};
    struct THistogram
    {
        std::array<quint64, BUCKET_BOUNDS.size()> Buckets{}; // not cumulative; rendering sums them
        quint64 Count = 0;
        double Sum = 0.0;
        void Observe(double seconds);
    };
    struct TUrlFigures
    {
        QByteArray Label; // url="..." escaped
        std::array<quint64, 3> Outcomes{};
        THistogram Latency;
        std::map<QByteArray, THistogram> Phases;
        bool Measured = false;
        qint64 LastThroughput = 0;
        qint64 LastBodyBytes = 0;
        quint64 BodyBytesTotal = 0;
        int LastStatus = 0;
        QString TlsVersion;
        qint64 CertNotAfter = 0;
    };

    void RenderHistogram(QByteArray &out, const char *name, const QByteArray &labels, const THistogram &h) const;

    std::vector<TUrlFigures> Targets;
    QHash<QString, int> IndexOfUrl;
};
