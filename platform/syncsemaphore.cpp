#include "syncsemaphore.h"

TSemaphore::TSemaphore(int maximum)
    : Maximum(maximum)
{
}

void TSemaphore::Release()
{
    {
        std::lock_guard lock(Guard);
        if (Count < Maximum)
            ++Count;
    }
    Released.notify_one();
}

bool TSemaphore::Wait()
{
    std::unique_lock lock(Guard);
    Released.wait(lock, [this] { return Count > 0 || Interrupted; });
    if (Interrupted)
        return false;
    --Count;
    return true;
}

void TSemaphore::Interrupt()
{
    {
        std::lock_guard lock(Guard);
        Interrupted = true;
    }
    Released.notify_all();
}
