#pragma once

#include <pthread.h>

namespace ZORBEL
{
class Condition;

class Mutex
{
public:
    explicit Mutex(bool recursive = false);
    ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();
    bool tryLock();

    // Holds the mutex for the lifetime of the scope.
    class Auto
    {
    public:
        explicit Auto(Mutex& mutex) : m_mutex(mutex) { m_mutex.lock(); }
        ~Auto() { m_mutex.unlock(); }
        Auto(const Auto&) = delete;
        Auto& operator=(const Auto&) = delete;

    private:
        Mutex& m_mutex;
    };

private:
    friend class Condition;
    pthread_mutex_t m_mutex;
};
} // namespace ZORBEL
