#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class QEvent;

// One message as a worker posts it to a window.
struct TWindowMessage
{
    unsigned Message = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    uint32_t Tag = 0; // sender's request number, so that stale messages can be recognised
};

// A window's message queue: any thread posts, the owning thread gets the
// messages in posting order. Qt cannot say which posted events it removed,
// so the messages wait in an inbox of our own and each post adds one wake-up.
class TMessageWindow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMessageWindow)
public:
    using Handler = std::function<void(const TWindowMessage &)>;

    explicit TMessageWindow(Handler handler, QObject *parent = nullptr);
    ~TMessageWindow() override;

    // Never waits for the window; safe from any thread while the window lives.
    void Post(const TWindowMessage &message);
    // Takes every pending message with this number out of the queue, oldest first.
    std::vector<TWindowMessage> Remove(unsigned message);
    int PendingCount();

protected:
    bool event(QEvent *event) override;

private:
    Handler Deliver;
    std::mutex InboxLock; // guards Inbox; posting threads and the window's thread take it briefly
    std::deque<TWindowMessage> Inbox;
};

// The handle workers hold to post to a window; none is nullptr.
using HWindow = TMessageWindow *;
