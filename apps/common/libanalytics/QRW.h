#pragma once

// The analytics library's entry object: trackers by name and the default tracker, the one
// dispatcher, opt-out and dry run, and the uncaught-exception reporting switch. One instance per
// process (sharedInstance), never destroyed; tests may make instances of their own. Every operation
// holds the instance's recursive lock; the dispatcher moves network and store work to "QRWThread".

#include "core/NonCopyable.h"
#include "libanalytics/AnalyticsConfig.h"
#include "libanalytics/QRWBatchingDispatcher.h"
#include "libanalytics/QRWLogger.h"
#include "libanalytics/QRWTracker.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZORBEL
{

class QRW : public NonCopyable
{
public:
    using TrackerFactory = std::function<std::shared_ptr<QRWTracker>(
        std::shared_ptr<QRWBatchingDispatcher> dispatcher, std::string name, const AnalyticsConfig& config)>;
    using DispatcherFactory =
        std::function<std::shared_ptr<QRWBatchingDispatcher>(const AnalyticsConfig& config, bool optOut)>;
    using OptOutObserver = std::function<void(bool optOut)>;

    // The process's instance, made on first call from any thread.
    static QRW& sharedInstance();
    static QRWThread& thread() { return QRWThread::shared(); }

    QRW();
    ~QRW();

    // Sets the collector, the store's directory, opt-out and the log level. A dispatcher made
    // before is replaced; trackers made before keep the old one.
    void configure(const AnalyticsConfig& config);
    AnalyticsConfig config();

    std::shared_ptr<QRWTracker> trackerWithName(const std::string& name, const std::string& trackingId);
    std::shared_ptr<QRWTracker> trackerWithTrackingId(const std::string& trackingId);
    void removeTrackerByName(const std::string& name);
    std::shared_ptr<QRWTracker> defaultTracker();
    void setDefaultTracker(std::shared_ptr<QRWTracker> tracker);
    std::map<std::string, std::shared_ptr<QRWTracker>> trackers();

    f64 dispatchInterval();
    void setDispatchInterval(f64 seconds);
    void dispatch();
    void dispatchWithCompletionHandler(QRWBatchingDispatcher::Handler handler);
    std::string clientId();

    bool trackUncaughtExceptions();
    void setTrackUncaughtExceptions(bool track);
    bool dryRun();
    void setDryRun(bool dryRun);
    bool optOut();
    void setOptOut(bool optOut);
    // Observers of "optOut" (the dispatcher is one); called with the new value under the lock.
    void addOptOutObserver(OptOutObserver observer);

    std::shared_ptr<QRWLogger> logger();
    void setLogger(std::shared_ptr<QRWLogger> logger);

    // The dispatcher, made on first use; null when it cannot be made (tried again next time).
    std::shared_ptr<QRWBatchingDispatcher> dispatcher();
    // The dispatcher when one was made; never makes one (nor its store's files).
    std::shared_ptr<QRWBatchingDispatcher> existingDispatcher();
    // Replace how trackers and dispatchers are made (tests, the shell's connection class).
    void setTrackerFactory(TrackerFactory factory);
    void setDispatcherFactory(DispatcherFactory factory);

    // Drops trackers and the dispatcher, waits for "QRWThread" and deletes the store's files.
    void reset();

    std::recursive_timed_mutex& lock() { return m_mutex; }
    // The default tracker and the dispatcher, for the crash reporter: kept under a lock of their own
    // that is never held while calling out, so a report never waits for the instance's lock.
    void crashTargets(std::shared_ptr<QRWTracker>& tracker,
                      std::shared_ptr<QRWBatchingDispatcher>& dispatcher);

private:
    std::shared_ptr<QRWBatchingDispatcher> dispatcherLocked();
    void updateCrashTargets();

    std::recursive_timed_mutex m_mutex;
    AnalyticsConfig m_config;
    std::map<std::string, std::shared_ptr<QRWTracker>> m_trackers;
    std::weak_ptr<QRWTracker> m_defaultTracker;
    std::shared_ptr<QRWBatchingDispatcher> m_dispatcher;
    bool m_trackUncaughtExceptions = false;
    bool m_dryRun = false;
    bool m_optOut = false;
    f64 m_dispatchInterval = QRWBatchingDispatcher::DEFAULT_DISPATCH_INTERVAL;
    TrackerFactory m_trackerFactory;
    DispatcherFactory m_dispatcherFactory;
    std::vector<OptOutObserver> m_optOutObservers;
    std::mutex m_crashMutex;
    std::weak_ptr<QRWTracker> m_crashTracker;
    std::weak_ptr<QRWBatchingDispatcher> m_crashDispatcher;
};

} // namespace ZORBEL
