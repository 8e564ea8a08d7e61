#include "vornsocket.h"

#include "vornstring.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <thread>

// The socket is non-blocking: a library call that needs the network returns
// at once asking for it, and the caller waits for the socket with IoLock
// released. So no thread holds IoLock while it waits: a TLS 1.3 server's
// tickets cannot make the reader keep the window's request waiting, and a
// close gets IoLock at once.

namespace {

// Only a library call that never returns would hold IoLock this long.
constexpr int CLOSE_LOCK_LIMIT_MS = 2000;
constexpr int LOCK_RETRY_MS = 100;
// A write that needs to read first leaves the socket to the reader: it looks again after this long.
constexpr int WRITE_READ_WAIT_MS = 100;

} // namespace

int TVornSocket::LockIo(int milliseconds)
{
    if (milliseconds < 0) {
        IoLock.lock();
        return 1;
    }
    for (int tries = milliseconds / LOCK_RETRY_MS; tries > 0; --tries) {
        if (IoLock.try_lock())
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(LOCK_RETRY_MS));
    }
    return 0;
}

void TVornSocket::UnlockIo()
{
    IoLock.unlock();
}

// One library call on the session of this connection, judged on this thread
// from a clean error queue (both are per thread).
// The library's reason for the failure just seen on this thread, or the
// system's when the library has none.
void TVornSocket::NoteTlsFailure(int error)
{
    const unsigned long code = ERR_peek_last_error();
    const char *reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    if (reason != nullptr)
        NoteFailure("%s", reason);
    else if (error != 0)
        NoteSystemFailure("system error", error);
    else
        NoteFailure("the server closed the connection");
}

template <typename Call>
TVornSocket::TSslOutcome TVornSocket::SslCall(const TSocketHandle &handle, Call call, int *result)
{
    LockIo(-1);
    TSslOutcome outcome = TSslOutcome::NO_SESSION;
    *result = -1;
    if (OwnedSession && SessionConnection == &handle) {
        SSL *session = OwnedSession.get();
        ERR_clear_error();
        *result = call(session);
        if (*result > 0) {
            outcome = TSslOutcome::DONE;
        } else {
            switch (SSL_get_error(session, *result)) {
            case SSL_ERROR_WANT_READ:
                outcome = TSslOutcome::WANT_READ;
                break;
            case SSL_ERROR_WANT_WRITE:
                outcome = TSslOutcome::WANT_WRITE;
                break;
            case SSL_ERROR_ZERO_RETURN:
                outcome = TSslOutcome::CLOSED;
                break;
            default:
                outcome = TSslOutcome::FAILED;
                NoteTlsFailure(*result < 0 ? errno : 0);
                break;
            }
        }
    }
    UnlockIo();
    return outcome;
}

// Repeats call until it no longer needs the network, waiting for the socket
// (or for the Close that wakes it) between tries. readWaitMs limits a wait for
// incoming bytes; -1 waits until they come. totalMs bounds the whole run; -1: no bound.
template <typename Call>
TVornSocket::TSslOutcome TVornSocket::SslRun(const TSocketHandle &handle, Call call, int *result, int readWaitMs,
                                             int totalMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    for (;;) {
        const TSslOutcome outcome = SslCall(handle, call, result);
        if (outcome != TSslOutcome::WANT_READ && outcome != TSslOutcome::WANT_WRITE)
            return outcome;
        const bool reading = outcome == TSslOutcome::WANT_READ;
        int waitMs = reading ? readWaitMs : -1;
        if (totalMs >= 0) {
            const int left = RemainingMs(deadline);
            if (left == 0)
                return TSslOutcome::TIMED_OUT;
            waitMs = waitMs < 0 ? left : std::min(waitMs, left);
        }
        const TSocketHandle::WaitResult waited = handle.Wait(reading ? POLLIN : POLLOUT, waitMs);
        if (waited != TSocketHandle::WAIT_READY && waited != TSocketHandle::WAIT_TIMEOUT)
            return TSslOutcome::FAILED;
    }
}

int TVornSocket::SslAttach(const TSocketHandle &handle)
{
    SSL_CTX *context = SslInit();
    if (context == nullptr) {
        NoteFailure("TLS is not available");
        return SOCKET_SSL_NOT_INIT;
    }
    ERR_clear_error();
    TSslSessionPtr session(SSL_new(context));
    // A session that cannot be made or bound counts as TLS not being available.
    if (!session || SSL_set_fd(session.get(), handle.Fd()) != 1) {
        NoteFailure("TLS is not available");
        return SOCKET_SSL_NOT_INIT;
    }
    SslNamePeer(session.get(), SslHost);
    {
        std::lock_guard lock(SummaryLock);
        Summary[0] = '\0';
        CertNotAfter = 0;
    }
    LockIo(-1);
    SslSession = session.get();
    OwnedSession = std::move(session); // frees a session that a stuck call kept from its close
    SessionConnection = &handle;
    UnlockIo();
    return SOCKET_OK;
}

int TVornSocket::SslConnect(const TSocketHandle &handle)
{
    char summary[sizeof Summary] = "";
    int64_t notAfter = 0;
    int result = 0;
    const int limitMs = HandshakeTimeoutMs;
    const TSslOutcome outcome = SslRun(
        handle,
        [&summary, &notAfter](SSL *session) {
            const int r = SSL_connect(session);
            if (r == 1) {
                SslDescribe(session, summary, sizeof summary);
                notAfter = SslPeerNotAfter(session);
            }
            return r;
        },
        &result, -1, limitMs);
    if (outcome == TSslOutcome::TIMED_OUT) {
        NoteTimeout("TLS handshake", limitMs);
        return SOCKET_FAIL_SSL_CONNECT;
    }
    if (outcome != TSslOutcome::DONE) {
        char reason[128];
        CopyBounded(reason, LastFailure(), sizeof reason);
        NoteFailure("TLS handshake failed: %s", reason);
        return SOCKET_FAIL_SSL_CONNECT;
    }
    std::lock_guard lock(SummaryLock);
    CopyBounded(Summary, summary, sizeof Summary);
    CertNotAfter = notAfter;
    return SOCKET_OK;
}

int64_t TVornSocket::TlsCertNotAfter() const
{
    std::lock_guard lock(SummaryLock);
    return CertNotAfter;
}

bool TVornSocket::TlsSummary(char *text, int size) const
{
    if (size <= 0)
        return false;
    std::lock_guard lock(SummaryLock);
    CopyBounded(text, Summary, size);
    return text[0] != '\0';
}

int TVornSocket::SslWrite(const TSocketHandle &handle, const char *data, int length)
{
    int result = 0;
    const TSslOutcome outcome = SslRun(
        handle, [data, length](SSL *session) { return SSL_write(session, data, length); }, &result,
        WRITE_READ_WAIT_MS);
    return outcome == TSslOutcome::DONE ? SOCKET_OK : SOCKET_FAIL_SSL_WRITE;
}

int TVornSocket::SslRead(const TSocketHandle &handle, char *buffer, int size, int *count)
{
    int result = 0;
    const TSslOutcome outcome =
        SslRun(handle, [buffer, size](SSL *session) { return SSL_read(session, buffer, size); }, &result, -1);
    if (outcome != TSslOutcome::DONE) {
        if (count != nullptr)
            *count = outcome == TSslOutcome::CLOSED ? 0 : result;
        if (outcome == TSslOutcome::CLOSED)
            return SOCKET_RECV_CLOSED;
        if (std::strcmp(LastFailure(), RESET_FAILURE) != 0) {
            char reason[128];
            CopyBounded(reason, LastFailure(), sizeof reason);
            NoteFailure("TLS receive failed: %s", reason);
        }
        return SOCKET_FAIL_SSL_RECV;
    }
    // One SSL_read gives at most one record (16 KiB). Take the records that
    // are already here too, without waiting, so that one receive fills the
    // buffer as it does on a plain connection; whatever stops it (no more
    // data, the close, a failure) is met again by the next receive.
    int total = result;
    while (total < size) {
        char *rest = buffer + total;
        const int room = size - total;
        if (SslCall(handle, [rest, room](SSL *session) { return SSL_read(session, rest, room); }, &result)
            != TSslOutcome::DONE)
            break;
        total += result;
    }
    if (count != nullptr)
        *count = total;
    return SOCKET_OK;
}

// 1 when a read would not wait: application bytes are decrypted, or the
// records that came end the stream or fail (the read reports either). Records
// that carry no data, such as session tickets, are taken in and do not count.
int TVornSocket::SslPending(const TSocketHandle &handle)
{
    int result = 0;
    const TSslOutcome outcome = SslCall(
        handle,
        [](SSL *session) {
            char byte;
            return SSL_pending(session) > 0 ? 1 : SSL_peek(session, &byte, 1);
        },
        &result);
    return outcome == TSslOutcome::WANT_READ || outcome == TSslOutcome::NO_SESSION ? 0 : 1;
}

int TVornSocket::SslWaitReadable(const TSocketHandle &handle, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (SslPending(handle) > 0)
            return 1;
        if (handle.Wait(POLLIN, timeoutMs < 0 ? -1 : RemainingMs(deadline)) != TSocketHandle::WAIT_READY)
            return 0;
    }
}

// Called by Close with CloseLock held, after every wait on the connection was woken.
void TVornSocket::SslClose()
{
    if (!LockIo(CLOSE_LOCK_LIMIT_MS)) {
        // The session stays owned: the next attach frees it under the lock, or the object when it goes.
        SslSession = nullptr;
        return;
    }
    SslSession = nullptr;
    if (OwnedSession && SSL_is_init_finished(OwnedSession.get())) {
        ERR_clear_error();
        SSL_shutdown(OwnedSession.get()); // sends the close alert; the peer's is not awaited
    }
    OwnedSession.reset();
    SessionConnection = nullptr;
    UnlockIo();
}
