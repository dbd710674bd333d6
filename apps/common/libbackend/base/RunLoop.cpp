#include "libbackend/base/RunLoop.h"

#include "core/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ZORBEL
{

namespace
{
// run() waits at most this long per step; a bound keeps time arithmetic far from overflow.
constexpr Duration LONGEST_WAIT = std::chrono::hours(24);

bool isMainThread()
{
    return gettid() == getpid();
}
} // namespace

RunLoop::RunLoop(std::shared_ptr<Clock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<SteadyClock>()),
      m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_wakeFd < 0)
    {
        // Without the eventfd the loop still works, polling in short steps instead of sleeping.
        Log::error("RunLoop: eventfd failed: %s", std::strerror(errno));
    }
}

RunLoop::~RunLoop()
{
    if (m_wakeFd >= 0)
    {
        close(m_wakeFd);
    }
}

RunLoop& RunLoop::main()
{
    static RunLoop s_main;
    return s_main;
}

RunLoop& RunLoop::current()
{
    if (isMainThread())
    {
        return main();
    }
    static thread_local std::unique_ptr<RunLoop> s_threadLoop;
    if (!s_threadLoop)
    {
        s_threadLoop = std::make_unique<RunLoop>();
    }
    return *s_threadLoop;
}

void RunLoop::setClock(std::shared_ptr<Clock> clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = clock ? std::move(clock) : std::make_shared<SteadyClock>();
}

void RunLoop::post(Function fn)
{
    bool first;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        first = m_posted.empty();
        m_posted.push_back(std::move(fn));
    }
    // Only the first of a burst wakes the loop: whoever runs the loop takes the whole queue under
    // the lock, and wait() looks at the queue before sleeping, so functions queued behind one that
    // has not been taken yet run with it. This keeps a busy loop's producers off the eventfd.
    if (first)
    {
        wake();
    }
}

RunLoop::TimerId RunLoop::addTimer(Duration delay, Function fn, Duration repeat)
{
    TimerId id;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        id = m_nextTimerId++;
        TimePoint due = m_clock->now() + std::clamp(delay, Duration::zero(), LONGEST_WAIT * 365);
        m_timers.emplace(TimerKey(due, id), Timer{id, std::max(repeat, Duration::zero()), std::move(fn)});
        m_dueOf.emplace(id, due);
    }
    wake();
    return id;
}

bool RunLoop::cancelTimer(TimerId id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_dueOf.find(id);
    if (found == m_dueOf.end())
    {
        return false;
    }
    m_timers.erase(TimerKey(found->second, id));
    m_dueOf.erase(found);
    return true;
}

bool RunLoop::hasTimers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_timers.empty();
}

void RunLoop::beginWork()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_workInFlight;
}

void RunLoop::endWork()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_workInFlight > 0)
        {
            --m_workInFlight;
        }
    }
    // A loop waiting for real I/O may now move its virtual clock again.
    wake();
}

bool RunLoop::runPending()
{
    std::vector<Function> posted;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_posted.empty())
        {
            // The spare storage becomes the queue; the queued functions run from their own.
            posted.swap(m_spare);
            posted.swap(m_posted);
        }
    }
    bool ran = !posted.empty();
    for (Function& fn : posted)
    {
        fn();
    }
    if (ran)
    {
        posted.clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_spare.capacity() < posted.capacity())
        {
            m_spare.swap(posted);
        }
    }

    TimePoint now = m_clock->now();
    for (;;)
    {
        Function fn;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_timers.empty() || m_timers.begin()->first.first > now)
            {
                break;
            }
            auto node = m_timers.extract(m_timers.begin());
            Timer& timer = node.mapped();
            if (timer.repeat > Duration::zero())
            {
                // Re-armed before it runs, so that its own callback can cancel it; periods missed
                // while the loop was busy are skipped rather than fired in a burst.
                TimePoint next = node.key().first + timer.repeat;
                if (next <= now)
                {
                    next = now + timer.repeat;
                }
                fn = timer.fn;
                m_dueOf[timer.id] = next;
                node.key() = TimerKey(next, timer.id);
                m_timers.insert(std::move(node));
            }
            else
            {
                m_dueOf.erase(timer.id);
                fn = std::move(timer.fn);
            }
        }
        ran = true;
        fn();
    }
    return ran;
}

void RunLoop::wait(Duration maxWait)
{
    TimePoint now = m_clock->now();
    Duration wait = std::clamp(maxWait, Duration::zero(), LONGEST_WAIT);
    int inFlight;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_posted.empty())
        {
            return;
        }
        if (!m_timers.empty())
        {
            wait = std::clamp(m_timers.begin()->first.first - now, Duration::zero(), wait);
        }
        inFlight = m_workInFlight;
    }
    if (wait <= Duration::zero())
    {
        return;
    }
    bool isVirtual = m_clock->isVirtual();
    if (isVirtual && inFlight == 0)
    {
        m_clock->advanceTo(now + wait);
        return;
    }

    timespec timeout;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    timeout.tv_sec = static_cast<time_t>(seconds.count());
    timeout.tv_nsec = static_cast<long>((wait - seconds).count());
    bool woken = false;
    if (m_wakeFd >= 0)
    {
        pollfd fd{m_wakeFd, POLLIN, 0};
        int result = ppoll(&fd, 1, &timeout, nullptr);
        if (result > 0)
        {
            uint64_t count;
            woken = read(m_wakeFd, &count, sizeof(count)) == sizeof(count);
        }
    }
    else
    {
        timespec step{0, std::min<long>(timeout.tv_sec > 0 ? 999999999L : timeout.tv_nsec, 1000000L)};
        nanosleep(&step, nullptr);
        woken = true;
    }
    if (isVirtual && !woken)
    {
        // The wait was real and nothing arrived: that much time has passed for this loop too.
        m_clock->advanceTo(now + wait);
    }
}

void RunLoop::wake()
{
    if (m_wakeFd >= 0)
    {
        uint64_t one = 1;
        ssize_t written = write(m_wakeFd, &one, sizeof(one));
        (void)written; // a full counter already wakes the loop
    }
}

void RunLoop::clearWake()
{
    if (m_wakeFd >= 0)
    {
        uint64_t count;
        ssize_t got = read(m_wakeFd, &count, sizeof(count));
        (void)got; // empty already: EAGAIN
    }
}

std::optional<Duration> RunLoop::untilNextTimer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_timers.empty())
    {
        return std::nullopt;
    }
    return std::max(m_timers.begin()->first.first - m_clock->now(), Duration::zero());
}

bool RunLoop::runOnce(Duration maxWait)
{
    if (runPending())
    {
        return true;
    }
    wait(maxWait);
    return runPending();
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, Duration timeout)
{
    TimePoint deadline = m_clock->now() + std::clamp(timeout, Duration::zero(), LONGEST_WAIT * 365);
    for (;;)
    {
        if (predicate())
        {
            return true;
        }
        TimePoint now = m_clock->now();
        if (now >= deadline)
        {
            return false;
        }
        runOnce(deadline - now);
    }
}

void RunLoop::run()
{
    for (;;)
    {
        {
            // A stop() that came before run() still counts; it is used up by the run it ends.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped)
            {
                m_stopped = false;
                return;
            }
        }
        runOnce(LONGEST_WAIT);
    }
}

void RunLoop::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    wake();
}

} // namespace ZORBEL
