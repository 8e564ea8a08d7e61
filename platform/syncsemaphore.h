#pragma once

#include <atomic>

// Counting semaphore on an eventfd, so that a thread can wait for a release
// and for other descriptors in one poll.
class TSemaphore final
{
public:
    TSemaphore();
    ~TSemaphore();
    TSemaphore(const TSemaphore &) = delete;
    TSemaphore &operator=(const TSemaphore &) = delete;

    void Release();
    // Waits for a release; returns false once Interrupt was called.
    bool Wait();
    // Takes a release if one is there, without waiting.
    bool TryTake();
    // Makes every present and future Wait return false (used at shut-down).
    void Interrupt();
    bool IsInterrupted() const { return Interrupted.load(); }
    // Readable while a release is there or after Interrupt.
    int Descriptor() const { return Counter; }

private:
    const int Counter; // eventfd in semaphore mode: each release adds one, each take removes one
    std::atomic<bool> Interrupted{false};
};
