#pragma once

#include <functional>

class QString;

namespace Platform {

// The desktop's "open": hands a file path or an address to the user's default
// viewer. Returns true when the desktop took it. Tests replace the opener and
// open nothing.
using DesktopOpener = std::function<bool(const QString &target)>;

bool OpenWithDesktop(const QString &target);
// Installs an opener (an empty one restores the desktop's); returns the previous one.
DesktopOpener SetDesktopOpener(DesktopOpener opener);

} // namespace Platform
