#pragma once

#include "probephases.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// How a probe ended, as the engine's end hooks tell it: OnProbeDone,
// OnConnectFailed, OnHttpFailed.
enum class ProbeOutcome { Ok, ConnectFailed, HttpFailed };

// "ok", "connect_failed", "http_failed": the word used in exports and metrics.
const char *ProbeOutcomeName(ProbeOutcome outcome);

// One finished probe, as exported and printed.
struct ProbeRecord
{
    QDateTime Time;       // local time of the probe's start
    QString Url;
    ProbeOutcome Outcome = ProbeOutcome::Ok;
    int StatusCode = 0;   // 0: no status line arrived
    int LatencyMs = -1;   // -1: none (failed, or no header line after the status line)
    qint64 ThroughputBps = -1; // -1: none (failed probe)
    qint64 BodyBytes = 0;
    TProbePhases Phases;  // as far as the probe got; absent spans are empty cells
    QString Reason;       // why a failed probe failed, in plain words; empty for a measured one
};

// The columns' names and one record's fields in that order, as UTF-8;
// absent figures are empty. The reason, which has spaces, comes last. The CSV file and the printed line both use them.
QList<QByteArray> ProbeColumns();
QList<QByteArray> ProbeFields(const ProbeRecord &record);

// CSV after RFC 4180: comma-separated, CR LF line ends, quoted where needed.
// Absent figures are empty cells, which spreadsheets and pandas read as missing.
QByteArray ProbeCsvHeader();
QByteArray ProbeCsvRow(const ProbeRecord &record);

// ISO-8601 local time with milliseconds and the UTC offset, e.g. 2026-03-01T14:05:09.120+01:00.
QString ProbeTimeText(const QDateTime &time);
