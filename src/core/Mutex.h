#pragma once

#include "core/NonCopyable.h"

#include <pthread.h>

namespace ZORBEL
{
class Condition;

class Mutex : public NonCopyable
{
public:
    explicit Mutex(bool recursive = false);
    ~Mutex();

    void lock();
    void unlock();
    bool tryLock();

    // Holds the mutex for the lifetime of the scope.
    class Auto : public NonCopyable
    {
    public:
        explicit Auto(Mutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
        ~Auto() { m_mutex.unlock(); }

    private:
        Mutex& m_mutex;
    };

private:
    friend class Condition;
    pthread_mutex_t m_mutex;
};
} // namespace ZORBEL
