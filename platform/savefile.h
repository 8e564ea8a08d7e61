#pragma once

#include <functional>

class QString;
class QWidget;

namespace Platform {

// The desktop's "save as" question: a path the user chose, or an empty one
// when the user cancelled. Tests replace the asker and answer themselves.
using SaveFileAsker = std::function<QString(QWidget *owner, const QString &caption, const QString &suggestedName,
                                            const QString &filter)>;

QString AskSaveFile(QWidget *owner, const QString &caption, const QString &suggestedName, const QString &filter);
// Installs an asker (an empty one restores the desktop's dialog); returns the previous one.
SaveFileAsker SetSaveFileAsker(SaveFileAsker asker);

} // namespace Platform
