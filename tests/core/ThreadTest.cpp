#include "core/Mutex.h"

#include <gtest/gtest.h>

#include <new>

using namespace ZORBEL;

TEST(Mutex, DestroyingALockedMutexReleasesIt)
{
    // Not in a Concurrency suite: ThreadSanitizer reports any destruction of a held mutex.
    alignas(Mutex) unsigned char storage[sizeof(Mutex)];
    for (bool recursive : {false, true})
    {
        Mutex* mutex = new (storage) Mutex(recursive);
        mutex->lock();
        if (recursive)
            mutex->lock();
        mutex->~Mutex();

        mutex = new (storage) Mutex(recursive);
        EXPECT_TRUE(mutex->tryLock());
        mutex->unlock();
        mutex->~Mutex();
    }
}
