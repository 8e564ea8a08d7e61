#pragma once

class QString;
class QWidget;

// What became of one candidate help document.
enum class DocOpen {
    Missing, // no regular file of that name
    Opened,  // handed to the desktop's default viewer
    Refused, // the file is there but the desktop would not open it
};

// Looks for baseName.html, then baseName.htm, in startDir, in the current
// directory, in the program's directory and where an install puts it
// (../share/vornlarkmeter beside the program), and opens the first that
// exists. Returns true when the desktop took it; unless quiet, a failure
// shows a box owned by owner.
bool ViewDoc(const QString &baseName, const QString &startDir, bool quiet, QWidget *owner = nullptr);

// dir + "/" + file; no separator after a dir that already ends in "/", and a
// bare file for an empty dir (a name relative to the current directory).
QString JoinPath(const QString &dir, const QString &file);

DocOpen OpenIfExists(const QString &path);
