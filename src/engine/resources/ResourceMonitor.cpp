/*
 * Keeps a list of watched URIs and, on a background thread, compares each file's current
 * modification time with the one stored for it, marking the resource of any file whose time
 * differs. watch() appends to two parallel arrays, m_watched and m_modifiedTimes, under m_mutex.
 * start() runs run() on m_thread, which calls poll() and then waits on m_condition until the
 * interval passes or stop() sets m_stop and signals it. poll() holds m_mutex for the whole pass,
 * including the calls into the manager.
 */
#include "engine/resources/ResourceMonitor.h"

#include "engine/EngineLocator.h"
#include "engine/resources/ResourceManager.h"
#include "engine/UriManager.h"
#include "engine/resources/ResourceHandle.h"

#include <sys/stat.h>

namespace ZORBEL
{
// The condition is built on m_mutex, so its waits release that mutex while they sleep.
ResourceMonitor::ResourceMonitor(ResourceManager* manager)
    : m_manager(manager), m_mutex(false), m_condition(&m_mutex),
      m_thread(this, &ResourceMonitor::run, String("rsrcmon"))
{
}

ResourceMonitor::~ResourceMonitor()
{
    stop();
}

bool ResourceMonitor::modificationTime(const Uri& uri, i64& seconds)
{
    UriManager* uris = EngineLocator::m_cachedUriMgr;
    // No URI manager, no cache entry or an empty resolved path all count as a file that cannot be
    // stat'ed.
    const UriManager::UriInfo* info = uris ? uris->addUriToCache(uri) : nullptr;
    struct stat status;
    if (!info || info->path.length() == 0 || ::stat(info->path.c_str(), &status) != 0)
        return false;
    // Whole seconds: two writes within the same second are seen as one change.
    seconds = static_cast<i64>(status.st_mtime);
    return true;
}

void ResourceMonitor::watch(const Uri& uri)
{
    if (uri.isEmpty())
        return;
    i64 seconds = 0;
    if (!modificationTime(uri, seconds))
        seconds = 0;
    // The lock is taken only after the stat, so the file system call never holds up poll() or
    // getWatchedCount().
    Mutex::Auto lock(m_mutex);
    for (const Uri& watched : m_watched)
    {
        // Duplicates are found by hash alone, so a second URI with an equal hash is not added.
        if (watched.hash() == uri.hash())
            return;
    }
    // Both arrays are pushed under the same lock, so index i in one always matches index i in the
    // other.
    m_watched.pushBack(uri);
    m_modifiedTimes.pushBack(seconds);
}

u32 ResourceMonitor::getWatchedCount()
{
    Mutex::Auto lock(m_mutex);
    return m_watched.count();
}

bool ResourceMonitor::start()
{
    if (m_thread.isStarted())
        return false;
    {
        Mutex::Auto lock(m_mutex);
        // Cleared so that a monitor stopped earlier can be started again.
        m_stop = false;
    }
    return m_thread.start();
}

void ResourceMonitor::stop()
{
    if (!m_thread.isStarted())
        return;
    {
        Mutex::Auto lock(m_mutex);
        m_stop = true;
        // Set and signalled under the lock that run() holds while it checks m_stop and before it
        // waits, so the wake-up cannot fall between the check and the wait.
        m_condition.signal();
    }
    m_thread.join();
}

u32 ResourceMonitor::poll()
{
    Mutex::Auto lock(m_mutex);
    u32 changed = 0;
    for (u32 i = 0; i < m_watched.count(); ++i)
    {
        i64 seconds = 0;
        // Any difference counts, an earlier time included; a failed stat keeps the stored time, so
        // the file is compared again on the next pass.
        if (!modificationTime(m_watched[i], seconds) || seconds == m_modifiedTimes[i])
            continue;
        m_modifiedTimes[i] = seconds;
        // Runs with m_mutex still held, so the monitor's mutex is always taken before the
        // manager's table.
        onResourceModified(m_watched[i]);
        ++changed;
    }
    return changed;
}

void ResourceMonitor::run()
{
    for (;;)
    {
        poll();
        Mutex::Auto lock(m_mutex);
        // A stop that arrived during poll() is seen here, so the thread does not sleep a whole
        // interval before returning.
        if (!m_stop)
        {
            const u32 interval = m_intervalMilliseconds.load();
            // The milliseconds are split into whole seconds and the rest scaled by 1000000: 1500
            // gives 1 and 500000000.
            m_condition.timedWait(interval / 1000, (interval % 1000) * 1000000u);
        }
        // Checked again after waking; a timeout or any other wake-up without a stop just loops to
        // the next poll.
        if (m_stop)
            return;
    }
}

void ResourceMonitor::onResourceModified(const Uri& uri)
{
    // Without a manager there is nothing to mark.
    if (!m_manager)
        return;
    // A copy, taken under the table mutex and used after it: the resource's mutex is never
    // waited for while the table is held.
    const ResourceHandle handle = m_manager->find(uri.hash());
    if (Resource* resource = handle.peek())
        resource->setStatus(Resource::STATUS_MODIFIED);
}
} // namespace ZORBEL
