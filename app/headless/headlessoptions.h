#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

// What the command line asks of a run without a window.
struct THeadlessOptions
{
    QStringList Urls;
    int DelayMs = 30000;  // start to start, per URL; 0: back to back
    int Count = 0;        // probes per URL; 0: until stopped
    QString CsvPath;      // empty: no CSV
    bool Metrics = false; // serve /metrics
    QHostAddress MetricsAddress{QHostAddress::LocalHost};
    quint16 MetricsPort = 0; // 0: any free port, reported at start
};

enum class THeadlessParse {
    RUN,       // options filled in
    DONE,      // --help or --version: print message to stdout, exit 0
    BAD_USAGE, // print message to stderr, exit 2
};

// Reads the program's arguments (the program name first).
THeadlessParse ParseHeadlessArguments(const QStringList &arguments, const QString &version,
                                      THeadlessOptions *options, QString *message);

// "HOST:PORT", "[v6]:PORT", ":PORT" or "PORT"; a missing host is loopback.
bool ParseListenAddress(const QString &text, QHostAddress *address, quint16 *port);
