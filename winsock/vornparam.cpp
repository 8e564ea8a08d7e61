#include "vornparam.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <cctype>
#include <climits>
#include <cstring>

namespace {

constexpr char ORGANISATION[] = "Fenwold";

QString Text(const char *s)
{
    return QString::fromUtf8(s ? s : "");
}

bool CreatedByThisOpen(const TParamStore &p)
{
    return p.UseRegistry && p.Disposition == PARAM_CREATED_NEW_KEY;
}

// An unquoted text with commas comes back from the file as a list; a URL may
// well hold commas, so it is put back together.
QByteArray StoredText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(',')).toUtf8();
    return value.toString().toUtf8();
}

// INI entries read like atol: leading blanks, a sign, the digits up to the
// first other character, 0 without digits; saturated instead of overflowing.
int LeadingInt(const QByteArray &text)
{
    const char *s = text.constData();
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    long long magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*s)); ++s)
        magnitude = qMin(magnitude * 10 + (*s - '0'), static_cast<long long>(INT_MAX) + 1);
    const long long value = negative ? -magnitude : qMin(magnitude, static_cast<long long>(INT_MAX));
    return static_cast<int>(value);
}

int WriteStatus(QSettings &settings)
{
    settings.sync();
    return settings.status() == QSettings::AccessError ? PARAM_WRITE_FAILED : PARAM_OK;
}

QString UserConfigPath(const QString &name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath(name);
}

QString IniPath(const QString &iniFile)
{
    return QDir::isAbsolutePath(iniFile) ? iniFile : UserConfigPath(iniFile);
}

// Anything but a regular file or nothing at all; a dangling link counts.
bool IsNotRegular(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() || (info.exists() && !info.isFile());
}

} // namespace

TParamStore::TParamStore() = default;

TParamStore::~TParamStore()
{
    ParamClose(*this);
}

int ParamOpen(const char *iniFile, const char *appName, TParamStore &p, bool useRegistry)
{
    ParamClose(p);
    p.UseRegistry = useRegistry;
    p.IniFile = Text(iniFile);
    p.Section = Text(appName);
    p.Disposition = 0;
    // An empty application name would fall back to the organisation's own
    // file, and an INI store needs a file: both leave the store unusable.
    if (p.Section.isEmpty() || (!useRegistry && p.IniFile.isEmpty()))
        return PARAM_NOT_OPEN;
    // The path is checked before QSettings sees it: QSettings reads at once.
    p.Path = useRegistry ? UserConfigPath(QStringLiteral("%1/%2.conf").arg(QLatin1String(ORGANISATION), p.Section))
                         : IniPath(p.IniFile);
    if (IsNotRegular(p.Path))
        return PARAM_NOT_REGULAR;
    // No file, no store yet.
    p.Disposition = QFile::exists(p.Path) ? PARAM_OPENED_EXISTING_KEY : PARAM_CREATED_NEW_KEY;
    p.Key = std::make_unique<QSettings>(p.Path, QSettings::IniFormat);
    if (!useRegistry)
        p.Key->beginGroup(p.Section);
    return PARAM_OK;
}

void ParamClose(TParamStore &p)
{
    if (p.Key)
        p.Key->sync();
    p.Key.reset();
}

int ParamGetInt(TParamStore &p, const char *name, int defaultValue)
{
    if (!p.Key)
        return defaultValue;
    const QString key = Text(name);
    if (CreatedByThisOpen(p)) {
        p.Key->setValue(key, defaultValue);
        return defaultValue;
    }
    const QVariant value = p.Key->value(key);
    if (!value.isValid())
        return defaultValue;
    if (!p.UseRegistry)
        return LeadingInt(StoredText(value));
    // The native store holds numbers as they were put; anything that is not a
    // 32-bit number (hand-edited text, an overlong figure) counts as missing.
    bool ok = false;
    const int stored = StoredText(value).toInt(&ok);
    return ok ? stored : defaultValue;
}

int ParamPutInt(TParamStore &p, const char *name, int value)
{
    if (!p.Key)
        return PARAM_NOT_OPEN;
    p.Key->setValue(Text(name), value);
    return WriteStatus(*p.Key);
}

int ParamGetString(TParamStore &p, const char *name, const char *defaultValue, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return PARAM_BAD_BUFFER;
    // Copied first: the default may lie in the buffer or overlap it.
    const QByteArray fallback(defaultValue ? defaultValue : "");
    if (defaultValue != buffer) {
        const qsizetype n = qMin(fallback.size(), static_cast<qsizetype>(size - 1));
        std::memcpy(buffer, fallback.constData(), static_cast<size_t>(n));
        buffer[n] = '\0';
    }
    if (!p.Key)
        return PARAM_NOT_OPEN;
    const QString key = Text(name);
    if (CreatedByThisOpen(p)) {
        p.Key->setValue(key, QString::fromUtf8(fallback));
        return PARAM_OK;
    }
    const QVariant value = p.Key->value(key);
    if (!value.isValid())
        return PARAM_NOT_FOUND;
    const QByteArray stored = StoredText(value);
    // Half a URL would be fetched as another address, so an overlong value
    // is not cut: the default stays.
    if (stored.size() > size - 1)
        return PARAM_TOO_LONG;
    std::memcpy(buffer, stored.constData(), static_cast<size_t>(stored.size()));
    buffer[stored.size()] = '\0';
    return PARAM_OK;
}

int ParamPutString(TParamStore &p, const char *name, const char *value)
{
    if (!p.Key)
        return PARAM_NOT_OPEN;
    p.Key->setValue(Text(name), Text(value));
    return WriteStatus(*p.Key);
}
