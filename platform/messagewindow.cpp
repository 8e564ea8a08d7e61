/*
 * Queues messages from worker threads for one window. Post appends the message to a locked inbox
 * and posts one Qt wake-up event. Each wake-up, handled on the window's thread, takes the oldest
 * inbox entry and hands it to the handler. Remove can pull messages out in the meantime, so
 * wake-ups may outnumber messages; the surplus ones find the inbox empty and return without
 * delivering.
 */
#include "messagewindow.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

QEvent::Type WakeEventType()
{
    // Registered on the first call only, so every window in the process uses the same event
    // number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

TMessageWindow::TMessageWindow(Handler handler, QObject *parent)
    : QObject(parent)
    , Deliver(std::move(handler))
{
    // Fixes the number on the constructing thread before any worker can Post.
    WakeEventType();
}

TMessageWindow::~TMessageWindow() = default;

void TMessageWindow::Post(const TWindowMessage &message)
{
    {
        std::lock_guard lock(InboxLock);
        Inbox.push_back(message);
    }
    // Posted after the lock is released: one wake-up for each message pushed.
    QCoreApplication::postEvent(this, new QEvent(WakeEventType()));
}

std::vector<TWindowMessage> TMessageWindow::Remove(unsigned message)
{
    std::vector<TWindowMessage> removed;
    std::lock_guard lock(InboxLock);
    for (auto it = Inbox.begin(); it != Inbox.end();) {
        if (it->Message == message) {
            removed.push_back(*it);
            it = Inbox.erase(it);
        } else {
            ++it;
        }
    }
    return removed;
}

int TMessageWindow::PendingCount()
{
    std::lock_guard lock(InboxLock);
    return static_cast<int>(Inbox.size());
}

bool TMessageWindow::event(QEvent *event)
{
    if (event->type() != WakeEventType())
        return QObject::event(event);
    // A wake-up whose message was removed meanwhile finds the inbox shorter
    // and delivers the next one; order is kept either way.
    TWindowMessage message;
    {
        std::lock_guard lock(InboxLock);
        if (Inbox.empty())
            return true;
        message = Inbox.front();
        Inbox.pop_front();
    }
    // Called outside the lock, so the handler may Post to or Remove from this window without
    // deadlocking on the non-recursive mutex.
    Deliver(message);
    return true;
}
