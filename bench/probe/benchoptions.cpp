/*
 * Turns the bench's command line into TBenchOptions, leaving the default of any option that is not
 * given. QCommandLineParser declares every option, then the flags are copied, --url is checked for
 * its scheme and ReadBounded range-checks each numeric option in turn. The result is 0, or 1 with
 * a message in *error, and on failure some fields may already be written.
 */
#include "benchoptions.h"

#include <QCommandLineParser>

namespace {

constexpr int MAX_BODY_MIB = 16384;

// Returns 0 and leaves *value untouched when the option is absent. Returns 1 with a message when
// the text is not a whole number or lies outside minimum..maximum inclusive; for example --runs 0
// or --runs 12abc both fail.
int ReadBounded(const QCommandLineParser &parser, const QString &name, int minimum, int maximum, int *value,
                QString *error)
{
    if (!parser.isSet(name))
        return 0;
    bool ok = false;
    const int number = parser.value(name).toInt(&ok);
    if (!ok || number < minimum || number > maximum) {
        *error = QStringLiteral("--%1 wants a whole number from %2 to %3, not \"%4\"")
                     .arg(name)
                     .arg(minimum)
                     .arg(maximum)
                     .arg(parser.value(name));
        return 1;
    }
    *value = number;
    return 0;
}

} // namespace

int ParseBenchOptions(const QStringList &arguments, TBenchOptions *options, QString *error)
{
    QCommandLineParser parser;
    parser.addOptions({
        {"probes", "Probes of each client in the latency run.", "N"},
        {"delay-ms", "How long the server holds back its headers.", "D"},
        {"body-mib", "Body size of the throughput run, in MiB.", "M"},
        {"runs", "Throughput runs of each client.", "N"},
        {"skip-throughput", "Run the latency comparison only."},
        {"url", "Compare throughput against this URL (a loopback server of your own) instead.", "URL"},
        {"busy-core", "Keep one core busy with a spinning process during the runs."},
        {"phases", "Compare each moment of a probe with curl's timings, nothing else."},
        {"tls", "Probe over TLS (1.3), curl with -k."},
        {"tls12", "Probe over TLS 1.2, curl with -k."},
    });
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return 1;
    }
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst());
        return 1;
    }
    // --tls12 wins when both flags are given. With neither flag, Transport keeps the value it came
    // in with.
    if (parser.isSet("tls12"))
        options->Transport = TTransport::TLS12;
    else if (parser.isSet("tls"))
        options->Transport = TTransport::TLS;
    options->SkipThroughput = parser.isSet("skip-throughput");
    options->BusyCore = parser.isSet("busy-core");
    options->Url = parser.value("url");
    // The scheme is checked only when --url was given, so an empty Url means our own server.
    if (parser.isSet("url") && !options->Url.startsWith("http://") && !options->Url.startsWith("https://")) {
        *error = QStringLiteral("--url wants an http:// or https:// URL, not \"%1\"").arg(options->Url);
        return 1;
    }
    options->Phases = parser.isSet("phases");
    // The || chain stops at the first bad option, so *error holds that option's message, and the
    // earlier options are already stored.
    if (ReadBounded(parser, "probes", 1, 10000, &options->Probes, error) != 0
        || ReadBounded(parser, "delay-ms", 0, 60000, &options->DelayMs, error) != 0
        || ReadBounded(parser, "body-mib", 1, MAX_BODY_MIB, &options->BodyMib, error) != 0
        || ReadBounded(parser, "runs", 1, 1000, &options->Runs, error) != 0)
        return 1;
    return 0;
}
