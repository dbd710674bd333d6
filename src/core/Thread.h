#pragma once

#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/Types.h"

#include <pthread.h>

#include <memory>

namespace ZORBEL
{
// A named POSIX thread running either a bound member function or an overridden run().
class Thread : public NonCopyable
{
public:
    template <typename T>
    Thread(T* object, void (T::*function)(), const String& name)
        : m_name(name), m_proxy(std::make_unique<DynamicProxy<T>>(object, function))
    {
    }
    // For subclasses that override run(). Such a subclass joins in its own destructor: by the
    // time this one runs, the subclass part that run() uses is gone.
    explicit Thread(const String& name) : m_name(name) {}
    // Waits for the thread to end.
    virtual ~Thread();

    bool start();
    bool join();
    bool isStarted() const { return m_started; }
    const String& getName() const { return m_name; }

    // Runs on the new thread; the default calls the bound member function and returns 0.
    virtual int run();

    // Kernel thread id of the caller.
    static u32 currentId();
    // Names the calling thread (truncated to what the platform allows).
    static void setCurrentName(const char* name);

private:
    class IProxy
    {
    public:
        virtual ~IProxy() = default;
        virtual void invoke() = 0;
    };

    template <typename T> class DynamicProxy : public IProxy
    {
    public:
        DynamicProxy(T* object, void (T::*function)()) : m_object(object), m_function(function) {}
        void invoke() override { (m_object->*m_function)(); }

    private:
        T* m_object;
        void (T::*m_function)();
    };

    static void* threadProc(void* arg);

    String m_name;
    // Destroyed after the destructor has joined the thread that calls it.
    std::unique_ptr<IProxy> m_proxy;
    pthread_t m_handle{};
    bool m_started = false;
};
} // namespace ZORBEL
