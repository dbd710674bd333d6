#pragma once

// The analytics calls of story scripts: set up on the first initialize, then gated on being ready
// (initialised and enabled). A completed session makes it not ready until the next initialize,
// which reuses the tracker made the first time. The shell itself sends nothing. Main thread only.

#include "shell/platform/AnalyticsFacade.h"

#include <string>

namespace ZORBEL
{

class IOSAnalytics
{
public:
    // The library logger's level: none.
    static constexpr unsigned LOG_LEVEL = 0;
    static constexpr double DISPATCH_INTERVAL_SECONDS = 10.0;

    // defaultTrackingId: the shell's own tracking id (from its configuration), used when a script
    // gives none. The facade outlives this object.
    IOSAnalytics(IAnalyticsFacade& facade, std::string defaultTrackingId);

    // trackingId null: the default id. Always true.
    bool initialize(const char* trackingId);
    bool analyticsIsReady() const { return m_initialised && m_enabled; }
    const std::string& getDefaultUID() const { return m_defaultTrackingId; }
    void setVersionString(const char* version);
    void dispatch();
    // One session-end event while ready, then not ready.
    void sendSessionComplete();
    void setEnabled(bool enabled) { m_enabled = enabled; }
    void setAnonymizeMode(bool anonymize);
    void setCustomDimension(int index, const char* value);
    void setCustomMetric(int index, int value);
    // A null name sends nothing.
    void sendView(const char* name);
    void sendEvent(const char* category, const char* action, const char* label, int value);

private:
    IAnalyticsFacade& m_facade;
    std::string m_defaultTrackingId;
    bool m_initialised = false;
    bool m_started = false;
    bool m_enabled = true;
};

} // namespace ZORBEL
