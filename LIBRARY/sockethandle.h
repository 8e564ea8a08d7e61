#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// One TCP socket descriptor with its own wake-up descriptor. Everyone that
// uses the descriptor holds a shared_ptr to it, so the number is closed (and
// can be handed out again by the system) only after the last user let go.
class TSocketHandle final
{
public:
    enum WaitResult { WAIT_READY, WAIT_TIMEOUT, WAIT_WOKEN, WAIT_FAILED };

    // A non-blocking stream socket of family (AF_INET, AF_INET6), or null.
    static std::shared_ptr<TSocketHandle> Create(int family, uint32_t tag);
    ~TSocketHandle();
    TSocketHandle(const TSocketHandle &) = delete;
    TSocketHandle &operator=(const TSocketHandle &) = delete;

    int Fd() const { return Descriptor; }
    int WakeFd() const { return WakeDescriptor; }
    uint32_t Tag() const { return RequestTag; }

    // Waits until the socket is ready for events (POLLIN / POLLOUT), the
    // time-out passes (-1: none) or Wake was called.
    WaitResult Wait(short events, int timeoutMs) const;
    // Ends every present and future Wait at once; called when the socket is closed.
    void Wake();
    bool Woken() const { return WakeRequested.load(); }
    // The connection runs TLS: its bytes go through the session only.
    void MarkSecure() { Secure.store(true); }
    bool IsSecure() const { return Secure.load(); }
    // How many received bytes end a wait for POLLIN (SO_RCVLOWAT); the end of
    // the stream and errors end it whatever the count. Reader thread only.
    void SetWakeThreshold(int bytes);

private:
    TSocketHandle(int descriptor, int wakeDescriptor, uint32_t tag);

    const int Descriptor;
    const int WakeDescriptor; // eventfd: written once by Wake, polled beside the socket by every waiter
    const uint32_t RequestTag;
    std::atomic<bool> WakeRequested{false};
    std::atomic<bool> Secure{false};
    int WakeThreshold = 1; // the system's default; changed by the reader only
};

using TSocketHandlePtr = std::shared_ptr<TSocketHandle>;
