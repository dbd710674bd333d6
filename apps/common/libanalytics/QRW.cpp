/*
 * Keeps the process's analytics state behind one recursive lock: the configuration, trackers by
 * trimmed name, a weak default tracker and one dispatcher made lazily through a replaceable
 * factory. Making a tracker and most dispatching operations go through dispatcherLocked, so the
 * first of them also builds the dispatcher and its store. Each change to the default tracker or
 * the dispatcher is copied by updateCrashTargets, as weak references under a second, plain mutex,
 * which crashTargets reads without the main lock. Many operations also report their own name to
 * QRWUsageTracker before acting.
 */
#include "libanalytics/QRW.h"

#include "libanalytics/QRWCrashReporter.h"
#include "libanalytics/QRWStringUtil.h"
#include "libanalytics/QRWUsageTracker.h"

#include <cstdio>

namespace ZORBEL
{

// The function-local static is initialised once, even when several threads make the first call
// together.
QRW& QRW::sharedInstance()
{
    // Never destroyed: a crash report or another static's destructor may still reach it at exit.
    static QRW* s_instance = new QRW();
    return *s_instance;
}

QRW::QRW()
{
    m_trackerFactory =
        [](std::shared_ptr<QRWBatchingDispatcher> dispatcher, std::string name, const AnalyticsConfig& config)
    { return QRWTracker::create(std::move(dispatcher), std::move(name), config); };
    // Each call makes a new store for config.dataDir. QRWBatchingDispatcher::create returns null
    // without a store, and dispatcherLocked reports that null as an error.
    m_dispatcherFactory = [](const AnalyticsConfig& config,
                             bool optOut) -> std::shared_ptr<QRWBatchingDispatcher>
    {
        QRWBatchingDispatcher::Options options;
        options.collector = QRWCollector::fromConfig(config);
        options.optOut = optOut;
        auto store = std::make_shared<QRWDataStore>(config.dataDir);
        return QRWBatchingDispatcher::create(std::move(store), std::move(options));
    };
}

QRW::~QRW()
{
    // Uninstalls only when the reporter points at this instance, so a test instance going away
    // leaves another instance's reporter in place.
    if (QRWCrashReporter::facade() == this)
        QRWCrashReporter::uninstall();
}

void QRW::crashTargets(std::shared_ptr<QRWTracker>& tracker,
                       std::shared_ptr<QRWBatchingDispatcher>& dispatcher)
{
    std::lock_guard<std::mutex> lock(m_crashMutex);
    // Either result may come back null once the tracker or dispatcher it named has been released.
    tracker = m_crashTracker.lock();
    dispatcher = m_crashDispatcher.lock();
}

// Every caller already holds m_mutex, so the lock order is m_mutex first, then m_crashMutex. The
// copies are weak, so the crash reporter never keeps a dropped tracker or dispatcher alive.
void QRW::updateCrashTargets()
{
    std::lock_guard<std::mutex> lock(m_crashMutex);
    m_crashTracker = m_defaultTracker;
    m_crashDispatcher = m_dispatcher;
}

void QRW::configure(const AnalyticsConfig& config)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    m_config = config;
    m_optOut = config.optOut;
    QRWLog::setLogLevel(config.logLevel);
    // Only the old dispatcher is dropped here. The next one is built from the new config by
    // dispatcherLocked on its first use, and the crash targets are refreshed so they stop naming
    // the old one.
    m_dispatcher.reset();
    updateCrashTargets();
}

AnalyticsConfig QRW::config()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    return m_config;
}

std::shared_ptr<QRWBatchingDispatcher> QRW::dispatcher()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    return dispatcherLocked();
}

std::shared_ptr<QRWBatchingDispatcher> QRW::existingDispatcher()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    return m_dispatcher;
}

// The caller must hold m_mutex. When the factory returns null, m_dispatcher stays null, so every
// later call tries the factory again.
std::shared_ptr<QRWBatchingDispatcher> QRW::dispatcherLocked()
{
    if (m_dispatcher)
        return m_dispatcher;
    m_dispatcher = m_dispatcherFactory(m_config, m_optOut);
    if (!m_dispatcher)
    {
        QRW_LOG_ERROR("Cannot initiate dispatcher: %s", "the hit store cannot be made");
        return nullptr;
    }
    // The factory never sees the stored interval, so it is applied to each new dispatcher here.
    m_dispatcher->setDispatchInterval(m_dispatchInterval);
    updateCrashTargets();
    return m_dispatcher;
}

void QRW::setTrackerFactory(TrackerFactory factory)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    m_trackerFactory = std::move(factory);
}

void QRW::setDispatcherFactory(DispatcherFactory factory)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    m_dispatcherFactory = std::move(factory);
    m_dispatcher.reset();
    updateCrashTargets();
}

std::shared_ptr<QRWTracker> QRW::trackerWithName(const std::string& name, const std::string& trackingId)
{
    const std::string trimmed = QRWStringUtil::trim(name);
    // A blank name is refused before the lock is taken. Names are trimmed, so "  app " and "app"
    // give the same tracker.
    if (trimmed.empty())
    {
        QRW_LOG_ERROR("Nil or empty name supplied. Cannot create tracker.");
        return nullptr;
    }
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("trackerWithName:trackingId:");
    auto found = m_trackers.find(trimmed);
    // An existing tracker is returned as it is, and the trackingId passed this time is ignored.
    if (found != m_trackers.end())
        return found->second;
    // The factory receives the dispatcher even when dispatcherLocked returned null.
    std::shared_ptr<QRWTracker> tracker = m_trackerFactory(dispatcherLocked(), trimmed, m_config);
    if (!tracker)
        return nullptr;
    tracker->qrw_set(kQRWTrackingId, trackingId);
    m_trackers[trimmed] = tracker;
    // The default is a weak reference. The first tracker made becomes the default, and so does any
    // new tracker once the previous default has been released.
    if (!m_defaultTracker.lock())
        m_defaultTracker = tracker;
    updateCrashTargets();
    return tracker;
}

std::shared_ptr<QRWTracker> QRW::trackerWithTrackingId(const std::string& trackingId)
{
    return trackerWithName(trackingId, trackingId);
}

void QRW::removeTrackerByName(const std::string& name)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("removeTrackerByName:");
    // Walks the map comparing each tracker's own name() with name as given. Only the first match
    // is erased, and nothing happens when there is none.
    for (auto it = m_trackers.begin(); it != m_trackers.end(); ++it)
    {
        if (it->second->name() != name)
            continue;
        if (m_defaultTracker.lock() == it->second)
            m_defaultTracker.reset();
        m_trackers.erase(it);
        updateCrashTargets();
        return;
    }
}

std::shared_ptr<QRWTracker> QRW::defaultTracker()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("defaultTracker");
    return m_defaultTracker.lock();
}

void QRW::setDefaultTracker(std::shared_ptr<QRWTracker> tracker)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("setDefaultTracker:");
    m_defaultTracker = tracker;
    updateCrashTargets();
}

std::map<std::string, std::shared_ptr<QRWTracker>> QRW::trackers()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    return m_trackers;
}

f64 QRW::dispatchInterval()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("dispatchInterval");
    // The dispatcher's interval wins over m_dispatchInterval. The two can differ: a dispatch with
    // a completion handler sets the dispatcher's interval to -1 and leaves m_dispatchInterval
    // unchanged.
    return m_dispatcher ? m_dispatcher->dispatchInterval() : m_dispatchInterval;
}

void QRW::setDispatchInterval(f64 seconds)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("setDispatchInterval:");
    m_dispatchInterval = seconds;
    // This builds the dispatcher, and so its store, if none exists yet.
    if (auto dispatcher = dispatcherLocked())
        dispatcher->setDispatchInterval(seconds);
}

void QRW::dispatch()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("dispatch");
    if (auto dispatcher = dispatcherLocked())
        dispatcher->dispatch();
}

void QRW::dispatchWithCompletionHandler(QRWBatchingDispatcher::Handler handler)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("dispatchWithCompletionHandler:");
    // A null handler is passed on too, and the dispatcher then uses its own repeating default
    // handler. With no dispatcher, the handler is called with an error at once, on this thread and
    // under the lock.
    if (auto dispatcher = dispatcherLocked())
        dispatcher->dispatchWithCompletionHandler(std::move(handler));
    else if (handler)
        handler(QRW_DISPATCH_ERROR);
}

std::string QRW::clientId()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("clientId");
    // Builds the dispatcher if needed. The result is empty only when the dispatcher cannot be
    // made.
    auto dispatcher = dispatcherLocked();
    return dispatcher ? dispatcher->clientId() : std::string();
}

bool QRW::trackUncaughtExceptions()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("trackUncaughtExceptions");
    return m_trackUncaughtExceptions;
}

void QRW::setTrackUncaughtExceptions(bool track)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("setTrackUncaughtExceptions:");
    // The reporter is given this instance, and the destructor compares against that same instance.
    if (track)
        QRWCrashReporter::install(this);
    else
        QRWCrashReporter::uninstall();
    m_trackUncaughtExceptions = track;
}

bool QRW::dryRun()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("dryRun");
    return m_dryRun;
}

void QRW::setDryRun(bool dryRun)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("setDryRun:");
    m_dryRun = dryRun;
    QRWURLConnection::setDryRun(dryRun);
}

bool QRW::optOut()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("optOut");
    return m_optOut;
}

void QRW::setOptOut(bool optOut)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("setOptOut:");
    m_optOut = optOut;
    // Turning opt-out on makes the dispatcher delete its stored hits.
    if (m_dispatcher)
        m_dispatcher->setOptOut(optOut);
    // Observers run with the lock held. An observer that calls back into this instance on the same
    // thread re-enters the recursive lock.
    for (const auto& observer : m_optOutObservers)
        observer(optOut);
}

void QRW::addOptOutObserver(OptOutObserver observer)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    m_optOutObservers.push_back(std::move(observer));
}

std::shared_ptr<QRWLogger> QRW::logger()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    QRWUsageTracker::trackAction("logger");
    return QRWLog::logger();
}

void QRW::setLogger(std::shared_ptr<QRWLogger> logger)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    // Passing the current logger again returns early, without the usage action.
    if (logger == QRWLog::logger())
        return;
    QRWUsageTracker::trackAction("setLogger:");
    QRWLog::setLogger(std::move(logger));
}

void QRW::reset()
{
    std::string dataDir;
    QRWThread* worker = nullptr;
    {
        std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
        // Dispatchers built after a reset start with an interval of -1. A dispatcher schedules its
        // timer only for an interval above 0, so nothing is sent periodically until
        // setDispatchInterval is called.
        m_dispatchInterval = -1;
        m_trackers.clear();
        m_defaultTracker.reset();
        if (m_dispatcher)
            worker = &m_dispatcher->store()->thread();
        m_dispatcher.reset();
        updateCrashTargets();
        // Copied under the lock because the files are removed after it is released.
        dataDir = m_config.dataDir;
    }
    if (worker)
        worker->performAndWait([] {});
    // Failures to remove either file, for example when it does not exist, are ignored.
    std::remove((dataDir + "/" + QRWDataStore::CURRENT_FILE).c_str());
    std::remove((dataDir + "/" + QRWDataStore::OLDER_FILE).c_str());
}

} // namespace ZORBEL
