#include "probereport.h"

#include <algorithm>

namespace {

QByteArray FigureOrDash(qint64 value, bool present)
{
    return present ? QByteArray::number(value) : QByteArrayLiteral("-");
}

} // namespace

QByteArray ProbeLineHeader()
{
    return "# time url outcome status latency_ms throughput_bps body_bytes\n";
}

QByteArray ProbeLine(const ProbeRecord &record)
{
    QByteArray line = ProbeTimeText(record.Time).toUtf8();
    line += ' ' + record.Url.toUtf8();
    line += ' ' + QByteArray(ProbeOutcomeName(record.Outcome));
    line += ' ' + FigureOrDash(record.StatusCode, record.StatusCode != 0);
    line += ' ' + FigureOrDash(record.LatencyMs, record.LatencyMs >= 0);
    line += ' ' + FigureOrDash(record.ThroughputBps, record.ThroughputBps >= 0);
    line += ' ' + QByteArray::number(record.BodyBytes);
    return line + '\n';
}

void TUrlSummary::Add(const ProbeRecord &record)
{
    ++ProbeCount;
    if (record.Outcome != ProbeOutcome::Ok) {
        ++FailureCount;
        return;
    }
    if (record.LatencyMs < 0)
        return;
    LatencyMin = LatencyCount == 0 ? record.LatencyMs : std::min(LatencyMin, record.LatencyMs);
    LatencyMax = LatencyCount == 0 ? record.LatencyMs : std::max(LatencyMax, record.LatencyMs);
    LatencySum += record.LatencyMs;
    ++LatencyCount;
}

QByteArray TUrlSummary::Text(const QString &url) const
{
    const double share = ProbeCount == 0 ? 0.0 : 100.0 * FailureCount / ProbeCount;
    QByteArray text = "--- " + url.toUtf8() + " probe statistics ---\n";
    text += QByteArray::number(ProbeCount) + " probes, " + QByteArray::number(ProbeCount - FailureCount) + " ok, "
        + QByteArray::number(FailureCount) + " failed, " + QByteArray::number(share, 'f', 1) + "% failed\n";
    if (LatencyCount > 0) {
        text += "latency min/avg/max = " + QByteArray::number(LatencyMin) + '/'
            + QByteArray::number(LatencySum / LatencyCount, 'f', 1) + '/' + QByteArray::number(LatencyMax) + " ms\n";
    }
    return text;
}
