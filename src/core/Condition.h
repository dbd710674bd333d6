#pragma once

#include "core/NonCopyable.h"
#include "core/Types.h"

#include <pthread.h>

namespace ZORBEL
{
class Mutex;

// A condition variable bound to one mutex, which callers hold around wait and timedWait.
class Condition : public NonCopyable
{
public:
    explicit Condition(Mutex* mutex);
    ~Condition();

    void wait();
    // Waits until now + seconds + nanoseconds on the realtime clock; false on time-out or error.
    bool timedWait(u32 seconds, u32 nanoseconds);
    void signal();
    void broadcast();

private:
    pthread_cond_t m_cond;
    Mutex* m_mutex;
};
} // namespace ZORBEL
