#include "probereport.h"

#include <algorithm>

QByteArray ProbeLineHeader()
{
    return "# " + ProbeColumns().join(' ') + '\n';
}

QByteArray ProbeLine(const ProbeRecord &record)
{
    QList<QByteArray> fields = ProbeFields(record);
    for (QByteArray &field : fields) {
        if (field.isEmpty())
            field = "-";
    }
    return fields.join(' ') + '\n';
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
