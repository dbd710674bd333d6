#include "core/Thread.h"

#include <cstdint>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace ZORBEL
{
Thread::~Thread()
{
    join();
}

bool Thread::start()
{
    // A running thread must be joined before it is started again, or its handle is lost.
    if (m_started)
        return false;
    m_started = pthread_create(&m_handle, nullptr, &Thread::threadProc, this) == 0;
    return m_started;
}

bool Thread::join()
{
    if (!m_started)
        return false;
    const bool joined = pthread_join(m_handle, nullptr) == 0;
    m_started = false;
    m_handle = pthread_t{};
    return joined;
}

int Thread::run()
{
    if (m_proxy)
        m_proxy->invoke();
    return 0;
}

void* Thread::threadProc(void* arg)
{
    Thread* thread = static_cast<Thread*>(arg);
    setCurrentName(thread->m_name.c_str());
    const int result = thread->run();
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

u32 Thread::currentId()
{
    return static_cast<u32>(syscall(SYS_gettid));
}

void Thread::setCurrentName(const char* name)
{
    // Linux keeps 15 characters plus the terminator and refuses longer names outright.
    char shortName[16];
    std::strncpy(shortName, name ? name : "", sizeof(shortName) - 1);
    shortName[sizeof(shortName) - 1] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}
} // namespace ZORBEL
