#include "desktop.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QString>
#include <QUrl>

namespace Platform {
namespace {

bool OpenReally(const QString &target)
{
    // A path that exists is a local document; anything else is an address.
    const QUrl url = QFileInfo::exists(target) ? QUrl::fromLocalFile(target) : QUrl(target);
    return QDesktopServices::openUrl(url);
}

DesktopOpener &Opener()
{
    static DesktopOpener opener = OpenReally;
    return opener;
}

} // namespace

bool OpenWithDesktop(const QString &target)
{
    return Opener()(target);
}

DesktopOpener SetDesktopOpener(DesktopOpener opener)
{
    DesktopOpener previous = Opener();
    Opener() = opener ? std::move(opener) : DesktopOpener(OpenReally);
    return previous;
}

} // namespace Platform
