/*
 * Asks for a save path through a replaceable asker kept in one function-local static. AskSaveFile
 * calls the current asker, and SetSaveFileAsker with an empty asker puts the Qt dialog back.
 */
#include "savefile.h"

#include <QDir>
#include <QFileDialog>
#include <QString>

namespace Platform {
namespace {

QString AskWithDialog(QWidget *owner, const QString &caption, const QString &suggestedName, const QString &filter)
{
    // The suggested name is placed in the home directory, so "log.txt" becomes <home>/log.txt.
    // QDir::filePath keeps an absolute name as given.
    return QFileDialog::getSaveFileName(owner, caption, QDir::home().filePath(suggestedName), filter);
}

SaveFileAsker &Asker()
{
    static SaveFileAsker asker = AskWithDialog;
    return asker;
}

} // namespace

QString AskSaveFile(QWidget *owner, const QString &caption, const QString &suggestedName, const QString &filter)
{
    return Asker()(owner, caption, suggestedName, filter);
}

SaveFileAsker SetSaveFileAsker(SaveFileAsker asker)
{
    SaveFileAsker previous = Asker();
    Asker() = asker ? std::move(asker) : SaveFileAsker(AskWithDialog);
    return previous;
}

} // namespace Platform
