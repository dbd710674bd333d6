#pragma once

#include "core/Condition.h"
#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "core/Types.h"

#include <memory>

namespace ZORBEL
{
class Thread;

// In a namespace of its own beneath ZORBEL: the backend client has an OperationQueue too, and a
// host that plays stories and reaches the catalogue links both.
inline namespace sensors
{
// A reading of one raw motion sensor: seconds on the uptime clock and three values.
struct MotionReading
{
    f64 timestamp = 0.0;
    f64 x = 0.0;
    f64 y = 0.0;
    f64 z = 0.0;
};

// Receives a reading, or an error text (then the reading is empty), on the queue's thread.
using MotionHandler = void (*)(void* context, const MotionReading& reading, const char* error);

// The thread the motion handlers run on, in the order their readings were posted: feeders on any
// thread hand readings over without waiting for the handlers. Its worker starts with the first
// post. A bounded ring keeps memory fixed when the handlers fall behind: a post into a full ring is
// dropped and counted.
class OperationQueue : public NonCopyable
{
public:
    static constexpr u32 CAPACITY = 1024;
    static constexpr u32 MAX_ERROR_LENGTH = 95;

    OperationQueue();
    // Stops the worker; readings still queued are dropped.
    ~OperationQueue();

    // Queues handler(context, reading, error); error may be null. False when the ring is full or
    // the worker cannot be started.
    bool post(MotionHandler handler, void* context, const MotionReading& reading, const char* error);
    // Waits until every reading posted before the call has been handled.
    void flush();

    u32 getDroppedCount();

private:
    struct Operation
    {
        MotionHandler handler = nullptr;
        void* context = nullptr;
        MotionReading reading;
        bool failed = false;
        char error[MAX_ERROR_LENGTH + 1] = {};
    };

    void run();

    Mutex m_mutex;
    Condition m_wake;
    Condition m_idle;
    // Made with the worker, at the first post. The destructor joins the worker before either goes.
    std::unique_ptr<Operation[]> m_ring;
    std::unique_ptr<Thread> m_thread;
    u32 m_head = 0;
    u32 m_count = 0;
    u64 m_posted = 0;
    u64 m_handled = 0;
    u32 m_dropped = 0;
    bool m_quit = false;
};
} // namespace sensors
} // namespace ZORBEL
