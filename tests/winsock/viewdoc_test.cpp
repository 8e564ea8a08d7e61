/*
 * Tests ViewDoc's search for a documentation page and JoinPath's string joining. The desktop
 * opener and the message box presenter are replaced by lambdas that record into the test's fields.
 * init makes fresh start and current directories and installs the recorders. cleanup puts back the
 * previous hooks and working directory and removes the files made in the shared program and share
 * directories. candidate(n) maps 1 to 8 onto the paths in search order, so each data row can list
 * which files exist and which one must be opened.
 */
#include "viewdoc.h"

#include "desktop.h"
#include "messagebox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class ViewDocTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void joinPath_data();
    void joinPath();
    void searchOrder_data();
    void searchOrder();
    void directoryNamedLikeTheDocumentIsSkipped();
    void emptyStartDirectoryIsTheCurrentDirectory();
    void noDocumentShowsExactlyOneBox();
    void documentTheDesktopRefusesEndsTheSearch();

private:
    // Candidates 1 to 6: start, current and program directory, each .html then .htm.
    QString candidate(int number) const;
    void createFile(const QString &path) const;

    QString m_base;    // unique per process: the program directory is shared with other runs
    QString m_programDir;
    QString m_previousDir;
    std::unique_ptr<QTemporaryDir> m_start;
    std::unique_ptr<QTemporaryDir> m_current;
    QStringList m_opened;
    QList<QPair<QString, QString>> m_boxes; // text, title
    QList<QWidget *> m_owners;
    bool m_desktopAccepts = true;
    Platform::DesktopOpener m_previousOpener;
    Platform::MessageBoxPresenter m_previousPresenter;
};

void ViewDocTest::initTestCase()
{
    m_base = QStringLiteral("viewdoc-test-%1").arg(QCoreApplication::applicationPid());
    m_programDir = QCoreApplication::applicationDirPath();
    m_previousDir = QDir::currentPath();
}

void ViewDocTest::init()
{
    // Each test function gets new directories. The old ones are removed when the unique_ptr is
    // replaced.
    m_start = std::make_unique<QTemporaryDir>();
    m_current = std::make_unique<QTemporaryDir>();
    QVERIFY(m_start->isValid() && m_current->isValid());
    QVERIFY(QDir::setCurrent(m_current->path()));
    m_opened.clear();
    m_boxes.clear();
    m_owners.clear();
    m_desktopAccepts = true;
    // Each setter returns the hook it replaces, which cleanup installs again.
    m_previousOpener = Platform::SetDesktopOpener([this](const QString &target) {
        m_opened.append(target);
        // Returning m_desktopAccepts lets a test make the desktop refuse a document.
        return m_desktopAccepts;
    });
    m_previousPresenter = Platform::SetMessageBoxPresenter(
        [this](QWidget *owner, const QString &text, const QString &title) {
            m_boxes.append({text, title});
            m_owners.append(owner);
        });
}

void ViewDocTest::cleanup()
{
    Platform::SetDesktopOpener(m_previousOpener);
    Platform::SetMessageBoxPresenter(m_previousPresenter);
    QDir::setCurrent(m_previousDir);
    // Only candidates 5 to 8 live outside the temporary directories; 1 to 4 are removed along with
    // those directories.
    for (int number : {5, 6, 7, 8})
        QFile::remove(candidate(number));
    // rmpath removes the share/vornlarkmeter directory and its parents as long as they are empty.
    QDir().rmpath(QFileInfo(candidate(7)).absolutePath());
}

QString ViewDocTest::candidate(int number) const
{
    const QString dirs[] = {m_start->path(), m_current->path(), m_programDir,
                            QDir::cleanPath(m_programDir + QStringLiteral("/../share/vornlarkmeter"))};
    // Odd numbers are .html and even numbers are .htm.
    const QString suffix = number % 2 ? QStringLiteral(".html") : QStringLiteral(".htm");
    // Two numbers per directory: 1 gives the start directory with .html, 4 gives the current
    // directory with .htm, and 7 gives share/vornlarkmeter with .html.
    return QDir(dirs[(number - 1) / 2]).filePath(m_base + suffix);
}

void ViewDocTest::createFile(const QString &path) const
{
    // mkpath creates share/vornlarkmeter for candidates 7 and 8.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("<html></html>\n");
}

void ViewDocTest::joinPath_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("expected");
    // The rows expect one slash added only when dir is neither empty nor ending in '/', and
    // otherwise the text is left as it is.
    QTest::newRow("empty directory gives the bare name") << QString() << QStringLiteral("larkmeter.html");
    QTest::newRow("ordinary directory takes one slash") << QStringLiteral("/usr/share/doc")
                                                        << QStringLiteral("/usr/share/doc/larkmeter.html");
    QTest::newRow("trailing slash takes none") << QStringLiteral("/usr/share/doc/")
                                               << QStringLiteral("/usr/share/doc/larkmeter.html");
    QTest::newRow("root takes none") << QStringLiteral("/") << QStringLiteral("/larkmeter.html");
    QTest::newRow("relative directory stays relative") << QStringLiteral("docs") << QStringLiteral("docs/larkmeter.html");
    QTest::newRow("colon is an ordinary character") << QStringLiteral("/mnt/c:") << QStringLiteral("/mnt/c:/larkmeter.html");
    QTest::newRow("backslash is an ordinary character") << QStringLiteral("a\\") << QStringLiteral("a\\/larkmeter.html");
    QTest::newRow("nothing is normalised") << QStringLiteral("a//./b/..//") << QStringLiteral("a//./b/..//larkmeter.html");
}

void ViewDocTest::joinPath()
{
    QFETCH(QString, dir);
    QFETCH(QString, expected);
    QCOMPARE(JoinPath(dir, QStringLiteral("larkmeter.html")), expected);
}

void ViewDocTest::searchOrder_data()
{
    QTest::addColumn<QList<int>>("present");
    QTest::addColumn<int>("expected");
    // In every row, expected is the lowest-numbered present candidate. The order is start,
    // current, program, then share, with .html before .htm in each directory.
    QTest::newRow("all eight: start directory .html") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << 1;
    QTest::newRow("start .htm wins over program .html") << QList<int>{2, 5} << 2;
    QTest::newRow("start .htm wins over current .html") << QList<int>{2, 3} << 2;
    QTest::newRow("current directory before program directory") << QList<int>{3, 4, 5, 6} << 3;
    QTest::newRow("current .htm wins over program .html") << QList<int>{4, 5} << 4;
    QTest::newRow("program directory .html") << QList<int>{5, 6} << 5;
    QTest::newRow("program directory .htm") << QList<int>{6, 7} << 6;
    QTest::newRow("installed beside the program: share/vornlarkmeter .html") << QList<int>{7, 8} << 7;
    QTest::newRow("installed .htm last") << QList<int>{8} << 8;
}

void ViewDocTest::searchOrder()
{
    QFETCH(QList<int>, present);
    QFETCH(int, expected);
    for (int number : present)
        createFile(candidate(number));

    QVERIFY(ViewDoc(m_base, m_start->path(), false));
    QCOMPARE(m_opened, QStringList{candidate(expected)});
    QVERIFY(m_boxes.isEmpty());
}

void ViewDocTest::directoryNamedLikeTheDocumentIsSkipped()
{
    // A directory at candidate 1 does not count as a document, so the search goes on to candidate
    // 4.
    QVERIFY(QDir().mkdir(candidate(1)));
    createFile(candidate(4));
    QCOMPARE(OpenIfExists(candidate(1)), DocOpen::Missing);
    QVERIFY(ViewDoc(m_base, m_start->path(), false));
    QCOMPARE(m_opened, QStringList{candidate(4)});
}

void ViewDocTest::emptyStartDirectoryIsTheCurrentDirectory()
{
    // The viewer is handed a full path even for a name relative to the current directory.
    createFile(candidate(3));
    // An empty start directory makes candidates 1 and 2 fall away, so the current directory's
    // .html is found first.
    QVERIFY(ViewDoc(m_base, QString(), false));
    QCOMPARE(m_opened, QStringList{candidate(3)});
}

void ViewDocTest::noDocumentShowsExactlyOneBox()
{
    // With no candidate present, ViewDoc returns false and shows a single error box.
    QVERIFY(!ViewDoc(m_base, m_start->path(), false));
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().first, QStringLiteral("Unable to find documentation"));
    QCOMPARE(m_boxes.first().second, QStringLiteral("error"));

    QVERIFY(!ViewDoc(m_base, m_start->path(), true));
    QCOMPARE(m_boxes.size(), 1); // quiet shows nothing
}

void ViewDocTest::documentTheDesktopRefusesEndsTheSearch()
{
    createFile(candidate(2));
    createFile(candidate(3));
    // The desktop refuses candidate 2, so the search stops there even though candidate 3 exists.
    m_desktopAccepts = false;
    QWidget window;
    QVERIFY(!ViewDoc(m_base, m_start->path(), false, &window));
    QCOMPARE(m_opened, QStringList{candidate(2)});
    QCOMPARE(m_boxes.size(), 1);
    QCOMPARE(m_owners.first(), &window); // over the window, not somewhere on the desktop
    // Where the page is, and what to do about it.
    QVERIFY(m_boxes.first().first.startsWith(QStringLiteral("Unable to open documentation")));
    QVERIFY(m_boxes.first().first.contains(candidate(2)));
    QVERIFY(m_boxes.first().first.contains(QStringLiteral("web browser")));
    QCOMPARE(m_boxes.first().second, QStringLiteral("error"));
}

QTEST_MAIN(ViewDocTest)
#include "viewdoc_test.moc"
