#pragma once

#include <condition_variable>
#include <mutex>

// Counting semaphore with a ceiling; releases beyond the ceiling are dropped.
class TSemaphore final
{
public:
    explicit TSemaphore(int maximum);
    TSemaphore(const TSemaphore &) = delete;
    TSemaphore &operator=(const TSemaphore &) = delete;

    void Release();
    // Waits for a release; returns false when Interrupt was called instead.
    bool Wait();
    // Makes every present and future Wait return false (used at shut-down).
    void Interrupt();

private:
    const int Maximum;
    int Count = 0;
    bool Interrupted = false;
    std::mutex Guard;                 // guards Count and Interrupted
    std::condition_variable Released; // waited on by Wait, signalled by Release and Interrupt
};
