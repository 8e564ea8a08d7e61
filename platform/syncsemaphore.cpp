/*
 * Implements the semaphore on a non-blocking eventfd in semaphore mode. Release adds one unit,
 * TryTake removes one unit if the count is above zero, and Wait polls the descriptor until a unit
 * arrives or Interrupt is called.
 */
#include "syncsemaphore.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

TSemaphore::TSemaphore()
    : Counter(::eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC))
{
}

TSemaphore::~TSemaphore()
{
    ::close(Counter);
}

void TSemaphore::Release()
{
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(Counter, &one, sizeof one);
}

bool TSemaphore::TryTake()
{
    // Once interrupted, no unit is ever taken again, so the unit Interrupt added keeps the
    // descriptor readable for every later poll.
    if (Interrupted.load())
        return false;
    uint64_t value = 0;
    // With the count at zero the read fails with EAGAIN, which yields false.
    return ::read(Counter, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

bool TSemaphore::Wait()
{
    for (;;) {
        if (TryTake())
            return true;
        if (Interrupted.load())
            return false;
        pollfd fd{Counter, POLLIN, 0};
        // A poll interrupted by a signal is retried; any other error ends the wait with false.
        if (::poll(&fd, 1, -1) < 0 && errno != EINTR)
            return false;
    }
}

void TSemaphore::Interrupt()
{
    Interrupted.store(true);
    Release(); // wakes a waiter, which then sees the flag
}
