#pragma once

// A run loop: the thread that runs it receives the functions other threads post to it and the
// timers it holds, one at a time. Every completion of the backend client comes back to the thread
// that started the request this way. One loop exists per thread (current()); the process's main
// thread has main(), reachable from every thread. A loop may also be made on its own (tests make
// one with a VirtualClock and drive it from the test's thread).
//
// Sleeping is an eventfd wait, so post() and addTimer() from other threads wake the loop at once.
// With a virtual clock the loop never sleeps for a timer: it moves the clock to the next due timer.
// Work that waits for real I/O (a transfer of the HTTP fetcher) is marked with beginWork() and
// endWork(); while any is marked, the loop waits for real instead, so a jump of the virtual clock
// can never end a wait that a real reply would have ended.

#include "core/NonCopyable.h"
#include "libbackend/base/Clock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ZORBEL
{

class RunLoop : public NonCopyable
{
public:
    using TimerId = std::uint64_t;
    using Function = std::function<void()>;

    // A loop on the given clock (the steady clock when null).
    explicit RunLoop(std::shared_ptr<Clock> clock = nullptr);
    ~RunLoop();

    // The loop of the calling thread, made on first use; on the process's main thread, main().
    static RunLoop& current();
    // The main thread's loop; any thread may post to it.
    static RunLoop& main();

    // Replaces the clock; for the loops of current() and main(), whose clock no one else chose.
    // Call it before timers are added: due times already set are not moved.
    void setClock(std::shared_ptr<Clock> clock);
    const std::shared_ptr<Clock>& clock() const { return m_clock; }
    TimePoint now() const { return m_clock->now(); }

    // Queues fn to run on the loop's thread; any thread, any time. Functions run in posting order.
    void post(Function fn);

    // fn runs once delay from now (repeat > 0: then every repeat until cancelled). Any thread.
    TimerId addTimer(Duration delay, Function fn, Duration repeat = Duration::zero());
    // Removes a timer that has not fired (or a repeating one, also from its own callback).
    // Returns false when there is no such timer. A callback already running on the loop's thread
    // still finishes.
    bool cancelTimer(TimerId id);
    bool hasTimers() const;

    // Marks real work in flight that will post its result to this loop; counted, any thread.
    void beginWork();
    void endWork();

    // Runs what is posted and what is due; when nothing was, waits up to maxWait for something
    // to arrive or fall due, and runs it. Returns whether anything ran.
    bool runOnce(Duration maxWait);
    // Runs until predicate() is true (checked before every step) or timeout has passed on the
    // loop's clock. Returns the predicate's last answer.
    bool runUntil(const std::function<bool()>& predicate, Duration timeout);
    // Runs until stop() is called (from any thread, or from a function on the loop).
    void run();
    void stop();

    // For an outside event loop that drives this one (the shell's Qt loop): wakeFd() becomes
    // readable when a function is posted or a timer added; clearWake() empties it before the
    // outside loop calls runOnce(Duration::zero()), which never reads it. untilNextTimer() is how
    // long until the earliest timer falls due (zero when overdue, none without timers).
    int wakeFd() const { return m_wakeFd; }
    void clearWake();
    std::optional<Duration> untilNextTimer() const;

private:
    struct Timer
    {
        TimerId id;
        Duration repeat;
        Function fn;
    };
    using TimerKey = std::pair<TimePoint, TimerId>;

    bool runPending();
    void wait(Duration maxWait);
    void wake();

    std::shared_ptr<Clock> m_clock;
    int m_wakeFd;
    mutable std::mutex m_mutex;
    std::vector<Function> m_posted;
    // The storage of the last pass's functions, handed back to the next pass so that a busy loop
    // does not allocate a new queue for every pass; empty while a pass (or a nested one) holds it.
    std::vector<Function> m_spare;
    // Ordered by due time, then by creation, so timers due together fire in the order they were made.
    std::map<TimerKey, Timer> m_timers;
    std::unordered_map<TimerId, TimePoint> m_dueOf;
    TimerId m_nextTimerId = 1;
    int m_workInFlight = 0;
    bool m_stopped = false;
};

} // namespace ZORBEL
