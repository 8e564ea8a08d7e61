#pragma once

#include "messagewindow.h"
#include "syncsemaphore.h"
#include "vornsocket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// Socket events: the wParam of the window message.
enum : int {
    ASYNC_SOCK_READ = 1,
    ASYNC_SOCK_CONNECT = 2,
    ASYNC_SOCK_ERROR = 3,
    ASYNC_SOCK_ERROR_CLOSED = 4,
    ASYNC_SOCK_CLOSE = 5,
    ASYNC_SOCK_CONNECT_SUCCESS = 6,
    ASYNC_SOCK_CONNECT_FAIL = 7,
};

// Runs a TVornSocket on two workers: the connector opens connections, the
// reader waits for data and receives it. Every outcome reaches the window as
// a posted message carrying the number of the connect request it belongs to.
class TAsyncSocket final
{
public:
    // Received bytes wait in a ring of buffers: the reader fills the next free
    // one while the owner empties the oldest, so the link does not idle while
    // the window works. 128 KiB per receive keeps the hand-offs per megabyte few.
    static constexpr int RING_SLOTS = 8;
    static constexpr int SLOT_BYTES = 128 * 1024;
    // Reading in bulk, a wait for data ends once a buffer's worth is there, or
    // after BULK_WAIT_MS when less came: one wake-up per buffer instead of per
    // segment keeps the reader from trading the core with the sender all the time.
    static constexpr int BULK_WAKE_BYTES = SLOT_BYTES;
    static constexpr int BULK_WAIT_MS = 2;

    TAsyncSocket();
    // Without workers: a test stands in for them (TWorkerStandIn), the request
    // is taken whole and nothing reaches the network.
    struct TNoWorkers
    {
    };
    explicit TAsyncSocket(TNoWorkers);
    ~TAsyncSocket();
    TAsyncSocket(const TAsyncSocket &) = delete;
    TAsyncSocket &operator=(const TAsyncSocket &) = delete;

    void AttachWindow(HWindow window, unsigned message);
    int Connect(const char *host);
    int Send(const char *data, int length);
    // receiptNs (optional): when the buffered chunk arrived, in Platform::ClockNs.
    int Read(char *buffer, int length, int *count, int64_t *receiptNs = nullptr);
    // The oldest unread bytes where they lie, up to the end of their buffer,
    // for an owner that wants no copy; status as Read. They stay valid until
    // ReadDone with the request number given here.
    int Peek(const char **bytes, int *count, uint32_t *request);
    // The owner is through with count bytes of what Peek showed; ignored once
    // a newer Connect has emptied the ring.
    void ReadDone(int count, uint32_t request);
    // The owner got an ASYNC_SOCK_READ and is about to read all there is: the
    // next slot handed over posts another. Until then hand-overs post none.
    void TakeReadNotice();
    // The owner is past the bytes whose arrival it stamps (the headers): from
    // now on the reader of this connection waits for bigger pieces.
    void ReadInBulk() { BulkTag = CurrentTag.load(); }
    int Close();
    // Received bytes that the owner has not taken yet.
    bool HasUnread() const { return UnreadBuffers() > 0; }
    // Buffers of the ring handed to the owner and not yet emptied.
    int UnreadBuffers() const;
    static const char *EventName(int code);

    // Events of any request but the newest one that Connect handed out.
    bool IsStale(uint32_t tag) const;
    // The number that the events of the newest request carry.
    uint32_t CurrentRequest() const { return CurrentTag.load(); }
    // Plain words on FirstError ("connection refused"); empty when there is none.
    void FirstFailure(char *text, int size) const;
    // When the reader saw the end of the current connection (peer close,
    // failure or time-out), in Platform::ClockNs; -1 while it has not.
    int64_t EndStamp() const;

    TVornSocket *const Socket;
    const bool WithWorkers = true;
    std::atomic<int> FirstError{0}; // written under Lock by the workers, reset by Connect
    std::atomic<int> IsOpen{0};
    std::atomic<int> ReadTimeout{120};
    std::atomic<int> ReportRecvClosed{1};
    // How long Connect waits for busy workers before it leaves them behind:
    // a name lookup cannot be cancelled and may take many seconds.
    std::atomic<int> IdleWaitLimitMs{400};

private:
    friend class TWorkerStandIn;

    struct TConnectRequest
    {
        char Host[1024] = {};
        uint32_t Tag = 0;
    };

    void ConnectorLoop();
    bool TakeRequest(TConnectRequest &request);
    void ConnectDone(const TConnectRequest &request, int rc);
    void ReaderLoop();
    bool ConnectorWait();
    bool ReaderWait();
    void ReleaseConnector();
    void ReleaseReader();
    void WaitIdle();
    void StartReading(uint32_t tag);
    void RecordError(int code, const char *reason, uint32_t tag, const TSocketHandlePtr &handle, int64_t stamp);
    bool ReadOnePass();
    int WaitForData(const TSocketHandlePtr &handle, uint32_t tag);
    TSocketHandlePtr ConnectionToWatch();
    int64_t TakeArrivalStamp(uint32_t tag);
    void PostEvent(int code, uint32_t tag);

    std::unique_ptr<TVornSocket> OwnedSocket;
    // Guards the request, the buffer bookkeeping, the waiting flags and the
    // first-error test; held only for short copies, never across I/O or a post.
    mutable std::mutex Lock;
    std::condition_variable IdleChanged; // a worker started waiting; Connect waits on it
    TSemaphore ConnectSem; // one release per connect request; the connector waits on it
    TSemaphore ReadSem;    // one release per connection to read and per slot freed for a stalled reader; the reader waits on it, watching the socket meanwhile
    bool ConnectorWaiting = false;
    bool ReaderWaiting = false;
    bool RequestPending = false;
    TConnectRequest Request;          // the newest connect request, handed over under Lock
    // Number of the newest connect request; Connect advances it before anything
    // else, so that every event of an earlier request is stale from then on.
    std::atomic<uint32_t> CurrentTag{0};
    uint32_t ReaderTag = 0;           // the request whose connection the reader reads
    std::atomic<uint32_t> BulkTag{0}; // the request that ReadInBulk was called for
    char FirstErrorText[160] = {};    // words on FirstError, written with it under Lock
    struct TSlot
    {
        int Count = 0;  // bytes received into it
        int Offset = 0; // bytes the owner has taken
        int64_t Stamp = 0; // when its bytes arrived, in Platform::ClockNs
        char Bytes[SLOT_BYTES];
    };
    void ResetRing();
    // Under Lock: count bytes of the oldest slot are taken; true when that freed
    // the slot a stalled reader waits for.
    bool TakeFromOldest(int count);
    bool HandOver(TSlot &slot, int count, int64_t stamp, uint32_t tag, bool *notify);
    // The slots are written by the reader only while outside [ReadSlot, ReadSlot + Filled),
    // read by the owner only inside it; ReadSlot and Filled change under Lock.
    std::unique_ptr<TSlot[]> Ring;
    int ReadSlot = 0;          // the oldest slot handed to the owner
    int Filled = 0;            // slots handed to the owner and not yet emptied
    bool ReaderStalled = false; // every slot was full; the Read or ReadDone that frees one releases ReadSem once
    bool ReadNoticePending = false; // an ASYNC_SOCK_READ for handed-over slots is on its way to the owner
    int64_t ConnectionEndStamp = -1;
    // Reader thread only: when the next bytes (or the close) of connection
    // ArrivalTag reached the socket while the reader waited for the owner.
    bool ArrivalSeen = false;
    uint32_t ArrivalTag = 0;
    int64_t ArrivalStamp = 0;
    std::atomic<HWindow> Window{nullptr};
    std::atomic<unsigned> Message{0};
    std::thread ReaderThread;
    std::thread ConnectorThread;
};
