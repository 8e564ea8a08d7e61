#include "viewdoc.h"

#include "desktop.h"
#include "messagebox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace {

const QString TITLE = QStringLiteral("error");

// The running program's own file, so a copy started from anywhere finds the
// document installed beside it. Empty when the kernel does not tell.
QString ProgramDirectory()
{
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return program.isEmpty() ? QString() : QFileInfo(program).absolutePath();
}

} // namespace

QString JoinPath(const QString &dir, const QString &file)
{
    if (dir.isEmpty())
        return file;
    // Only "/" separates here; a colon is an ordinary character of a name.
    return dir.endsWith(QLatin1Char('/')) ? dir + file : dir + QLatin1Char('/') + file;
}

DocOpen OpenIfExists(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return DocOpen::Missing;
    // The viewer runs elsewhere: it gets the full path, not one relative to our directory.
    return Platform::OpenWithDesktop(info.absoluteFilePath()) ? DocOpen::Opened : DocOpen::Refused;
}

bool ViewDoc(const QString &baseName, const QString &startDir, bool quiet, QWidget *owner)
{
    const QString names[] = {baseName + QStringLiteral(".html"), baseName + QStringLiteral(".htm")};
    // The empty place is the current directory: the bare name is relative to it.
    QStringList places{startDir, QString()};
    const QString programDir = ProgramDirectory();
    if (!programDir.isEmpty())
        places << programDir << QDir::cleanPath(programDir + QStringLiteral("/../share/vornlarkmeter"));

    for (const QString &place : places) {
        for (const QString &name : names) {
            const QString path = JoinPath(place, name);
            switch (OpenIfExists(path)) {
            case DocOpen::Missing:
                continue;
            case DocOpen::Opened:
                return true;
            case DocOpen::Refused:
                // Found, so the search ends; but the user must learn why
                // nothing appeared, where the page is, and how to read it.
                if (!quiet) {
                    const QString where = QFileInfo(path).absoluteFilePath();
                    Platform::ShowMessageBox(owner,
                                             QStringLiteral("Unable to open documentation:\n%1\n\n"
                                                            "No program to show web pages answered. Open this "
                                                            "file in a web browser, or install one and press Help "
                                                            "again.")
                                                 .arg(where),
                                             TITLE);
                }
                return false;
            }
        }
    }
    if (!quiet)
        Platform::ShowMessageBox(owner, QStringLiteral("Unable to find documentation"), TITLE);
    return false;
}
