#include "proberecord.h"

namespace {

// A field is quoted when it holds a comma, a quote or a line break; quotes double.
QByteArray CsvField(QByteArray bytes)
{
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\r') && !bytes.contains('\n'))
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

QByteArray NumberOrEmpty(qint64 value, bool present)
{
    return present ? QByteArray::number(value) : QByteArray();
}

} // namespace

const char *ProbeOutcomeName(ProbeOutcome outcome)
{
    switch (outcome) {
    case ProbeOutcome::Ok:
        return "ok";
    case ProbeOutcome::ConnectFailed:
        return "connect_failed";
    case ProbeOutcome::HttpFailed:
        return "http_failed";
    }
    return "unknown";
}

QString ProbeTimeText(const QDateTime &time)
{
    // Qt writes "Z" for a zero offset and nothing for local time in some
    // versions; spell the offset out so that every row reads the same way.
    // One look at the time zone: a fixed-offset copy formats without another.
    const int offset = time.toLocalTime().offsetFromUtc();
    const QDateTime local = time.toOffsetFromUtc(offset);
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + QLatin1Char(offset < 0 ? '-' : '+')
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QList<QByteArray> ProbeColumns()
{
    QList<QByteArray> columns{"time", "url", "outcome", "status", "latency_ms", "throughput_bps", "body_bytes"};
    for (int phase = 0; phase < TProbePhases::PHASE_COUNT; ++phase)
        columns << QByteArray(TProbePhases::PhaseName(TProbePhases::Phase(phase))).replace(' ', '_') + "_ms";
    columns << "reason";
    return columns;
}

QList<QByteArray> ProbeFields(const ProbeRecord &record)
{
    QList<QByteArray> fields{ProbeTimeText(record.Time).toUtf8(),
                             record.Url.toUtf8(),
                             ProbeOutcomeName(record.Outcome),
                             NumberOrEmpty(record.StatusCode, record.StatusCode != 0),
                             NumberOrEmpty(record.LatencyMs, record.LatencyMs >= 0),
                             NumberOrEmpty(record.ThroughputBps, record.ThroughputBps >= 0),
                             QByteArray::number(record.BodyBytes)};
    for (int phase = 0; phase < TProbePhases::PHASE_COUNT; ++phase) {
        // Milliseconds with the microseconds the stamps carry.
        const int64_t us = record.Phases.PhaseUs(TProbePhases::Phase(phase));
        fields << (us == TProbePhases::ABSENT ? QByteArray() : QByteArray::number(us / 1000.0, 'f', 3));
    }
    fields << record.Reason.toUtf8();
    return fields;
}

QByteArray ProbeCsvHeader()
{
    return ProbeColumns().join(',') + "\r\n";
}

QByteArray ProbeCsvRow(const ProbeRecord &record)
{
    QList<QByteArray> fields = ProbeFields(record);
    for (QByteArray &field : fields)
        field = CsvField(field);
    return fields.join(',') + "\r\n";
}
