#pragma once

#include <QString>
#include <QStringList>

struct TBenchOptions
{
    int Probes = 30;
    int DelayMs = 50;
    int BodyMib = 256;
    bool SkipThroughput = false;
};

// 0 with the options filled in; 1 with a message for the user in *error.
int ParseBenchOptions(const QStringList &arguments, TBenchOptions *options, QString *error);
