#include "curlprobe.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>

namespace {

const char *const WRITE_OUT = "%{http_code} %{size_download} %{time_starttransfer} %{time_total} %{speed_download} "
                              "%{time_connect} %{time_appconnect} %{time_namelookup}\n";
constexpr int WRITE_OUT_FIELDS = 8;

TCurlResult Failure(const QString &error)
{
    TCurlResult result;
    result.Error = error;
    return result;
}

} // namespace

TCurlResult RunCurl(const std::string &url, int timeoutMs, bool warm)
{
    QProcess curl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C");
    curl.setProcessEnvironment(environment);
    // -q first: no .curlrc; --noproxy: the loopback server is reached directly whatever the environment says;
    // -k: the loopback TLS server's certificate is made at run time and signed by itself;
    // -4: the servers listen on 127.0.0.1 only, so "localhost" must not be tried over IPv6 first.
    QStringList arguments = {"-q", "-s", "-k", "-4", "--noproxy", "*", "--http1.0", "--max-time",
                             QString::number(timeoutMs / 1000.0, 'f', 3), "-w", WRITE_OUT};
    // A warm run fetches twice, each with a full handshake, and reports the second.
    if (warm)
        arguments << "--no-sessionid" << "-o" << "/dev/null" << QString::fromStdString(url);
    arguments << "-o" << "/dev/null" << QString::fromStdString(url);
    curl.start("curl", arguments);
    if (!curl.waitForStarted())
        return Failure("curl could not be started (is it installed?)");
    if (!curl.waitForFinished(timeoutMs + 5000)) {
        curl.kill();
        curl.waitForFinished();
        return Failure("curl did not finish in time");
    }
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
        return Failure(QStringLiteral("curl failed with exit code %1").arg(curl.exitCode()));
    const QStringList lines = QString::fromLatin1(curl.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    const QStringList fields = lines.isEmpty() ? QStringList() : lines.constLast().split(' ', Qt::SkipEmptyParts);
    if (fields.size() != WRITE_OUT_FIELDS)
        return Failure(QStringLiteral("unexpected curl output \"%1\"").arg(fields.join(' ')));
    TCurlResult result;
    result.Ok = true;
    result.HttpCode = fields[0].toInt();
    result.BodyBytes = fields[1].toDouble();
    result.StartTransferSeconds = fields[2].toDouble();
    result.TotalSeconds = fields[3].toDouble();
    result.BytesPerSecond = fields[4].toDouble();
    // time_appconnect is 0 without TLS.
    result.HandshakeSeconds = std::max(0.0, fields[6].toDouble() - fields[5].toDouble());
    result.ConnectSeconds = fields[5].toDouble();
    result.AppConnectSeconds = fields[6].toDouble();
    result.NameLookupSeconds = fields[7].toDouble();
    return result;
}
