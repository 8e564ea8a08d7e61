/*
 * Keeps per-URL counters, gauges and fixed-bucket histograms, and writes them in the Prometheus
 * text format. The constructor fixes the set of URLs and their escaped labels. Add finds a
 * result's URL and counts every probe, but feeds histograms and last-value gauges only from
 * successful ones. Render reads the state without changing it, writing each family's HELP and TYPE
 * lines once, followed by that family's samples for the URLs.
 */
#include "probemetrics.h"

namespace {

// Label values escape backslash, double quote and line feed.
QByteArray LabelValue(const QString &text)
{
    // Backslash goes first; escaping it later would double the backslashes added for quotes and
    // line feeds. Example: a"b becomes "a\"b".
    QByteArray value = text.toUtf8();
    value.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return '"' + value + '"';
}

QByteArray Number(double value)
{
    // Up to 15 significant digits in the shortest form, so 0.0005 prints as 0.0005 and 60 as 60.
    return QByteArray::number(value, 'g', 15);
}

// The HELP and TYPE lines that precede a family's samples.
void Family(QByteArray &out, const char *name, const char *type, const char *help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

// Every caller passes at least the url label, so the braces are never empty.
void Sample(QByteArray &out, const char *name, const QByteArray &labels, const QByteArray &value)
{
    out += QByteArray(name) + '{' + labels + "} " + value + '\n';
}

// Sets the order of the outcome samples; each outcome is also an index into the three slots of
// TUrlFigures::Outcomes.
constexpr ProbeOutcome OUTCOMES[] = {ProbeOutcome::Ok, ProbeOutcome::ConnectFailed, ProbeOutcome::HttpFailed};

} // namespace

// Counts the value in the first bucket whose bound is at least seconds, e.g. 0.003 lands in the
// 0.005 bucket; above 60 s no bucket takes it, and only Count and Sum record it, which the +Inf
// bucket then shows.
void TProbeMetrics::THistogram::Observe(double seconds)
{
    for (size_t i = 0; i < BUCKET_BOUNDS.size(); ++i) {
        if (seconds <= BUCKET_BOUNDS[i]) {
            ++Buckets[i];
            break;
        }
    }
    ++Count;
    Sum += seconds;
}

TProbeMetrics::TProbeMetrics(const QStringList &urls)
{
    for (const QString &url : urls) {
        // A repeated URL keeps the index of its first place, so two targets with one URL feed the
        // same figures.
        if (IndexOfUrl.contains(url))
            continue; // the same URL twice shares its figures
        IndexOfUrl.insert(url, static_cast<int>(Targets.size()));
        TUrlFigures figures;
        figures.Label = "url=" + LabelValue(url);
        Targets.push_back(figures);
    }
}

void TProbeMetrics::Add(const TProbeResult &result)
{
    // Results for a URL not given to the constructor are dropped.
    const auto found = IndexOfUrl.constFind(result.Record.Url);
    if (found == IndexOfUrl.constEnd())
        return;
    TUrlFigures &figures = Targets[static_cast<size_t>(*found)];
    const ProbeRecord &record = result.Record;
    // The outcome value serves as an index, so it must be below 3.
    ++figures.Outcomes[static_cast<size_t>(record.Outcome)];
    figures.BodyBytesTotal += static_cast<quint64>(record.BodyBytes);
    // Zero status, an empty TLS version and zero expiry mean none seen, so such a probe keeps the
    // last known value.
    if (record.StatusCode != 0)
        figures.LastStatus = record.StatusCode;
    if (!result.TlsVersion.isEmpty())
        figures.TlsVersion = result.TlsVersion;
    if (result.CertNotAfter != 0)
        figures.CertNotAfter = result.CertNotAfter;
    // Failed probes stop here, having counted only in the outcomes and body bytes.
    if (record.Outcome != ProbeOutcome::Ok)
        return;
    figures.Measured = true;
    figures.LastThroughput = record.ThroughputBps;
    figures.LastBodyBytes = record.BodyBytes;
    // A negative latency stays out of the histogram, while the gauges above are still set;
    // milliseconds become seconds, so 250 ms is observed as 0.25.
    if (record.LatencyMs >= 0)
        figures.Latency.Observe(record.LatencyMs / 1000.0);
    // The map creates a histogram the first time a phase name appears.
    for (const auto &[phase, seconds] : result.Phases)
        figures.Phases[phase].Observe(seconds);
}

void TProbeMetrics::RenderHistogram(QByteArray &out, const char *name, const QByteArray &labels,
                                    const THistogram &h) const
{
    // Buckets hold per-range counts and are summed here: counts 2, 0, 1 render as le="0.0005" 2,
    // le="0.001" 2, le="0.0025" 3.
    const QByteArray bucket = QByteArray(name) + "_bucket";
    quint64 cumulative = 0;
    for (size_t i = 0; i < BUCKET_BOUNDS.size(); ++i) {
        cumulative += h.Buckets[i];
        Sample(out, bucket.constData(), labels + ",le=\"" + Number(BUCKET_BOUNDS[i]) + '"',
               QByteArray::number(cumulative));
    }
    // +Inf takes Count, which includes values above the last bound.
    Sample(out, bucket.constData(), labels + ",le=\"+Inf\"", QByteArray::number(h.Count));
    Sample(out, (QByteArray(name) + "_sum").constData(), labels, Number(h.Sum));
    Sample(out, (QByteArray(name) + "_count").constData(), labels, QByteArray::number(h.Count));
}

QByteArray TProbeMetrics::Render() const
{
    QByteArray out;
    // An estimate to avoid regrowing; the text may exceed it.
    out.reserve(static_cast<qsizetype>(Targets.size()) * 4096);

    Family(out, "vornlarkmeter_probes_total", "counter", "Probes finished, by outcome.");
    // Each URL gets all three outcome samples, zeros included.
    for (const TUrlFigures &t : Targets) {
        for (const ProbeOutcome outcome : OUTCOMES)
            Sample(out, "vornlarkmeter_probes_total", t.Label + ",outcome=\"" + ProbeOutcomeName(outcome) + '"',
                   QByteArray::number(t.Outcomes[static_cast<size_t>(outcome)]));
    }

    Family(out, "vornlarkmeter_probe_latency_seconds", "histogram",
           "From the probe's start to the first header line, measured probes only.");
    // Each URL gets a latency histogram, all zero until a measured probe.
    for (const TUrlFigures &t : Targets)
        RenderHistogram(out, "vornlarkmeter_probe_latency_seconds", t.Label, t.Latency);

    Family(out, "vornlarkmeter_probe_phase_seconds", "histogram", "Time spent in each phase of measured probes.");
    // Phase histograms appear only for names seen, in name order because of std::map.
    for (const TUrlFigures &t : Targets) {
        for (const auto &[phase, histogram] : t.Phases)
            RenderHistogram(out, "vornlarkmeter_probe_phase_seconds", t.Label + ",phase=\"" + phase + '"', histogram);
    }

    Family(out, "vornlarkmeter_probe_throughput_bytes_per_second", "gauge",
           "Body bytes per second of the last measured probe.");
    for (const TUrlFigures &t : Targets) {
        // A URL never measured has no sample here instead of a zero.
        if (t.Measured)
            Sample(out, "vornlarkmeter_probe_throughput_bytes_per_second", t.Label, QByteArray::number(t.LastThroughput));
    }

    Family(out, "vornlarkmeter_probe_body_bytes", "gauge", "Body bytes of the last measured probe.");
    for (const TUrlFigures &t : Targets) {
        if (t.Measured)
            Sample(out, "vornlarkmeter_probe_body_bytes", t.Label, QByteArray::number(t.LastBodyBytes));
    }

    Family(out, "vornlarkmeter_body_bytes_total", "counter", "Body bytes received, every probe counted.");
    for (const TUrlFigures &t : Targets)
        Sample(out, "vornlarkmeter_body_bytes_total", t.Label, QByteArray::number(t.BodyBytesTotal));

    Family(out, "vornlarkmeter_probe_status_code", "gauge", "Status code of the last reply that had a status line.");
    for (const TUrlFigures &t : Targets) {
        // Left out until some reply has had a status line.
        if (t.LastStatus != 0)
            Sample(out, "vornlarkmeter_probe_status_code", t.Label, QByteArray::number(t.LastStatus));
    }

    Family(out, "vornlarkmeter_tls_cert_expiry_timestamp_seconds", "gauge",
           "When the server's certificate expires, as a Unix time.");
    for (const TUrlFigures &t : Targets) {
        if (t.CertNotAfter != 0)
            Sample(out, "vornlarkmeter_tls_cert_expiry_timestamp_seconds", t.Label, QByteArray::number(t.CertNotAfter));
    }

    Family(out, "vornlarkmeter_tls_info", "gauge", "TLS protocol version of the last handshake.");
    for (const TUrlFigures &t : Targets) {
        // The sample's value is always 1; the version travels in the label.
        if (!t.TlsVersion.isEmpty())
            Sample(out, "vornlarkmeter_tls_info", t.Label + ",version=" + LabelValue(t.TlsVersion), "1");
    }
    return out;
}
