/*
 * Turns the program's arguments into a THeadlessOptions for a run without a window, or into a
 * message and a verdict. ParseHeadlessArguments declares every option on a QCommandLineParser and
 * answers --help and --version first. It then checks the URLs, the delay, the count and the listen
 * address in that order, and stops at the first problem with BAD_USAGE. ParseDelay and
 * ParseListenAddress do the number and address work, and the options struct keeps its defaults for
 * whatever is not given.
 */
#include "headlessoptions.h"

#include "urlsplit.h"

#include <QCommandLineParser>

#include <cmath>

namespace {

// One day in seconds; as milliseconds (86,400,000) it stays well inside int.
constexpr double MAX_DELAY_SECONDS = 86400.0;

bool ParseDelay(const QString &text, int *delayMs)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    // isfinite also stops NaN, which the range checks alone would let through because every
    // comparison with NaN is false.
    if (!ok || !std::isfinite(seconds) || seconds < 0.0 || seconds > MAX_DELAY_SECONDS)
        return false;
    *delayMs = static_cast<int>(std::lround(seconds * 1000.0));
    return true;
}

} // namespace

// The port is taken after the last colon, so "[::1]:9100" splits into "[::1]" and "9100"; text
// with no colon is a bare port with an empty host.
bool ParseListenAddress(const QString &text, QHostAddress *address, quint16 *port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = colon < 0 ? QString() : text.left(colon);
    const QString portText = colon < 0 ? text : text.mid(colon + 1);
    bool ok = false;
    const uint number = portText.toUInt(&ok);
    // toUInt fails on an empty or non-numeric port, and values above 65535 do not fit quint16;
    // port 0 passes and means any free port.
    if (!ok || number > 65535)
        return false;
    // Brackets are stripped only when both are present, so "[::1]" reaches setAddress as "::1".
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    // An empty host and the name "localhost" both become IPv4 loopback; no other name is resolved,
    // so setAddress must get a literal IP.
    if (host.isEmpty() || host == QLatin1String("localhost")) {
        *address = QHostAddress(QHostAddress::LocalHost);
    } else if (!address->setAddress(host)) {
        // On this failure *port has not been written yet.
        return false;
    }
    *port = static_cast<quint16>(number);
    return true;
}

// Returns RUN with *options filled, DONE with help or version text in *message, or BAD_USAGE with
// the reason in *message; the caller chooses the stream and the exit code.
THeadlessParse ParseHeadlessArguments(const QStringList &arguments, const QString &version,
                                      THeadlessOptions *options, QString *message)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Probes each URL with an HTTP/1.0 GET again and again, without a window, and prints one line per probe.\n"
        "Exit code: 0 when no probe failed, 1 when any failed, 2 for bad usage."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption versionOption(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Show the version and exit."));
    // Declared so that the parser does not reject --headless as unknown; IsHeadlessRun has already
    // looked for it.
    const QCommandLineOption headless(QStringLiteral("headless"), QStringLiteral("Run without a window."));
    // The default "30" makes value(delay) non-empty even without --delay, so ParseDelay always has
    // text to check.
    const QCommandLineOption delay(QStringLiteral("delay"),
                                   QStringLiteral("Seconds from one probe start to the next, per URL "
                                                  "(0: back to back; default 30)."),
                                   QStringLiteral("SECONDS"), QStringLiteral("30"));
    // No default: unless --count is set, Count keeps the struct's 0, meaning until stopped.
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("Probes per URL, then print the summary and exit "
                                                  "(default: until SIGINT or SIGTERM)."),
                                   QStringLiteral("N"));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("Also write every probe to this CSV file."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption listen(QStringLiteral("metrics-listen"),
                                    QStringLiteral("Serve Prometheus metrics at http://HOST:PORT/metrics "
                                                   "(host defaults to 127.0.0.1; port 0 picks a free one)."),
                                    QStringLiteral("HOST:PORT"));
    parser.addOptions({help, versionOption, headless, delay, count, csv, listen});
    parser.addPositionalArgument(QStringLiteral("URL"), QStringLiteral("http:// or https:// URL to probe."),
                                 QStringLiteral("URL [URL...]"));

    // parse rather than process, so errors and help come back here as text instead of the parser
    // ending the program.
    if (!parser.parse(arguments)) {
        *message = parser.errorText();
        return THeadlessParse::BAD_USAGE;
    }
    // Help is answered before version and before every check below, so "--help" with a bad URL
    // still prints the help.
    if (parser.isSet(help)) {
        *message = parser.helpText();
        return THeadlessParse::DONE;
    }
    if (parser.isSet(versionOption)) {
        *message = QStringLiteral("vornlarkmeter %1\n").arg(version);
        return THeadlessParse::DONE;
    }
    // The parser leaves out the program name, so every positional argument is a URL.
    options->Urls = parser.positionalArguments();
    if (options->Urls.isEmpty()) {
        *message = QStringLiteral("No URL given.");
        return THeadlessParse::BAD_USAGE;
    }
    // The engine's own check, so that a URL it would refuse is bad usage before any probe starts.
    for (const QString &url : options->Urls) {
        // A non-null result is the reason, shown in brackets after the URL.
        const char *problem = UrlProblem(url.toUtf8().constData());
        if (problem != nullptr) {
            *message = QStringLiteral("Bad URL format: %1 (%2)").arg(url, QString::fromUtf8(problem));
            return THeadlessParse::BAD_USAGE;
        }
    }
    // Runs even without --delay because of its default; a bad value stops here before --count is
    // looked at.
    if (!ParseDelay(parser.value(delay), &options->DelayMs)) {
        *message = QStringLiteral("--delay wants seconds from 0 to 86400, not \"%1\".").arg(parser.value(delay));
        return THeadlessParse::BAD_USAGE;
    }
    if (parser.isSet(count)) {
        bool ok = false;
        // toInt rejects "2.5" and numbers beyond int; with the check below, a set --count is
        // always at least 1.
        options->Count = parser.value(count).toInt(&ok);
        if (!ok || options->Count < 1) {
            *message = QStringLiteral("--count wants a whole number above 0, not \"%1\".").arg(parser.value(count));
            return THeadlessParse::BAD_USAGE;
        }
    }
    // Empty when --csv is absent, which the struct reads as no CSV.
    options->CsvPath = parser.value(csv);
    options->Metrics = parser.isSet(listen);
    // Short-circuit: without the option, the default loopback address and port 0 are left
    // untouched.
    if (options->Metrics
        && !ParseListenAddress(parser.value(listen), &options->MetricsAddress, &options->MetricsPort)) {
        *message = QStringLiteral("--metrics-listen wants HOST:PORT with an IP address, not \"%1\".")
                       .arg(parser.value(listen));
        return THeadlessParse::BAD_USAGE;
    }
    // Reached only when every given option has parsed.
    return THeadlessParse::RUN;
}
