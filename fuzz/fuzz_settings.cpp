// The settings reader with arbitrary file contents, in both kinds of store:
// the per-user native file and an INI file. What is put is got back.
#include "vornparam.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr char DEFAULT_URL[] = "http://www.example.org/";
// Buffer sizes the reader is asked to fill: the window's own and some tight ones.
constexpr int BUFFER_SIZES[] = {1024, 1, 2, 8, 24, 64, 200, 1023};

QTemporaryDir *Root = nullptr;
qint64 Serial = 0;

// Qt keeps the settings files it parsed and trusts them while size and time
// stamp match, so every input's file gets a time stamp of its own.
bool WriteFile(const QString &path, const QByteArray &contents)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size()
        && file.setFileTime(QDateTime::fromMSecsSinceEpoch(++Serial), QFileDevice::FileModificationTime);
}

struct TStoreUnderTest
{
    bool Native = false;
    QString App;
    QString File;
    QByteArray IniArgument() const { return Native ? QByteArray() : QFile::encodeName(File); }
    int Open(TParamStore &store) const
    {
        const QByteArray ini = IniArgument();
        return ParamOpen(Native ? nullptr : ini.constData(), App.toUtf8().constData(), store, Native);
    }
};

void CheckRead(const TStoreUnderTest &under, int bufferSize)
{
    TParamStore store;
    under.Open(store);
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(bufferSize)]);
    std::memset(buffer.get(), 'X', static_cast<size_t>(bufferSize));
    ParamGetString(store, "url", DEFAULT_URL, buffer.get(), bufferSize);
    if (std::memchr(buffer.get(), '\0', static_cast<size_t>(bufferSize)) == nullptr)
        std::abort();
    ParamGetInt(store, "delay", 30);
    ParamClose(store);
}

// A URL and a delay put into the store come back unchanged from a new open.
void CheckRoundTrip(const TStoreUnderTest &under, const QByteArray &value, int delay)
{
    TParamStore store;
    under.Open(store);
    const int putText = ParamPutString(store, "url", value.constData());
    const int putNumber = ParamPutInt(store, "delay", delay);
    ParamClose(store);
    if (putText != PARAM_OK || putNumber != PARAM_OK)
        return;
    under.Open(store);
    char buffer[1024];
    ParamGetString(store, "url", DEFAULT_URL, buffer, sizeof buffer);
    if (value != buffer || ParamGetInt(store, "delay", 30) != delay)
        std::abort();
    ParamClose(store);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Root = new QTemporaryDir; // for the whole run; the fuzzer ends with exit()
    // Before the first settings object: Qt takes the directory once per process.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Root->path()));
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    TStoreUnderTest under;
    under.Native = (data[0] & 1) != 0;
    const int bufferSize = BUFFER_SIZES[(data[0] >> 1) % std::size(BUFFER_SIZES)];
    const QByteArray contents(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    under.App = QStringLiteral("vodarada");
    under.File = Root->filePath(under.Native ? QStringLiteral("Fenwold/vodarada.conf") : QStringLiteral("vodarada.ini"));
    if (!WriteFile(under.File, contents))
        std::abort();
    CheckRead(under, bufferSize);

    // The round trip takes a URL the window could hold: valid UTF-8, no NUL, at most 1023 bytes.
    QByteArray value = QString::fromUtf8(contents).remove(QChar(0)).toUtf8().left(1023);
    while (QString::fromUtf8(value).toUtf8() != value)
        value.chop(1); // a character cut in half by the limit
    const int delay = static_cast<int>(data[0] * 16777259u); // wraps: negative, zero, small and large
    CheckRoundTrip(under, value, delay);
    return 0;
}
