#include "core/Mutex.h"

#include <cerrno>

namespace ZORBEL
{
Mutex::Mutex(bool recursive)
{
    if (recursive)
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        pthread_mutex_init(&m_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    else
    {
        pthread_mutex_init(&m_mutex, nullptr);
    }
}

Mutex::~Mutex()
{
    // A mutex still held when its owner goes away is released rather than leaked; a
    // recursive one may need several unlocks.
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        if (pthread_mutex_destroy(&m_mutex) != EBUSY)
            return;
        if (pthread_mutex_unlock(&m_mutex) != 0)
            return;
    }
}

void Mutex::lock()
{
    pthread_mutex_lock(&m_mutex);
}

void Mutex::unlock()
{
    pthread_mutex_unlock(&m_mutex);
}

bool Mutex::tryLock()
{
    return pthread_mutex_trylock(&m_mutex) == 0;
}
} // namespace ZORBEL
