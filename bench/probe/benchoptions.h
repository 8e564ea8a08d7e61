#pragma once

#include <QString>
#include <QStringList>

// Exit codes: every goal met, a goal missed, the run could not be made.
enum : int { BENCH_PASS = 0, BENCH_FAIL = 1, BENCH_UNABLE = 2 };

// How the clients reach the loopback servers.
enum class TTransport { PLAIN, TLS, TLS12 };

struct TBenchOptions
{
    int Probes = 30;
    int DelayMs = 50;
    int BodyMib = 256;
    int Runs = 9; // throughput runs of each client, taking turns
    bool SkipThroughput = false;
    bool BusyCore = false; // a spinning process keeps one core busy during the runs
    QString Url;           // when set: throughput only, against this URL instead of our own server
    bool Phases = false; // compare each moment of a probe with curl's timings, nothing else
    TTransport Transport = TTransport::PLAIN; // TLS: the highest version both sides know, 1.3 here
};

// 0 with the options filled in; 1 with a message for the user in *error.
int ParseBenchOptions(const QStringList &arguments, TBenchOptions *options, QString *error);
