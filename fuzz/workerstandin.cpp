/*
 * Stands in for TAsyncSocket's connect and reader workers on the calling thread: Connect answers
 * the pending connect request, Receive fills the next ring slot and hands it over, and Fail ends
 * reading with an error, each posting socket events to the window.
 */
#include "workerstandin.h"

#include "tick.h"

#include <cstring>

TWorkerStandIn::TWorkerStandIn(TAsyncSocket &socket)
    : Socket(socket)
{
}

bool TWorkerStandIn::Connect(int rc)
{
    TAsyncSocket::TConnectRequest request;
    if (!Socket.TakeRequest(request))
        return false;
    Socket.ConnectSem.TryTake();
    Reading = false; // the owner's close ended the reader's passes on the last connection
    Open = true; // the socket is made before the attempt can fail
    if (rc != SOCKET_OK)
        PostClose(request.Tag);
    Socket.ConnectDone(request, rc);
    return true;
}

bool TWorkerStandIn::ReaderReleased()
{
    // The read semaphore is taken once per reading pass, and Reading holds until HandOver ends the
    // pass.
    if (!Reading)
        Reading = Socket.ReadSem.TryTake();
    return Reading;
}

bool TWorkerStandIn::Receive(const char *bytes, int count)
{
    if (count <= 0 || count > TAsyncSocket::SLOT_BYTES || !ReaderReleased())
        return false;
    uint32_t tag;
    int index;
    {
        std::lock_guard lock(Socket.Lock);
        tag = Socket.ReaderTag;
        // The slot just past the filled ones, read under Lock together with the tag.
        index = (Socket.ReadSlot + Socket.Filled) % TAsyncSocket::RING_SLOTS;
    }
    TAsyncSocket::TSlot &slot = Socket.Ring[index];
    std::memcpy(slot.Bytes, bytes, static_cast<size_t>(count));
    bool notify = true;
    Reading = Socket.HandOver(slot, count, Platform::ClockNs(), tag, &notify);
    if (notify)
        Socket.PostEvent(ASYNC_SOCK_READ, tag);
    return true;
}

bool TWorkerStandIn::Fail(int rc)
{
    if (!ReaderReleased())
        return false;
    Reading = false;
    const uint32_t tag = Socket.ReaderTag;
    PostClose(tag);
    Socket.RecordError(rc, TVornSocket::StatusName(rc), tag, nullptr, Platform::ClockNs());
    Socket.PostEvent(ASYNC_SOCK_READ, tag);
    return true;
}

void TWorkerStandIn::PostClose(uint32_t tag)
{
    // Open lets the close event go out at most once per connection.
    if (Open)
        Socket.PostEvent(ASYNC_SOCK_CLOSE, tag);
    Open = false;
}
