#pragma once

#include "asyncsocket.h"

// Plays the two workers of a TAsyncSocket made with TNoWorkers: it answers
// connect requests and hands over received bytes and failures through the
// socket's own code, as the workers do once their network call returned.
// Everything runs on the caller's thread; the events wait in the window's queue.
class TWorkerStandIn final
{
public:
    explicit TWorkerStandIn(TAsyncSocket &socket);

    // The connector's outcome for the pending request; false when none is pending.
    bool Connect(int rc);
    // One reader pass that received count bytes (1 to SLOT_BYTES) into the next
    // free slot; false while the reader waits for the owner.
    bool Receive(const char *bytes, int count);
    // One reader pass that ended the connection (peer close, reset, time-out);
    // false while the reader waits for the owner.
    bool Fail(int rc);

private:
    // What the stream socket posts when its open connection closes; there is none here.
    void PostClose(uint32_t tag);
    // The reader runs from a release until a pass fills the last free slot or fails.
    bool ReaderReleased();

    TAsyncSocket &Socket;
    bool Open = false;    // the connection the stream socket would hold
    bool Reading = false; // the reader is between a release and a stall

};
