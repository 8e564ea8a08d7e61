#include "vornsocket.h"

#include "hostaddress.h"
#include "tick.h"
#include "vornstring.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

namespace {

constexpr int HOST_TEXT_BYTES = 1024;

const char *const STATUS_NAMES[] = {
    "ok",
    "socket_not_created",
    "socket_fail_create",
    "socket_fail_host_lookup",
    "socket_fail_connect",
    "socket_fail_send",
    "socket_buffer_not_created",
    "socket_had_timeout",
    "socket_fail_get_line",
    "socket_ssl_not_init",
    "socket_fail_ssl_connect",
    "socket_fail_ssl_write",
    "socket_fail_recv",
    "socket_recv_closed",
    "socket_fail_ssl_recv",
    "socket_not_supported",
    "socket_would_block",
    "socket_recv_buffer_empty",
    "socket_blank_hostname",
};

// A peer that has gone must not end the process through SIGPIPE.
void IgnoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

// True for names under the reserved top-level domain "invalid", which never
// resolve: they are refused here without asking any name server.
bool IsReservedInvalidName(const char *name)
{
    static const char suffix[] = "invalid";
    size_t length = std::strlen(name);
    if (length > 0 && name[length - 1] == '.')
        --length; // a fully qualified name ends in a dot
    const size_t suffixLength = sizeof suffix - 1;
    if (length < suffixLength || ::strncasecmp(name + length - suffixLength, suffix, suffixLength) != 0)
        return false;
    return length == suffixLength || name[length - suffixLength - 1] == '.';
}

// Name lookup that is safe on any thread: IPv4 and IPv6 addresses in the
// order the system prefers them.
int LookUpAddresses(const char *name, sockaddr_storage *addresses, int capacity)
{
    if (IsReservedInvalidName(name))
        return 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &result) != 0)
        return 0;
    int count = 0;
    for (const addrinfo *entry = result; entry != nullptr && count < capacity; entry = entry->ai_next) {
        if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) || entry->ai_addrlen > sizeof addresses[0])
            continue;
        addresses[count] = sockaddr_storage{};
        std::memcpy(&addresses[count], entry->ai_addr, entry->ai_addrlen);
        ++count;
    }
    ::freeaddrinfo(result);
    return count;
}

std::atomic<TVornSocket::NameLookup> NameLookupFunction{LookUpAddresses};

// Per thread: each worker reads what its own last call left.
thread_local char FailureText[160];

} // namespace

TVornSocket::NameLookup TVornSocket::SetNameLookup(NameLookup lookup)
{
    return NameLookupFunction.exchange(lookup != nullptr ? lookup : LookUpAddresses);
}

const char *TVornSocket::LastFailure()
{
    return FailureText;
}

void TVornSocket::NoteFailure(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(FailureText, sizeof FailureText, format, arguments);
    va_end(arguments);
}

void TVornSocket::NoteTimeout(const char *what, int milliseconds)
{
    if (milliseconds % 1000 == 0)
        NoteFailure("%s timed out after %d s", what, milliseconds / 1000);
    else
        NoteFailure("%s timed out after %d ms", what, milliseconds);
}

void TVornSocket::NoteSystemFailure(const char *what, int error)
{
    if (error == ECONNRESET || error == EPIPE)
        NoteFailure("%s", RESET_FAILURE);
    else if (error == ECONNREFUSED)
        NoteFailure("connection refused");
    else
        NoteFailure("%s: %s", what, std::strerror(error));
}

TVornSocket::TVornSocket()
{
    IgnoreBrokenPipes();
}

TVornSocket::~TVornSocket()
{
    // Not virtual dispatch here: a subclass is gone by now.
    TVornSocket::Close();
}

void TVornSocket::SetSsl(bool on)
{
    UseSsl = on ? 1 : 0;
    DefaultPort = on ? 443 : 80;
}

TSocketHandlePtr TVornSocket::CurrentHandle() const
{
    std::lock_guard lock(HandleLock);
    return Handle;
}

void TVornSocket::SetNotification(HWindow window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard lock(CloseLock);
    NotifyWindow = window;
    NotifyMessage = message;
    NotifyWParam = wParam;
    NotifyLParam = lParam;
}

int TVornSocket::CreateSocket(int family)
{
    TSocketHandlePtr handle = TSocketHandle::Create(family, PendingTag);
    if (!handle) {
        NoteSystemFailure("could not make a socket", errno);
        return SOCKET_FAIL_CREATE;
    }
    {
        std::lock_guard lock(HandleLock);
        Handle = handle;
    }
    if (UseSsl) {
        handle->MarkSecure();
        const int rc = SslAttach(*handle);
        if (rc != SOCKET_OK) {
            Close();
            return rc;
        }
    }
    return SOCKET_OK;
}

int TVornSocket::Resolve(const char *text, int *port)
{
    char work[HOST_TEXT_BYTES];
    CopyBounded(work, text, sizeof work);
    const char *host = TrimSpace(work);
    AddressCount = 0;
    if (*host == '\0') {
        NoteFailure("the URL names no host");
        return SOCKET_BLANK_HOSTNAME;
    }
    *port = DefaultPort;
    if (AddressLiteral(host, &Addresses[0])) {
        AddressCount = 1;
    } else {
        char name[HOST_TEXT_BYTES];
        UnbracketHost(host, name, sizeof name);
        AddressCount = NameLookupFunction.load()(name, Addresses, MAX_ADDRESSES);
        if (AddressCount > 0)
            Stamp(&TConnectStamps::LookupDone); // an address literal has no lookup to stamp
    }
    if (AddressCount <= 0) {
        AddressCount = 0;
        NoteFailure("name lookup failed for %s", host);
        return SOCKET_FAIL_HOST_LOOKUP;
    }
    for (int index = 0; index < AddressCount; ++index)
        SetAddressPort(&Addresses[index], *port);
    return SOCKET_OK;
}

int TVornSocket::Prepare(const char *text)
{
    Close();
    CopyBounded(SslHost, text, sizeof SslHost); // the TLS layer names the server with it
    int port = 0;
    const int rc = Resolve(text, &port);
    if (rc == SOCKET_OK)
        Port = port;
    return rc;
}

// Tries the addresses in the order the lookup gave them, all within one bound.
int TVornSocket::Connect()
{
    const int limitMs = ConnectTimeoutMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (int index = 0; index < AddressCount; ++index) {
        const int rc = CreateSocket(Addresses[index].ss_family);
        if (rc != SOCKET_OK)
            return rc;
        const TSocketHandlePtr handle = CurrentHandle();
        const TSocketHandle::WaitResult outcome = handle ? ConnectOne(*handle, Addresses[index], RemainingMs(deadline))
                                                         : TSocketHandle::WAIT_WOKEN;
        if (outcome == TSocketHandle::WAIT_READY && !handle->Woken()) {
            Stamp(&TConnectStamps::Connected);
            return AfterConnect();
        }
        Close();
        if (outcome == TSocketHandle::WAIT_TIMEOUT) {
            NoteTimeout("TCP connect", limitMs);
            break;
        }
        if (outcome == TSocketHandle::WAIT_WOKEN)
            break; // closed by its owner
    }
    return SOCKET_FAIL_CONNECT;
}

// WAIT_READY once connected, WAIT_FAILED when this address failed (the next
// one may be tried), WAIT_TIMEOUT or WAIT_WOKEN when the attempt must end.
TSocketHandle::WaitResult TVornSocket::ConnectOne(const TSocketHandle &handle, const sockaddr_storage &address,
                                                 int limitMs)
{
    if (::connect(handle.Fd(), reinterpret_cast<const sockaddr *>(&address), AddressLength(address)) == 0)
        return TSocketHandle::WAIT_READY;
    int error = errno;
    if (error == EINPROGRESS) {
        // Non-blocking connect: wait for the outcome, for the bound, or for a Close that wakes us.
        const TSocketHandle::WaitResult waited = limitMs > 0 ? handle.Wait(POLLOUT, limitMs) : TSocketHandle::WAIT_TIMEOUT;
        if (waited != TSocketHandle::WAIT_READY)
            return waited == TSocketHandle::WAIT_FAILED ? TSocketHandle::WAIT_WOKEN : waited;
        socklen_t length = sizeof error;
        ::getsockopt(handle.Fd(), SOL_SOCKET, SO_ERROR, &error, &length);
        if (error == 0)
            return TSocketHandle::WAIT_READY;
    }
    NoteSystemFailure("could not connect", error);
    return TSocketHandle::WAIT_FAILED;
}

int TVornSocket::RemainingMs(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int TVornSocket::AfterConnect()
{
    if (!UseSsl)
        return SOCKET_OK;
    const TSocketHandlePtr handle = CurrentHandle();
    const int rc = handle ? SslConnect(*handle) : SOCKET_FAIL_SSL_CONNECT;
    if (rc != SOCKET_OK) {
        Close();
        return rc;
    }
    Stamp(&TConnectStamps::TlsDone);
    return SOCKET_OK;
}

int TVornSocket::ConnectTo(const char *text, uint32_t tag)
{
    FailureText[0] = '\0';
    {
        std::lock_guard lock(StampLock);
        Stamps = TConnectStamps{};
    }
    PendingTag = tag;
    const int rc = Prepare(text);
    return rc != SOCKET_OK ? rc : Connect();
}

void TVornSocket::Stamp(int64_t TConnectStamps::*step)
{
    const int64_t now = Platform::ClockNs();
    std::lock_guard lock(StampLock);
    Stamps.*step = now;
}

TVornSocket::TConnectStamps TVornSocket::ConnectStamps() const
{
    std::lock_guard lock(StampLock);
    return Stamps;
}

int TVornSocket::Receive(char *buffer, int size, int flags, int *count)
{
    return Receive(CurrentHandle(), buffer, size, flags, count);
}

int TVornSocket::Receive(const TSocketHandlePtr &handle, char *buffer, int size, int flags, int *count)
{
    FailureText[0] = '\0';
    if (!handle || handle->Woken())
        return SOCKET_NOT_CREATED;
    // A TLS connection is never read plainly, not even once its session is gone.
    if (handle->IsSecure())
        return SslRead(*handle, buffer, size, count);
    ssize_t n;
    for (;;) {
        n = ::recv(handle->Fd(), buffer, static_cast<size_t>(size), flags | MSG_DONTWAIT);
        if (n >= 0)
            break;
        if (errno == EINTR)
            continue;
        // Nothing there yet: wait for data or for a Close that wakes us.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || handle->Wait(POLLIN, -1) != TSocketHandle::WAIT_READY)
            break;
    }
    if (count != nullptr)
        *count = static_cast<int>(n);
    if (n == 0)
        return SOCKET_RECV_CLOSED;
    if (n < 0) {
        NoteSystemFailure("receive failed", errno);
        return SOCKET_FAIL_RECV;
    }
    return SOCKET_OK;
}

int TVornSocket::Send(const char *data, int length, int flags)
{
    FailureText[0] = '\0';
    const TSocketHandlePtr handle = CurrentHandle();
    if (!handle)
        return SOCKET_NOT_CREATED;
    if (length == 0)
        return SOCKET_OK;
    if (handle->IsSecure())
        return SslWrite(*handle, data, length);
    return SendPlain(*handle, data, length, flags);
}

// Sends everything, as a blocking send would, but stays wakeable by Close.
int TVornSocket::SendPlain(const TSocketHandle &handle, const char *data, int length, int flags)
{
    int sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(handle.Fd(), data + sent, static_cast<size_t>(length - sent),
                                 flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)
            && handle.Wait(POLLOUT, -1) == TSocketHandle::WAIT_READY)
            continue;
        if (n < 0)
            NoteSystemFailure("send failed", errno);
        break;
    }
    return sent > 0 ? SOCKET_OK : SOCKET_FAIL_SEND;
}

int TVornSocket::WaitReadable(int seconds)
{
    return WaitReadableMs(CurrentHandle(), seconds * 1000);
}

int TVornSocket::WaitReadableMs(const TSocketHandlePtr &handle, int milliseconds)
{
    if (!handle)
        return 0;
    // Decrypted bytes are invisible to poll, and records without data (tickets) are not data.
    if (handle->IsSecure())
        return SslWaitReadable(*handle, milliseconds);
    return handle->Wait(POLLIN, milliseconds) == TSocketHandle::WAIT_READY ? 1 : 0;
}

int TVornSocket::Close()
{
    return CloseMatching(nullptr);
}

int TVornSocket::CloseConnection(const TSocketHandlePtr &connection)
{
    return connection ? CloseMatching(connection.get()) : SOCKET_OK;
}

int TVornSocket::CloseMatching(const TSocketHandle *only)
{
    std::lock_guard closeLock(CloseLock);
    TSocketHandlePtr handle;
    {
        std::lock_guard lock(HandleLock);
        if (only == nullptr || Handle.get() == only)
            handle.swap(Handle);
    }
    if (!handle)
        return SOCKET_OK;
    // The close goes out before a released worker can post its own last event.
    if (NotifyWindow != nullptr)
        NotifyWindow->Post({NotifyMessage, NotifyWParam, NotifyLParam, handle->Tag()});
    // Release every wait on this connection; the descriptor itself is closed
    // when the last user drops its reference.
    handle->Wake();
    if (SslSession.load() != nullptr)
        SslClose();
    return SOCKET_OK;
}

const char *TVornSocket::KnownStatusName(int code)
{
    if (code > 0 || code < SOCKET_BLANK_HOSTNAME)
        return nullptr;
    return STATUS_NAMES[-code];
}

const char *TVornSocket::StatusName(int code)
{
    // Shared by every call with an unknown code; only the window's thread names codes.
    static char unknownName[1024];
    if (const char *name = KnownStatusName(code))
        return name;
    std::snprintf(unknownName, sizeof unknownName, "socket_unknown(%d)", code);
    return unknownName;
}
