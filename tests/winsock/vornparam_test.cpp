/*
 * Tests of the parameter store that point XDG_CONFIG_HOME at a temporary directory, drive
 * ParamOpen, the gets, the puts and ParamClose, and then check the file on disk with a plain
 * QSettings. initTestCase checks the default location under the shared root. Before each test,
 * init swaps in a fresh case directory, so no test sees a file that another test left behind.
 * writeStoreFile and readBack go around the store: the first prepares a file and the second
 * inspects what was really written.
 */
#include "vornparam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

namespace {

constexpr char DEFAULT_URL[] = "http://www.example.org/";
// The capacity passed as size: at most 1023 bytes of text plus the terminating NUL.
constexpr int URL_SIZE = 1024;

} // namespace

class VornParamTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void firstRunWritesTheDefaults();
    void laterRunReadsWhatTheLastRunWrote();
    void missingDelayYieldsDefaultAndIsWrittenOnlyAtTheEnd();
    void urlCapacity_data();
    void urlCapacity();
    void defaultInTheBufferItself();
    void storedIntegers_data();
    void storedIntegers();
    void iniStoreKeepsItsSection();
    void unusableStoresGiveDefaults();
    void pathsThatAreNotRegularFilesAreLeftAlone_data();
    void pathsThatAreNotRegularFilesAreLeftAlone();

private:
    // The registry-mode file for this test; it is valid only after init has created m_config.
    QString storeFile() const { return m_config->filePath(QStringLiteral("Fenwold/vodarada.conf")); }
    void writeStoreFile(const QByteArray &text) const;
    QString readBack(const QString &name) const;

    QTemporaryDir m_root;                   // XDG_CONFIG_HOME: nothing reaches the user's own settings
    std::unique_ptr<QTemporaryDir> m_config; // a fresh native settings directory per test
};

void VornParamTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    // ParamOpen resolves its path from the configuration location at every open, so the variable
    // must be set before the first open.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.path()));

    // The place the help page names: $XDG_CONFIG_HOME/Fenwold/vodarada.conf.
    TParamStore store;
    QCOMPARE(ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true), PARAM_OK);
    QCOMPARE(store.Key->fileName(), m_root.filePath(QStringLiteral("Fenwold/vodarada.conf")));
}

void VornParamTest::init()
{
    // The Xs are replaced to make a unique name inside m_root. Assigning a new directory here
    // destroys the previous case directory.
    m_config = std::make_unique<QTemporaryDir>(m_root.filePath(QStringLiteral("case-XXXXXX")));
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
}

void VornParamTest::writeStoreFile(const QByteArray &text) const
{
    // A fresh case directory has no Fenwold subdirectory yet, so the file cannot be created until
    // the directory exists.
    QVERIFY(QDir().mkpath(QFileInfo(storeFile()).absolutePath()));
    QFile file(storeFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QString VornParamTest::readBack(const QString &name) const
{
    // Reads the file in the same INI format the store uses, showing what reached the disk rather
    // than what the open store holds.
    return QSettings(storeFile(), QSettings::IniFormat).value(name).toString();
}

void VornParamTest::firstRunWritesTheDefaults()
{
    // The leftover text shows that ParamGetString overwrites the buffer with the default.
    char url[URL_SIZE] = "left over";
    TParamStore store;
    ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true);
    // No file existed before the open, so every get on this store writes its default and returns
    // it.
    QCOMPARE(store.Disposition, PARAM_CREATED_NEW_KEY);
    QCOMPARE(ParamGetString(store, PARAM_URL, DEFAULT_URL, url, URL_SIZE), PARAM_OK);
    QCOMPARE(url, DEFAULT_URL);
    QCOMPARE(ParamGetInt(store, PARAM_DELAY, PARAM_DELAY_DEFAULT), PARAM_DELAY_DEFAULT);

    // A store that was created by this open answers with defaults until it is closed.
    ParamPutInt(store, PARAM_DELAY, 7);
    // The 7 was put, but this get still answers 30 and writes 30 back over the 7; that is why the
    // file ends with delay=30.
    QCOMPARE(ParamGetInt(store, PARAM_DELAY, PARAM_DELAY_DEFAULT), PARAM_DELAY_DEFAULT);
    ParamClose(store);

    QVERIFY(QFile::exists(storeFile()));
    QCOMPARE(readBack(QStringLiteral("url")), QString::fromLatin1(DEFAULT_URL));
    QCOMPARE(readBack(QStringLiteral("delay")), QStringLiteral("30"));
}

void VornParamTest::laterRunReadsWhatTheLastRunWrote()
{
    // Characters that mean something in an INI file must survive the trip.
    const char stored[] = "https://host:8443/a,b;c?d=\"e f\"#g\\h";
    {
        TParamStore store;
        ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true);
        // Each put syncs at once, so the file exists by the time the block ends.
        QCOMPARE(ParamPutString(store, PARAM_URL, stored), PARAM_OK);
        QCOMPARE(ParamPutInt(store, PARAM_DELAY, 1000), PARAM_OK);
    } // closed by going out of scope, like a window that never called close

    char url[URL_SIZE] = {};
    TParamStore store;
    ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true);
    // The file now exists, so the gets read the stored values instead of writing defaults.
    QCOMPARE(store.Disposition, PARAM_OPENED_EXISTING_KEY);
    QCOMPARE(ParamGetString(store, PARAM_URL, DEFAULT_URL, url, URL_SIZE), PARAM_OK);
    // A byte-for-byte match shows that the quotes, separators and backslash all survive the trip
    // through the file.
    QCOMPARE(url, stored);
    QCOMPARE(ParamGetInt(store, PARAM_DELAY, PARAM_DELAY_DEFAULT), 1000);
}

void VornParamTest::missingDelayYieldsDefaultAndIsWrittenOnlyAtTheEnd()
{
    // The file exists before the open, so the store counts as opened and a get does not write its
    // default.
    writeStoreFile("[General]\nurl=http://kept.example/\n");
    char url[URL_SIZE] = {};
    TParamStore store;
    ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true);
    ParamGetString(store, PARAM_URL, DEFAULT_URL, url, URL_SIZE);
    QCOMPARE(url, "http://kept.example/");
    // In an existing store a missing key returns the default without storing it.
    QCOMPARE(ParamGetInt(store, PARAM_DELAY, PARAM_DELAY_DEFAULT), PARAM_DELAY_DEFAULT);
    ParamClose(store);
    // The close synced, but nothing had been set, so the entry is still absent and reads back as
    // empty text.
    QVERIFY(readBack(QStringLiteral("delay")).isEmpty());

    ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true);
    // In an existing store an explicit put is the only way to write the delay.
    ParamPutInt(store, PARAM_DELAY, PARAM_DELAY_DEFAULT);
    ParamClose(store);
    QCOMPARE(readBack(QStringLiteral("delay")), QStringLiteral("30"));
}

void VornParamTest::urlCapacity_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("status");
    // Here length counts the whole URL. With size 1024 the longest text that fits is 1023 bytes;
    // at 1024 bytes, stored.size() > size - 1 holds, so the store answers PARAM_TOO_LONG.
    QTest::newRow("1022 characters are read whole") << 1022 << PARAM_OK;
    QTest::newRow("1023 characters fill the buffer but its last byte") << 1023 << PARAM_OK;
    QTest::newRow("1024 characters do not fit and leave the default") << 1024 << PARAM_TOO_LONG;
}

void VornParamTest::urlCapacity()
{
    QFETCH(int, length);
    QFETCH(int, status);
    const QByteArray stored = "http://h/" + QByteArray(length - 9, 'x');
    {
        TParamStore store;
        ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true);
        ParamPutString(store, PARAM_URL, stored.constData());
    }
    // One guard byte past the capacity, filled with # like the rest, so any write beyond size
    // shows up.
    char url[URL_SIZE + 1];
    std::memset(url, '#', sizeof url);
    TParamStore store;
    ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true);
    QCOMPARE(ParamGetString(store, PARAM_URL, DEFAULT_URL, url, URL_SIZE), status);
    // On PARAM_TOO_LONG the buffer still holds the default, which was copied in before the lookup.
    QCOMPARE(QByteArray(url), status == PARAM_OK ? stored : QByteArray(DEFAULT_URL));
    QCOMPARE(url[URL_SIZE], '#'); // nothing written past the capacity given
}

void VornParamTest::defaultInTheBufferItself()
{
    writeStoreFile("[General]\nurl=http://stored.example/\n");
    char url[URL_SIZE] = "http://on.screen.example/";
    TParamStore store;
    ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true);
    // The default and the buffer are the same pointer, so ParamGetString skips its default copy
    // and only the stored value replaces the text.
    QCOMPARE(ParamGetString(store, PARAM_URL, url, url, URL_SIZE), PARAM_OK);
    QCOMPARE(url, "http://stored.example/");
    // The buffer's current text now serves as the default, so a missing key leaves it as it was.
    QCOMPARE(ParamGetString(store, "absent", url, url, URL_SIZE), PARAM_NOT_FOUND);
    QCOMPARE(url, "http://stored.example/");
}

void VornParamTest::storedIntegers_data()
{
    QTest::addColumn<bool>("native");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("expected");
    // Native rows are read strictly, as a whole 32-bit number, and fall back to 30. INI rows are
    // read like atol.
    QTest::newRow("native: a number") << true << QByteArray("delay=5") << 5;
    QTest::newRow("native: a negative number is handed on") << true << QByteArray("delay=-3") << -3;
    QTest::newRow("native: text gives the default") << true << QByteArray("delay=abc") << 30;
    QTest::newRow("native: trailing text gives the default") << true << QByteArray("delay=12abc") << 30;
    QTest::newRow("native: beyond 32 bits gives the default") << true << QByteArray("delay=99999999999") << 30;
    QTest::newRow("native: an empty value gives the default") << true << QByteArray("delay=") << 30;
    QTest::newRow("ini: leading digits are read") << false << QByteArray("delay=12abc") << 12;
    // The quotes carry the leading blanks into the value so that the parser sees them.
    QTest::newRow("ini: blanks and a sign are allowed") << false << QByteArray("delay=\"  -7\"") << -7;
    QTest::newRow("ini: no leading digits read as 0") << false << QByteArray("delay=abc") << 0;
    QTest::newRow("ini: a missing entry gives the default") << false << QByteArray("url=x") << 30;
    // 99999999999 is clamped to INT_MAX rather than wrapping.
    QTest::newRow("ini: beyond 32 bits saturates") << false << QByteArray("delay=99999999999") << 2147483647;
}

void VornParamTest::storedIntegers()
{
    QFETCH(bool, native);
    QFETCH(QByteArray, line);
    QFETCH(int, expected);
    // An absolute name is used as it stands in INI mode; native mode ignores it and builds its
    // path from the application name.
    const QString iniFile = m_config->filePath(QStringLiteral("profile.ini"));
    QFile file(native ? storeFile() : iniFile);
    QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Native mode keeps keys at the top level, which the file holds under [General]; INI mode
    // reads the group named after the application.
    file.write((native ? "[General]\n" : "[vodarada]\n") + line + '\n');
    file.close();

    TParamStore store;
    ParamOpen(iniFile.toUtf8().constData(), PARAM_APP_NAME, store, native);
    QCOMPARE(ParamGetInt(store, PARAM_DELAY, PARAM_DELAY_DEFAULT), expected);
}

void VornParamTest::iniStoreKeepsItsSection()
{
    // A relative INI name lies in the user's configuration directory, never in the current one.
    TParamStore store;
    // The relative name resolves into the configuration directory, which init placed under
    // m_config.
    QCOMPARE(ParamOpen("profile.ini", "first", store, false), PARAM_OK);
    ParamPutString(store, PARAM_URL, "http://first.example/");
    // ParamOpen closes first, syncing the first section's url before it switches to the second
    // section.
    ParamOpen("profile.ini", "second", store, false); // reopening closes the first
    ParamPutString(store, PARAM_URL, "http://second.example/");
    ParamClose(store);

    const QString path = m_config->filePath(QStringLiteral("profile.ini"));
    // The key "first/url" addresses the url entry in the group named first.
    QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("first/url")).toString(),
             QStringLiteral("http://first.example/"));

    char url[URL_SIZE] = {};
    ParamOpen("profile.ini", "first", store, false);
    QCOMPARE(ParamGetString(store, PARAM_URL, DEFAULT_URL, url, URL_SIZE), PARAM_OK);
    QCOMPARE(url, "http://first.example/");
    // The default was copied in before the lookup, so on PARAM_NOT_FOUND the buffer holds
    // DEFAULT_URL.
    QCOMPARE(ParamGetString(store, "absent", DEFAULT_URL, url, URL_SIZE), PARAM_NOT_FOUND);
    QCOMPARE(url, DEFAULT_URL);
    ParamClose(store);
    QFile::remove(path);
}

void VornParamTest::unusableStoresGiveDefaults()
{
    char url[URL_SIZE] = {};
    TParamStore store;
    QCOMPARE(ParamOpen(nullptr, PARAM_APP_NAME, store, false), PARAM_NOT_OPEN); // INI store without a file
    QCOMPARE(ParamGetString(store, PARAM_URL, DEFAULT_URL, url, URL_SIZE), PARAM_NOT_OPEN);
    QCOMPARE(url, DEFAULT_URL);
    QCOMPARE(ParamGetInt(store, PARAM_DELAY, PARAM_DELAY_DEFAULT), PARAM_DELAY_DEFAULT);
    QCOMPARE(ParamPutInt(store, PARAM_DELAY, 5), PARAM_NOT_OPEN);
    QCOMPARE(ParamOpen("x.ini", "", store, true), PARAM_NOT_OPEN); // no application name
    // The buffer is checked before the store, so these calls return PARAM_BAD_BUFFER even though
    // the store is not open. A size of 0 leaves no room for the NUL.
    QCOMPARE(ParamGetString(store, PARAM_URL, DEFAULT_URL, nullptr, URL_SIZE), PARAM_BAD_BUFFER);
    QCOMPARE(ParamGetString(store, PARAM_URL, DEFAULT_URL, url, 0), PARAM_BAD_BUFFER);

    // A file where the directory should be: the store opens but cannot be written.
    QFile blocker(m_config->filePath(QStringLiteral("Fenwold")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QCOMPARE(ParamOpen(PARAM_APP_NAME, PARAM_APP_NAME, store, true), PARAM_OK);
    QCOMPARE(ParamPutString(store, PARAM_URL, "http://lost.example/"), PARAM_WRITE_FAILED);
    // The store was created by this open, so the get returns the default in any case.
    QCOMPARE(ParamGetInt(store, PARAM_DELAY, PARAM_DELAY_DEFAULT), PARAM_DELAY_DEFAULT);
}

void VornParamTest::pathsThatAreNotRegularFilesAreLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a pipe is never opened: reading it would block") << QStringLiteral("fifo");
    QTest::newRow("a link to a file: the file is not replaced") << QStringLiteral("link");
    QTest::newRow("a dangling link is not followed into a new file") << QStringLiteral("dangling");
    QTest::newRow("a directory") << QStringLiteral("directory");
}

void VornParamTest::pathsThatAreNotRegularFilesAreLeftAlone()
{
    QFETCH(QString, kind);
    // Only the link case creates this target; the dangling link points to a path that does not
    // exist.
    const QByteArray target = QFile::encodeName(m_config->filePath(QStringLiteral("elsewhere.conf")));
    const QByteArray path = QFile::encodeName(storeFile());
    QVERIFY(QDir().mkpath(QFileInfo(storeFile()).absolutePath()));
    const QByteArray original("[General]\nurl=http://elsewhere.example/\n");
    if (kind == QLatin1String("link")) {
        QFile file(QFile::decodeName(target));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(original) == original.size());
    }
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    else if (kind == QLatin1String("directory"))
        QVERIFY(QDir().mkdir(storeFile()));
    else
        QCOMPARE(::symlink(target.constData(), path.constData()), 0);

    char url[URL_SIZE] = {};
    // Both modes reach the same path: INI mode takes it as an absolute file name, and registry
    // mode derives it from the application name.
    for (bool useRegistry : {true, false}) {
        TParamStore store;
        QCOMPARE(ParamOpen(path.constData(), PARAM_APP_NAME, store, useRegistry), PARAM_NOT_REGULAR);
        // Path is filled in before the regularity check, so a caller can still see which file was
        // refused.
        QCOMPARE(store.Path, storeFile());
        // Key stays null after PARAM_NOT_REGULAR, so the get gives the default and the put is
        // dropped.
        QCOMPARE(ParamGetString(store, PARAM_URL, DEFAULT_URL, url, URL_SIZE), PARAM_NOT_OPEN);
        QCOMPARE(url, DEFAULT_URL);
        QCOMPARE(ParamPutString(store, PARAM_URL, "http://lost.example/"), PARAM_NOT_OPEN);
    }
    const QFileInfo after(storeFile());
    // Both links are still links afterwards; nothing replaced them with a regular file.
    QCOMPARE(after.isSymLink(), kind == QLatin1String("link") || kind == QLatin1String("dangling"));
    if (kind == QLatin1String("link")) {
        QFile file(QFile::decodeName(target));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), original);
    }
    // Nothing followed the dangling link to create its target.
    if (kind == QLatin1String("dangling"))
        QVERIFY(!QFile::exists(QFile::decodeName(target)));
}

// Runs every private slot in declaration order without a GUI. The moc include is needed because
// Q_OBJECT is declared in this file.
QTEST_GUILESS_MAIN(VornParamTest)
#include "vornparam_test.moc"
