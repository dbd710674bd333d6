#include "shell/platform/QRWAnalyticsFacade.h"

#include "libanalytics/QRW.h"
#include "libanalytics/QRWTracker.h"

#include <utility>

namespace ZORBEL
{

QRWAnalyticsFacade::QRWAnalyticsFacade(QRW& instance, const AnalyticsConfig& config,
                                       const QRWDisplayInfo* display)
    : m_instance(instance)
{
    m_instance.configure(config);
    if (display)
    {
        m_instance.setTrackerFactory(
            [display](std::shared_ptr<QRWBatchingDispatcher> dispatcher, std::string name,
                      const AnalyticsConfig& trackerConfig)
            { return QRWTracker::create(std::move(dispatcher), std::move(name), trackerConfig, display); });
    }
}

void QRWAnalyticsFacade::start(double dispatchIntervalSeconds, unsigned logLevel)
{
    m_instance.setTrackUncaughtExceptions(true);
    m_instance.setDispatchInterval(dispatchIntervalSeconds);
    if (auto logger = m_instance.logger())
    {
        logger->setLogLevel(logLevel);
    }
}

void QRWAnalyticsFacade::createDefaultTracker(const std::string& trackingId, bool allowAdvertisingId)
{
    // The first tracker made becomes the default one; set it in any case.
    if (auto tracker = m_instance.trackerWithTrackingId(trackingId))
    {
        // No advertising-id provider exists on this platform, so the flag collects nothing.
        tracker->setAllowIDFACollection(allowAdvertisingId);
        m_instance.setDefaultTracker(tracker);
    }
}

void QRWAnalyticsFacade::setParameter(const std::string& name, const std::string& value)
{
    if (auto tracker = m_instance.defaultTracker())
    {
        tracker->set(name, value);
    }
}

void QRWAnalyticsFacade::send(const QRWParameters& hit)
{
    if (auto tracker = m_instance.defaultTracker())
    {
        tracker->send(hit);
    }
}

void QRWAnalyticsFacade::dispatch()
{
    m_instance.dispatch();
}

// Only a dispatcher a story's analytics made has hits to save: asking for one here would make the
// hit store's files in a run that never used analytics.
void QRWAnalyticsFacade::onWillResignActive()
{
    const auto dispatcher = m_instance.existingDispatcher();
    if (dispatcher && dispatcher->store())
    {
        dispatcher->store()->onWillResignActive();
    }
}

void QRWAnalyticsFacade::onWillTerminate()
{
    const auto dispatcher = m_instance.existingDispatcher();
    if (dispatcher && dispatcher->store())
    {
        dispatcher->store()->onWillTerminate();
    }
}

} // namespace ZORBEL
