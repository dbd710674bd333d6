/*
 * Forwards story scripts' analytics calls to the facade under two flags. m_started makes the
 * facade's start and tracker creation happen once per object. m_initialised, together with
 * m_enabled, gates hits and custom dimensions and metrics. Version, anonymise and dispatch calls
 * need only a started facade.
 */
#include "shell/platform/IOSAnalytics.h"

#include "libanalytics/QRWDictionaryBuilder.h"

#include <utility>

namespace ZORBEL
{

namespace
{

// Null C strings from scripts become empty strings.
std::string text(const char* value)
{
    return value ? std::string(value) : std::string();
}

} // namespace

IOSAnalytics::IOSAnalytics(IAnalyticsFacade& facade, std::string defaultTrackingId)
    : m_facade(facade), m_defaultTrackingId(std::move(defaultTrackingId))
{
}

bool IOSAnalytics::initialize(const char* trackingId)
{
    if (m_initialised)
    {
        return true;
    }
    // Only the first initialize reaches the facade, so the trackingId of any later call is
    // ignored.
    if (!m_started)
    {
        m_started = true;
        m_facade.start(DISPATCH_INTERVAL_SECONDS, LOG_LEVEL);
        m_facade.createDefaultTracker(trackingId ? std::string(trackingId) : m_defaultTrackingId, true);
    }
    m_initialised = true;
    return true;
}

void IOSAnalytics::setVersionString(const char* version)
{
    if (m_started)
    {
        m_facade.setParameter(kQRWAppVersion, text(version));
    }
}

void IOSAnalytics::dispatch()
{
    if (m_started)
    {
        m_facade.dispatch();
    }
}

void IOSAnalytics::sendSessionComplete()
{
    if (!analyticsIsReady())
    {
        return;
    }
    m_facade.send(QRWDictionaryBuilder::createEvent("SessionFinish", "endSession", "", 0.0).build());
    // Only m_initialised is cleared and m_started stays set, so setVersionString, dispatch and
    // setAnonymizeMode keep working after the session ends.
    m_initialised = false;
}

void IOSAnalytics::setAnonymizeMode(bool anonymize)
{
    if (m_started)
    {
        m_facade.setParameter(kQRWAnonymizeIp, anonymize ? "1" : "0");
    }
}

void IOSAnalytics::setCustomDimension(int index, const char* value)
{
    // Negative indices are dropped before the cast to unsigned long.
    if (analyticsIsReady() && index >= 0)
    {
        m_facade.setParameter(QRWFields::customDimensionForIndex(static_cast<unsigned long>(index)),
                              text(value));
    }
}

void IOSAnalytics::setCustomMetric(int index, int value)
{
    if (analyticsIsReady() && index >= 0)
    {
        m_facade.setParameter(QRWFields::customMetricForIndex(static_cast<unsigned long>(index)),
                              std::to_string(value));
    }
}

void IOSAnalytics::sendView(const char* name)
{
    if (!name || !analyticsIsReady())
    {
        return;
    }
    // The screen name goes in as a tracker parameter before the bare screen-view hit is built.
    m_facade.setParameter(kQRWScreenName, name);
    m_facade.send(QRWDictionaryBuilder::createScreenView().build());
}

void IOSAnalytics::sendEvent(const char* category, const char* action, const char* label, int value)
{
    if (analyticsIsReady())
    {
        // The integer value is sent as a double; null texts are sent as empty strings.
        m_facade.send(QRWDictionaryBuilder::createEvent(text(category), text(action), text(label),
                                                        static_cast<double>(value))
                          .build());
    }
}

} // namespace ZORBEL
