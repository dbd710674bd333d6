/*
 * Wraps a pthread condition variable around the pthread mutex inside the bound Mutex; without a
 * mutex, wait returns at once and timedWait answers false.
 */
#include "core/Condition.h"

#include "core/Mutex.h"

#include <ctime>

namespace ZORBEL
{
Condition::Condition(Mutex* mutex) : m_mutex(mutex)
{
    pthread_cond_init(&m_cond, nullptr);
}

Condition::~Condition()
{
    pthread_cond_destroy(&m_cond);
}

void Condition::wait()
{
    if (m_mutex)
        pthread_cond_wait(&m_cond, &m_mutex->m_mutex);
}

bool Condition::timedWait(u32 seconds, u32 nanoseconds)
{
    if (!m_mutex)
        return false;
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    constexpr u64 NS_PER_SECOND = 1000000000ull;
    // Nanoseconds past a second carry into seconds: tv_nsec 900000000 plus 200000000 gives
    // 1100000000, so the deadline gains 1 second and keeps 100000000 ns.
    const u64 ns = static_cast<u64>(now.tv_nsec) + nanoseconds;
    timespec deadline{};
    deadline.tv_sec = now.tv_sec + static_cast<time_t>(seconds) + static_cast<time_t>(ns / NS_PER_SECOND);
    deadline.tv_nsec = static_cast<long>(ns % NS_PER_SECOND);
    return pthread_cond_timedwait(&m_cond, &m_mutex->m_mutex, &deadline) == 0;
}

void Condition::signal()
{
    pthread_cond_signal(&m_cond);
}

void Condition::broadcast()
{
    pthread_cond_broadcast(&m_cond);
}
} // namespace ZORBEL
