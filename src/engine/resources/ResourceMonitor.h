#pragma once

#include "core/Condition.h"
#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "core/TArray.h"
#include "core/Thread.h"
#include "core/Types.h"
#include "core/Uri.h"

#include <atomic>

namespace ZORBEL
{
class ResourceManager;

// Watches resource files for changes on disk so that a changed file is reloaded the next time its
// resource is asked for. Its thread "rsrcmon" polls the watched files' modification times (whole
// seconds) and marks the resource of a changed one modified; the reload happens later on the
// thread that asks. Owned by the resource manager, which neither starts it nor fills its list:
// tools that want hot reload call watch() and start().
class ResourceMonitor : public NonCopyable
{
public:
    static constexpr u32 DEFAULT_INTERVAL_MILLISECONDS = 1000;

    explicit ResourceMonitor(ResourceManager* manager);
    // Stops the thread first.
    ~ResourceMonitor();

    // Adds uri with its file's current modification time (0 when it cannot be stat'ed, so a file
    // that appears later counts as changed). A URI already watched is left as it is.
    void watch(const Uri& uri);
    u32 getWatchedCount();

    // Starts the polling thread; false when it runs already or cannot start.
    bool start();
    // Sets the stop flag, wakes the thread and joins it. Nothing when it is not running.
    void stop();
    bool isRunning() const { return m_thread.isStarted(); }
    void setInterval(u32 milliseconds) { m_intervalMilliseconds.store(milliseconds); }

    // One pass over the watched files; returns how many were found changed. A file that cannot be
    // stat'ed is skipped and keeps its stored time.
    u32 poll();
    // The thread body: poll, then sleep for the interval, until stopped.
    void run();
    // Marks the resource of uri modified when the manager holds one.
    void onResourceModified(const Uri& uri);

private:
    // Modification time of uri's resolved path in whole seconds; false when it cannot be stat'ed.
    static bool modificationTime(const Uri& uri, i64& seconds);

    ResourceManager* m_manager; // not owned: the owner
    TArray<Uri> m_watched;
    TArray<i64> m_modifiedTimes;
    Mutex m_mutex;
    bool m_stop = false;
    Condition m_condition;
    std::atomic<u32> m_intervalMilliseconds{DEFAULT_INTERVAL_MILLISECONDS};
    // Declared last: it runs on the members above, so it is joined before they go.
    Thread m_thread;
};
} // namespace ZORBEL
