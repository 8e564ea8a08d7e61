#include "asyncsocket.h"

#include "tick.h"
#include "vornstring.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <pthread.h>

namespace {

const char *const EVENT_NAMES[] = {
    "async_sock_read",
    "async_sock_connect",
    "async_sock_error",
    "async_sock_error_closed",
    "async_sock_close",
    "async_sock_connect_success",
    "async_sock_connect_fail",
};

} // namespace

TAsyncSocket::TAsyncSocket()
    : Socket(new TVornSocket)
    , OwnedSocket(Socket)
    , Ring(new TSlot[RING_SLOTS])
{
    // Named, so that top and perf tell the workers from the window's thread.
    ReaderThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "vorn-reader");
        ReaderLoop();
    });
    ConnectorThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "vorn-connector");
        ConnectorLoop();
    });
}

TAsyncSocket::TAsyncSocket(TNoWorkers)
    : Socket(new TVornSocket)
    , WithWorkers(false)
    , OwnedSocket(Socket)
    , ConnectorWaiting(true) // the stand-in is always ready for the next request
    , ReaderWaiting(true)
    , Ring(new TSlot[RING_SLOTS])
{
}

TAsyncSocket::~TAsyncSocket()
{
    // Stop, wake, join, then free.
    Window = nullptr;
    Socket->SetNotification(nullptr, 0, 0, 0);
    ConnectSem.Interrupt();
    ReadSem.Interrupt();
    Socket->Close();
    if (WithWorkers) {
        ReaderThread.join();
        ConnectorThread.join();
    }
}

void TAsyncSocket::AttachWindow(HWindow window, unsigned message)
{
    Message = message;
    Window = window;
    Socket->SetNotification(window, message, ASYNC_SOCK_CLOSE, reinterpret_cast<intptr_t>(this));
}

const char *TAsyncSocket::EventName(int code)
{
    if (code < ASYNC_SOCK_READ || code > ASYNC_SOCK_CONNECT_FAIL)
        return "unknown";
    return EVENT_NAMES[code - 1];
}

bool TAsyncSocket::IsStale(uint32_t tag) const
{
    return tag != CurrentTag.load();
}

void TAsyncSocket::FirstFailure(char *text, int size) const
{
    std::lock_guard lock(Lock);
    CopyBounded(text, FirstErrorText, size);
}

int64_t TAsyncSocket::EndStamp() const
{
    std::lock_guard lock(Lock);
    return ConnectionEndStamp;
}

void TAsyncSocket::PostEvent(int code, uint32_t tag)
{
    const HWindow window = Window.load();
    if (window == nullptr || IsStale(tag))
        return;
    window->Post({Message.load(), static_cast<uintptr_t>(code), reinterpret_cast<intptr_t>(this), tag});
}

int TAsyncSocket::Connect(const char *host)
{
    uint32_t tag;
    {
        std::lock_guard lock(Lock);
        tag = ++CurrentTag;
    }
    Close();
    // Workers still busy with an earlier request are left behind: its events are stale.
    WaitIdle();
    {
        std::lock_guard lock(Lock);
        FirstError = 0;
        FirstErrorText[0] = '\0';
        ConnectionEndStamp = -1;
        ResetRing(); // nothing of the last connection reaches the next probe
        CopyBounded(Request.Host, host, sizeof Request.Host);
        Request.Tag = tag;
        RequestPending = true;
    }
    ReleaseConnector();
    return 0;
}

int TAsyncSocket::Close()
{
    IsOpen = 0;
    return Socket->Close();
}

int TAsyncSocket::Send(const char *data, int length)
{
    if (!WithWorkers)
        return SOCKET_OK; // no connection: the stand-in for the workers takes the request
    return Socket->Send(data, length, 0);
}

int TAsyncSocket::UnreadBuffers() const
{
    std::lock_guard lock(Lock);
    return Filled;
}

// Bytes received before a failure are delivered before the failure is.
int TAsyncSocket::Read(char *buffer, int length, int *count, int64_t *receiptNs)
{
    *count = 0;
    bool release = false;
    {
        std::lock_guard lock(Lock);
        if (Filled == 0)
            return FirstError != 0 ? FirstError.load() : SOCKET_RECV_BUFFER_EMPTY;
        const TSlot &slot = Ring[ReadSlot];
        const int n = std::min(length, slot.Count - slot.Offset);
        if (n > 0) {
            std::memcpy(buffer, slot.Bytes + slot.Offset, static_cast<size_t>(n));
            *count = n;
        }
        if (receiptNs != nullptr)
            *receiptNs = slot.Stamp;
        release = TakeFromOldest(std::max(n, 0));
    }
    if (release)
        ReleaseReader();
    return SOCKET_OK;
}

void TAsyncSocket::TakeReadNotice()
{
    std::lock_guard lock(Lock);
    ReadNoticePending = false;
}

int TAsyncSocket::Peek(const char **bytes, int *count, uint32_t *request)
{
    *count = 0;
    std::lock_guard lock(Lock);
    *request = CurrentTag;
    if (Filled == 0)
        return FirstError != 0 ? FirstError.load() : SOCKET_RECV_BUFFER_EMPTY;
    const TSlot &slot = Ring[ReadSlot];
    *bytes = slot.Bytes + slot.Offset;
    *count = slot.Count - slot.Offset;
    return SOCKET_OK;
}

void TAsyncSocket::ReadDone(int count, uint32_t request)
{
    bool release = false;
    {
        std::lock_guard lock(Lock);
        if (request != CurrentTag || Filled == 0)
            return;
        release = TakeFromOldest(count);
    }
    if (release)
        ReleaseReader();
}

bool TAsyncSocket::TakeFromOldest(int count)
{
    TSlot &slot = Ring[ReadSlot];
    slot.Offset = std::min(slot.Offset + count, slot.Count);
    if (slot.Offset < slot.Count)
        return false;
    ReadSlot = (ReadSlot + 1) % RING_SLOTS;
    --Filled;
    const bool release = ReaderStalled;
    ReaderStalled = false;
    return release;
}

void TAsyncSocket::ResetRing()
{
    ReadSlot = 0;
    Filled = 0;
    ReaderStalled = false;
    ReadNoticePending = false;
}

void TAsyncSocket::WaitIdle()
{
    std::unique_lock lock(Lock);
    IdleChanged.wait_for(lock, std::chrono::milliseconds(IdleWaitLimitMs.load()),
                         [this] { return ConnectorWaiting && ReaderWaiting && !RequestPending; });
}

void TAsyncSocket::ReleaseConnector()
{
    ConnectSem.Release();
}

void TAsyncSocket::ReleaseReader()
{
    ReadSem.Release();
}

bool TAsyncSocket::ConnectorWait()
{
    {
        std::lock_guard lock(Lock);
        ConnectorWaiting = true;
    }
    IdleChanged.notify_all();
    const bool released = ConnectSem.Wait();
    std::lock_guard lock(Lock);
    ConnectorWaiting = false;
    return released;
}

// Waits for the owner to release the reader. Meanwhile it watches the
// connection, so that what arrives next (bytes or the close) is stamped with
// the time it came, not the time the owner got round to asking for it.
bool TAsyncSocket::ReaderWait()
{
    {
        std::lock_guard lock(Lock);
        ReaderWaiting = true;
    }
    IdleChanged.notify_all();
    bool released = false;
    while (!ReadSem.IsInterrupted()) {
        if (ReadSem.TryTake()) {
            released = true;
            break;
        }
        const TSocketHandlePtr watched = ConnectionToWatch();
        pollfd fds[3] = {{ReadSem.Descriptor(), POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        if (watched) {
            fds[1].fd = watched->Fd();
            fds[2].fd = watched->WakeFd();
        }
        if (::poll(fds, 3, -1) <= 0 || !watched)
            continue;
        if (fds[1].revents != 0 || fds[2].revents != 0) {
            ArrivalSeen = true; // watch this connection no more until the next pass
            ArrivalTag = watched->Tag();
            ArrivalStamp = Platform::ClockNs();
        }
    }
    std::lock_guard lock(Lock);
    ReaderWaiting = false;
    return released;
}

TSocketHandlePtr TAsyncSocket::ConnectionToWatch()
{
    uint32_t tag;
    {
        std::lock_guard lock(Lock);
        tag = ReaderTag;
    }
    TSocketHandlePtr handle = Socket->CurrentHandle();
    if (!handle || handle->Tag() != tag || handle->Woken() || (ArrivalSeen && ArrivalTag == tag))
        return nullptr;
    return handle;
}

int64_t TAsyncSocket::TakeArrivalStamp(uint32_t tag)
{
    const bool seen = ArrivalSeen && ArrivalTag == tag;
    ArrivalSeen = false;
    return seen ? ArrivalStamp : Platform::ClockNs();
}

void TAsyncSocket::StartReading(uint32_t tag)
{
    {
        std::lock_guard lock(Lock);
        ResetRing();
        ReaderTag = tag;
    }
    ReleaseReader();
}

void TAsyncSocket::ConnectorLoop()
{
    while (ConnectorWait()) {
        TConnectRequest request;
        if (TakeRequest(request))
            ConnectDone(request, Socket->ConnectTo(request.Host, request.Tag));
    }
}

bool TAsyncSocket::TakeRequest(TConnectRequest &request)
{
    std::lock_guard lock(Lock);
    if (!RequestPending)
        return false; // a later release for a request already taken
    request = Request;
    RequestPending = false;
    return true;
}

void TAsyncSocket::ConnectDone(const TConnectRequest &request, int rc)
{
    if (IsStale(request.Tag))
        return; // left behind; the next request's connect closes its socket
    if (rc != SOCKET_OK) {
        RecordError(rc, TVornSocket::LastFailure(), request.Tag, nullptr, Platform::ClockNs());
        PostEvent(ASYNC_SOCK_CONNECT_FAIL, request.Tag);
        PostEvent(ASYNC_SOCK_CONNECT, request.Tag);
        return;
    }
    // Both connect events go out before the reader starts, so that a peer
    // that answers and closes at once is seen after the connect success.
    PostEvent(ASYNC_SOCK_CONNECT_SUCCESS, request.Tag);
    PostEvent(ASYNC_SOCK_CONNECT, request.Tag);
    StartReading(request.Tag);
}

void TAsyncSocket::ReaderLoop()
{
    while (ReaderWait()) {
        while (ReadOnePass() && !ReadSem.IsInterrupted()) {
        }
    }
}

// One wait for data and at most one receive, into the slot after the last
// one handed over. True when the reader may go straight on: the pass handed
// bytes over and another slot is free.
bool TAsyncSocket::ReadOnePass()
{
    uint32_t tag;
    int index;
    {
        std::lock_guard lock(Lock);
        tag = ReaderTag;
        index = (ReadSlot + Filled) % RING_SLOTS; // the owner's reads do not move it
    }
    bool more = false;
    bool notify = true;
    TSocketHandlePtr handle = Socket->CurrentHandle();
    if (handle && handle->Tag() != tag)
        handle = nullptr;
    // A failure is ours to record only while nobody else closed the connection.
    if (WaitForData(handle, tag) == 0) {
        if (handle && !handle->Woken()) {
            char reason[64];
            std::snprintf(reason, sizeof reason, "no data for %d s, gave up", ReadTimeout.load());
            RecordError(SOCKET_HAD_TIMEOUT, reason, tag, handle, TakeArrivalStamp(tag));
        }
    } else {
        TSlot &slot = Ring[index];
        int n = 0;
        const int rc = Socket->Receive(handle, slot.Bytes, SLOT_BYTES, 0, &n);
        const int64_t stamp = TakeArrivalStamp(tag);
        if (rc != SOCKET_OK) {
            if (!handle->Woken())
                RecordError(rc, TVornSocket::LastFailure(), tag, handle, stamp);
        } else {
            more = HandOver(slot, n, stamp, tag, &notify);
        }
    }
    if (notify)
        PostEvent(ASYNC_SOCK_READ, tag);
    return more;
}

// 1 when data (or the end of the connection) is there, 0 after ReadTimeout
// seconds without, or when the connection was closed meanwhile.
int TAsyncSocket::WaitForData(const TSocketHandlePtr &handle, uint32_t tag)
{
    if (handle && BulkTag == tag) {
        handle->SetWakeThreshold(BULK_WAKE_BYTES);
        if (Socket->WaitReadableMs(handle, BULK_WAIT_MS) != 0)
            return 1;
        // A slow sender: its few bytes are taken as they come.
        handle->SetWakeThreshold(1);
    }
    return Socket->WaitReadableMs(handle, ReadTimeout * 1000);
}

// The slot's bytes are the owner's to read now; false when no free slot is left.
bool TAsyncSocket::HandOver(TSlot &slot, int count, int64_t stamp, uint32_t tag, bool *notify)
{
    std::lock_guard lock(Lock);
    if (tag != CurrentTag)
        return false; // a newer connect request emptied the ring meanwhile
    slot.Count = count;
    slot.Offset = 0;
    slot.Stamp = stamp;
    ++Filled;
    // The owner reads every slot there is once it takes the notice already on its way.
    *notify = !ReadNoticePending;
    ReadNoticePending = true;
    ReaderStalled = Filled >= RING_SLOTS;
    return !ReaderStalled;
}

void TAsyncSocket::RecordError(int code, const char *reason, uint32_t tag, const TSocketHandlePtr &handle,
                               int64_t stamp)
{
    bool first = false;
    {
        std::lock_guard lock(Lock);
        if (tag != CurrentTag)
            return; // an abandoned request: nothing of it is recorded or posted
        if (FirstError == 0) {
            FirstError = code;
            CopyBounded(FirstErrorText, reason, sizeof FirstErrorText);
            first = true;
            if (handle)
                ConnectionEndStamp = stamp;
        }
    }
    if (handle)
        Socket->CloseConnection(handle);
    else
        Socket->Close();
    if (!ReportRecvClosed && FirstError == SOCKET_RECV_CLOSED)
        return;
    PostEvent(first ? ASYNC_SOCK_ERROR_CLOSED : ASYNC_SOCK_ERROR, tag);
}
