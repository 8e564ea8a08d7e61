#pragma once

#include "messagewindow.h"
#include "sockethandle.h"
#include "sslclient.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <sys/socket.h>

struct ssl_st;

// Transport status codes: 0 or negative; StatusName gives their log names.
enum : int {
    SOCKET_OK = 0,
    SOCKET_NOT_CREATED = -1,
    SOCKET_FAIL_CREATE = -2,
    SOCKET_FAIL_HOST_LOOKUP = -3,
    SOCKET_FAIL_CONNECT = -4,
    SOCKET_FAIL_SEND = -5,
    SOCKET_BUFFER_NOT_CREATED = -6,
    SOCKET_HAD_TIMEOUT = -7,
    SOCKET_FAIL_GET_LINE = -8,
    SOCKET_SSL_NOT_INIT = -9,
    SOCKET_FAIL_SSL_CONNECT = -10,
    SOCKET_FAIL_SSL_WRITE = -11,
    SOCKET_FAIL_RECV = -12,
    SOCKET_RECV_CLOSED = -13,
    SOCKET_FAIL_SSL_RECV = -14,
    SOCKET_NOT_SUPPORTED = -15,
    SOCKET_WOULD_BLOCK = -16,
    SOCKET_RECV_BUFFER_EMPTY = -17,
    SOCKET_BLANK_HOSTNAME = -18,
};

// A TCP client socket (IPv4 or IPv6), optionally with TLS, used from three threads:
// the connector (ConnectTo), the reader (WaitReadableMs, Receive) and the
// window (Send, Close, SetSsl). Waits never block a closer: Close wakes them.
class TVornSocket
{
public:
    TVornSocket();
    virtual ~TVornSocket();
    TVornSocket(const TVornSocket &) = delete;
    TVornSocket &operator=(const TVornSocket &) = delete;

    void SetSsl(bool on);
    int CreateSocket(int family);
    // The addresses that text names, to be tried in order, into Addresses.
    int Resolve(const char *text, int *port);
    int Prepare(const char *text);
    int Connect();
    int AfterConnect();
    // tag: the request number that the close notification of this connection carries.
    int ConnectTo(const char *text, uint32_t tag = 0);
    int Receive(char *buffer, int size, int flags, int *count);
    int Send(const char *data, int length, int flags);
    int WaitReadable(int seconds);
    virtual int Close();

    // The same on one given connection, so that a worker never acts on a newer one.
    int Receive(const TSocketHandlePtr &handle, char *buffer, int size, int flags, int *count);
    int WaitReadableMs(const TSocketHandlePtr &handle, int milliseconds);
    TSocketHandlePtr CurrentHandle() const;
    // Closes the socket only while it is still this connection.
    int CloseConnection(const TSocketHandlePtr &connection);
    bool IsConnected() const { return CurrentHandle() != nullptr; }

    // Where Close posts its notification; nullptr: nowhere.
    void SetNotification(HWindow window, unsigned message, uintptr_t wParam, intptr_t lParam);

    // The name lookup (the system's by default): up to capacity IPv4 or IPv6
    // addresses (ports left 0) in the order to try them; how many, 0 when the
    // name does not resolve. Tests put a scripted one in place so that no name
    // server is asked. Returns the previous one.
    using NameLookup = int (*)(const char *name, sockaddr_storage *addresses, int capacity);
    static NameLookup SetNameLookup(NameLookup lookup);

    static const char *StatusName(int code);
    static const char *KnownStatusName(int code);
    // Plain words on the last failure of a call made on this thread
    // ("connection refused"); empty when the last call did not fail.
    static const char *LastFailure();
    static constexpr const char *RESET_FAILURE = "connection reset by the server";

    std::atomic<int> Port{0};
    std::atomic<int> UseSsl{0};
    std::atomic<int> DefaultPort{119};
    std::atomic<ssl_st *> SslSession{nullptr}; // present from CreateSocket to Close while UseSsl is set
    // Bounds of the TCP connect and of the TLS handshake; tests shorten them.
    std::atomic<int> ConnectTimeoutMs{30000};
    std::atomic<int> HandshakeTimeoutMs{30000};

    // When the last ConnectTo finished its name lookup, its TCP connect and
    // its TLS handshake, in Platform::ClockNs; -1 for a step that it did not
    // reach or did not need (no lookup for an address, no TLS for http).
    struct TConnectStamps
    {
        int64_t LookupDone = -1;
        int64_t Connected = -1;
        int64_t TlsDone = -1;
    };
    TConnectStamps ConnectStamps() const;

    // The last handshake in one line (protocol, cipher, certificate check,
    // expiry) into text; false, with text empty, when there is none.
    bool TlsSummary(char *text, int size) const;
    // When the last handshake's server certificate expires, as Unix time; 0: unknown.
    int64_t TlsCertNotAfter() const;

private:
    // TLS layer (vornssl.cpp). Each library call runs under IoLock on this
    // connection's session; waits for the socket happen with IoLock released.
    enum class TSslOutcome { DONE, WANT_READ, WANT_WRITE, CLOSED, FAILED, TIMED_OUT, NO_SESSION };
    int SslAttach(const TSocketHandle &handle);
    int SslConnect(const TSocketHandle &handle);
    int SslWrite(const TSocketHandle &handle, const char *data, int length);
    int SslRead(const TSocketHandle &handle, char *buffer, int size, int *count);
    int SslPending(const TSocketHandle &handle);
    int SslWaitReadable(const TSocketHandle &handle, int timeoutMs);
    void SslClose();
    int LockIo(int milliseconds);
    void UnlockIo();
    template <typename Call>
    TSslOutcome SslCall(const TSocketHandle &handle, Call call, int *result);
    template <typename Call>
    TSslOutcome SslRun(const TSocketHandle &handle, Call call, int *result, int readWaitMs, int totalMs = -1);

    // Keeps plain words on a failure for LastFailure; a bound in milliseconds
    // reads best in whole seconds when it is one.
    static void NoteFailure(const char *format, ...) __attribute__((format(printf, 1, 2)));
    static void NoteTimeout(const char *what, int milliseconds);
    static void NoteSystemFailure(const char *what, int error);
    static void NoteTlsFailure(int error);

    TSocketHandle::WaitResult ConnectOne(const TSocketHandle &handle, const sockaddr_storage &address, int limitMs);
    static int RemainingMs(std::chrono::steady_clock::time_point deadline);

    int CloseMatching(const TSocketHandle *only);
    int SendPlain(const TSocketHandle &handle, const char *data, int length, int flags);

    mutable std::mutex HandleLock; // guards Handle; held only to copy or swap the pointer
    TSocketHandlePtr Handle;       // the open connection; null whenever no socket is open
    static constexpr int MAX_ADDRESSES = 8;
    sockaddr_storage Addresses[MAX_ADDRESSES]{}; // connector thread only
    int AddressCount = 0;                         // connector thread only
    std::mutex IoLock;             // serialises every call on the session; never held across a wait
    std::mutex CloseLock;          // makes Close one step; taken before IoLock, never after
    HWindow NotifyWindow = nullptr; // the four notification fields are guarded by CloseLock
    unsigned NotifyMessage = 0;
    uintptr_t NotifyWParam = 0;
    intptr_t NotifyLParam = 0;
    uint32_t PendingTag = 0; // connector thread only: tag for the socket CreateSocket makes
    TSslSessionPtr OwnedSession;                       // guarded by IoLock; SslSession mirrors it for lock-free tests
    const TSocketHandle *SessionConnection = nullptr; // guarded by IoLock: the connection the session runs over
    char SslHost[1024] = {};                           // connector thread only: the host text being connected to
    void Stamp(int64_t TConnectStamps::*step);
    mutable std::mutex StampLock; // guards Stamps between the connector and the owner; never held with another lock
    TConnectStamps Stamps;
    mutable std::mutex SummaryLock;                    // guards Summary; never held together with another lock
    char Summary[256] = {};
    int64_t CertNotAfter = 0; // guarded by SummaryLock
};
