/*
 * Tests Thread, Mutex and Condition across real threads. Thread runs either a member function of
 * another object (Worker) or an overridden run() (CountingThread). The cases cover starting,
 * joining, restarting and the name and id each thread sees of itself. Mutex is checked plain and
 * recursive, locked directly or scoped with Mutex::Auto, and Condition is checked for signal,
 * broadcast and timed waits, always under the mutex it was built with.
 */
#include "core/Condition.h"
#include "core/Mutex.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace ZORBEL;

namespace
{
// Records what the thread saw of itself.
struct Worker
{
    std::atomic<int> runs{0};
    std::string name;
    u32 id = 0;

    // Reads the operating system's name for the calling thread, so the test sees the name Thread
    // applied from inside the thread itself.
    void work()
    {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
        name = buffer;
        id = Thread::currentId();
        ++runs;
    }
};

class CountingThread : public Thread
{
public:
    CountingThread() : Thread(String("counting")) {}
    // Joining here is needed because m_runs is destroyed before the base destructor runs, so
    // waiting there would be too late for run().
    ~CountingThread() override { join(); }

    int run() override
    {
        ++m_runs;
        return 0;
    }

    std::atomic<int> m_runs{0};
};

// Runs one Worker under the given name and returns the name the thread reported.
std::string runAndReadName(const char* name)
{
    Worker worker;
    Thread thread(&worker, &Worker::work, String(name));
    EXPECT_TRUE(thread.start());
    EXPECT_TRUE(thread.join());
    return worker.name;
}
} // namespace

TEST(ThreadConcurrency, StartJoinAndRestart)
{
    Worker worker;
    Thread thread(&worker, &Worker::work, String("load"));
    // Joining a thread that never started returns false, and so does a second join.
    EXPECT_FALSE(thread.join()) << "never started";
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.join());
    EXPECT_FALSE(thread.join());
    EXPECT_EQ(worker.runs.load(), 1);

    // A joined Thread can be started again and runs its work a second time.
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.join());
    EXPECT_EQ(worker.runs.load(), 2);
}

TEST(ThreadConcurrency, DestructorWaitsForTheThread)
{
    Worker worker;
    {
        Thread thread(&worker, &Worker::work, String("flipbook"));
        ASSERT_TRUE(thread.start());
    }
    EXPECT_EQ(worker.runs.load(), 1);

    CountingThread counting;
    ASSERT_TRUE(counting.start());
    // While the first run may still be going, a second start is refused.
    EXPECT_FALSE(counting.start()) << "a running thread is not started twice";
    EXPECT_TRUE(counting.join());
    EXPECT_EQ(counting.m_runs.load(), 1);
}

TEST(ThreadConcurrency, NamesAndIds)
{
    EXPECT_EQ(runAndReadName("aud_stream"), "aud_stream");
    // Linux keeps at most 15 characters of a thread name, so the longer name comes back cut to its
    // first 15.
    EXPECT_EQ(runAndReadName("a_name_longer_than_fifteen"), "a_name_longer_t");

    // A thread inherits its creator's name unless it sets its own, so name the creator first.
    char saved[32] = {};
    pthread_getname_np(pthread_self(), saved, sizeof(saved));
    pthread_setname_np(pthread_self(), "creator");
    // An empty or null name is set explicitly as empty rather than leaving the inherited
    // "creator".
    EXPECT_EQ(runAndReadName(""), "");
    EXPECT_EQ(runAndReadName(nullptr), "");
    pthread_setname_np(pthread_self(), saved);

    // The id is the kernel's thread id: the process id on the main thread, another on workers.
    EXPECT_EQ(Thread::currentId(), static_cast<u32>(getpid()));
    Worker worker;
    Thread thread(&worker, &Worker::work, String("id"));
    ASSERT_TRUE(thread.start());
    thread.join();
    EXPECT_NE(worker.id, 0u);
    // The worker's id differs from the main thread's id.
    EXPECT_NE(worker.id, Thread::currentId());
}

// Four threads each add 20000 under the lock, so any lost update leaves the total below 80000.
TEST(MutexConcurrency, ExcludesOtherThreads)
{
    Mutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    Mutex::Auto lock(mutex);
                    ++counter;
                }
            });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
}

TEST(MutexConcurrency, AutoAndRecursion)
{
    Mutex plain;
    {
        Mutex::Auto lock(plain);
        std::thread other([&] { EXPECT_FALSE(plain.tryLock()); });
        other.join();
        // A plain mutex fails tryLock even for the thread that holds it.
        EXPECT_FALSE(plain.tryLock()) << "a plain mutex is not re-entered";
    }
    ASSERT_TRUE(plain.tryLock());
    plain.unlock();

    // A recursive mutex counts its locks: here lock, tryLock and lock make three. It needs three
    // unlocks before another thread can take it.
    Mutex recursive(true);
    recursive.lock();
    EXPECT_TRUE(recursive.tryLock());
    recursive.lock();
    std::thread other([&] { EXPECT_FALSE(recursive.tryLock()); });
    other.join();
    recursive.unlock();
    recursive.unlock();
    recursive.unlock();
    std::thread after(
        [&]
        {
            EXPECT_TRUE(recursive.tryLock());
            recursive.unlock();
        });
    after.join();
}

TEST(ConditionConcurrency, SignalWakesAWaiter)
{
    Mutex mutex;
    Condition condition(&mutex);
    bool ready = false;
    bool woken = false;
    std::thread waiter(
        [&]
        {
            Mutex::Auto lock(mutex);
            // Looping on ready covers spurious wake-ups and a signal sent before the waiter
            // reaches wait().
            while (!ready)
                condition.wait();
            woken = true;
        });
    {
        Mutex::Auto lock(mutex);
        ready = true;
        condition.signal();
    }
    waiter.join();
    EXPECT_TRUE(woken);
}

TEST(ConditionConcurrency, BroadcastWakesEveryWaiter)
{
    Mutex mutex;
    Condition condition(&mutex);
    bool go = false;
    int waiting = 0;
    int done = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
    {
        waiters.emplace_back(
            [&]
            {
                Mutex::Auto lock(mutex);
                ++waiting;
                while (!go)
                {
                    // Bounded waits so that a lost wake-up fails the test rather than hanging it.
                    if (!condition.timedWait(10, 0) && !go)
                        return;
                }
                ++done;
            });
    }
    // A waiter adds itself to waiting and releases the mutex only inside wait. Once waiting is 3
    // under the lock, all three are therefore waiting, and the broadcast cannot arrive too early.
    for (;;)
    {
        Mutex::Auto lock(mutex);
        if (waiting == 3)
        {
            go = true;
            condition.broadcast();
            break;
        }
    }
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(done, 3);
}

TEST(ConditionConcurrency, TimedWaitCarriesNanosecondsIntoSeconds)
{
    Mutex mutex;
    Condition condition(&mutex);
    Mutex::Auto lock(mutex);
    // 1.2 s given as nanoseconds only: without the carry the deadline is invalid and the
    // wait returns at once.
    const auto start = std::chrono::steady_clock::now();
    // false means the deadline passed without a signal.
    EXPECT_FALSE(condition.timedWait(0, 1200000000u));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1100));

    // Signalled before the deadline: true.
    bool flag = false;
    std::thread signaller(
        [&]
        {
            Mutex::Auto inner(mutex);
            flag = true;
            condition.signal();
        });
    bool signalled = true;
    // The loop ends once the signaller has set flag; signalled stays true only if every wait ended
    // before its deadline.
    while (!flag && signalled)
        signalled = condition.timedWait(10, 0);
    EXPECT_TRUE(flag);
    EXPECT_TRUE(signalled) << "a wait ended by the signal reports true";
    // The signaller has already released the mutex, so it is safe to unlock, join and relock.
    // Relocking hands the lock back to the outer Mutex::Auto for its destructor.
    mutex.unlock();
    signaller.join();
    mutex.lock();
}
