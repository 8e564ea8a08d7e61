#include "sockethandle.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

std::shared_ptr<TSocketHandle> TSocketHandle::Create(int family, uint32_t tag)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        ::close(fd);
        return nullptr;
    }
    // A request goes out in several small writes; without this, Nagle's
    // algorithm holds them back for the peer's delayed ACK and the wait
    // would be measured as the server's latency.
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return std::shared_ptr<TSocketHandle>(new TSocketHandle(fd, wake, tag));
}

TSocketHandle::TSocketHandle(int descriptor, int wakeDescriptor, uint32_t tag)
    : Descriptor(descriptor)
    , WakeDescriptor(wakeDescriptor)
    , RequestTag(tag)
{
}

TSocketHandle::~TSocketHandle()
{
    ::close(Descriptor);
    ::close(WakeDescriptor);
}

TSocketHandle::WaitResult TSocketHandle::Wait(short events, int timeoutMs) const
{
    pollfd fds[2] = {{Descriptor, events, 0}, {WakeDescriptor, POLLIN, 0}};
    for (;;) {
        if (WakeRequested.load())
            return WAIT_WOKEN;
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return WAIT_FAILED;
        if (n == 0)
            return WAIT_TIMEOUT;
        if (fds[1].revents != 0 || WakeRequested.load())
            return WAIT_WOKEN;
        return WAIT_READY;
    }
}

void TSocketHandle::SetWakeThreshold(int bytes)
{
    if (bytes == WakeThreshold)
        return;
    // Should the system refuse, waits end on every segment as before: slower, never wrong.
    if (::setsockopt(Descriptor, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0)
        WakeThreshold = bytes;
}

void TSocketHandle::Wake()
{
    WakeRequested.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(WakeDescriptor, &one, sizeof one);
}
