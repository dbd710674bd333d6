#pragma once

// The analytics facade over the analytics library's process instance, which the shell configures
// (collector, store directory, application name, version and id, opt-out) before any script asks
// for analytics. Without a collector URL nothing is stored or sent.

#include "libanalytics/AnalyticsConfig.h"
#include "shell/platform/AnalyticsFacade.h"

namespace ZORBEL
{

class QRW;
class QRWDisplayInfo;

class QRWAnalyticsFacade : public IAnalyticsFacade
{
public:
    // instance: the library's shared instance in the shell, a test's own otherwise. display: the
    // screen the trackers' hits report, or null; it outlives the instance's trackers.
    QRWAnalyticsFacade(QRW& instance, const AnalyticsConfig& config, const QRWDisplayInfo* display = nullptr);

    void start(double dispatchIntervalSeconds, unsigned logLevel) override;
    void createDefaultTracker(const std::string& trackingId, bool allowAdvertisingId) override;
    void setParameter(const std::string& name, const std::string& value) override;
    void send(const QRWParameters& hit) override;
    void dispatch() override;

    // The hit store saves what waits in memory: the window was minimised, or the shell quits.
    // Without a dispatcher (no story set analytics up) they do nothing.
    void onWillResignActive();
    void onWillTerminate();

private:
    QRW& m_instance;
};

} // namespace ZORBEL
