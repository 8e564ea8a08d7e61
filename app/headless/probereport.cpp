/*
 * Formats probe output for the headless run. It writes a header and one space-separated line per
 * probe from the shared columns and fields. It also builds a per-URL summary that counts probes
 * itself and takes its latency figures from the engine.
 */
#include "probereport.h"

#include "httpcon.h"

namespace {

QByteArray MillisecondsFromUs(double us)
{
    // Spread figures arrive in microseconds: 1500 prints as "1.50".
    return QByteArray::number(us / 1000.0, 'f', 2);
}

} // namespace

QByteArray ProbeLineHeader()
{
    return "# " + ProbeColumns().join(' ') + '\n';
}

QByteArray ProbeLine(const ProbeRecord &record)
{
    QList<QByteArray> fields = ProbeFields(record);
    for (QByteArray &field : fields) {
        // An empty field would leave two spaces in a row, and tools that split on whitespace would
        // then shift every later column.
        if (field.isEmpty())
            field = "-";
    }
    return fields.join(' ') + '\n';
}

void TUrlSummary::Add(const ProbeRecord &record)
{
    ++ProbeCount;
    if (record.Outcome != ProbeOutcome::Ok)
        ++FailureCount;
}

QByteArray TUrlSummary::Text(const QString &url, const THttpCon &engine) const
{
    // With no probes the share is 0 instead of a division by zero; 3 failures out of 40 give 7.5.
    const double share = ProbeCount == 0 ? 0.0 : 100.0 * FailureCount / ProbeCount;
    QByteArray text = "--- " + url.toUtf8() + " probe statistics ---\n";
    text += QByteArray::number(ProbeCount) + " probes, " + QByteArray::number(ProbeCount - FailureCount) + " ok, "
        + QByteArray::number(FailureCount) + " failed, " + QByteArray::number(share, 'f', 1) + "% failed\n";
    const ProbeStats &latency = engine.LatencyStats;
    // The latency lines are left out when the engine has measured nothing; the average is
    // LatencySum divided by the count.
    if (latency.Count > 0) {
        text += "latency min/avg/max = " + QByteArray::number(latency.Minimum) + '/'
            + QByteArray::number(engine.LatencySum / latency.Count, 'f', 1) + '/' + QByteArray::number(latency.Maximum)
            + " ms\n";
        const TSpreadStats &spread = engine.LatencySpread;
        text += "latency p50/p95/p99 = " + MillisecondsFromUs(spread.Percentile(50)) + '/'
            + MillisecondsFromUs(spread.Percentile(95)) + '/' + MillisecondsFromUs(spread.Percentile(99))
            + " ms, jitter " + MillisecondsFromUs(spread.Jitter()) + " ms\n";
    }
    return text;
}
