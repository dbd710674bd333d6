/*
 * Keeps a tracker's field model behind a recursive timed mutex and turns sends into queued hits.
 * The public set, get and send record a usage action, then call the qrw_ versions, which lock and
 * work on m_model. qrw_send throttles through a credit bucket driven by the swappable m_now,
 * writes the usage sequence onto the model, and gives the dispatcher a shared const snapshot of
 * the model.
 */
#include "libanalytics/QRWTracker.h"

#include "libanalytics/QRWFields.h"
#include "libanalytics/QRWLogger.h"
#include "libanalytics/QRWUsageTracker.h"

namespace ZORBEL
{
namespace
{
// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr f64 REFERENCE_DATE = 978307200.0;
} // namespace

f64 QRWTracker::secondsSinceReferenceDate()
{
    return std::chrono::duration<f64>(std::chrono::system_clock::now().time_since_epoch()).count() -
           REFERENCE_DATE;
}

std::shared_ptr<QRWTracker> QRWTracker::create(std::shared_ptr<QRWBatchingDispatcher> dispatcher,
                                               std::string name, const AnalyticsConfig& config,
                                               const QRWDisplayInfo* display)
{
    // The constructor dereferences the dispatcher for its store, so a null one is refused here
    // with nullptr.
    if (!dispatcher)
    {
        QRW_LOG_ERROR("initialization failed: dispatcher is required.");
        return nullptr;
    }
    return std::make_shared<QRWTracker>(std::move(dispatcher), std::move(name), config, display);
}

QRWTracker::QRWTracker(std::shared_ptr<QRWBatchingDispatcher> dispatcher, std::string name,
                       const AnalyticsConfig& config, const QRWDisplayInfo* display)
    : m_name(std::move(name)), m_dispatcher(std::move(dispatcher)),
      m_model(m_dispatcher->store(), config, display), m_now(&QRWTracker::secondsSinceReferenceDate)
{
}

void QRWTracker::set(const std::string& name, const QRWValue& value)
{
    QRWUsageTracker::trackAction("set:value:");
    qrw_set(name, value);
}

std::optional<std::string> QRWTracker::get(const std::string& name)
{
    QRWUsageTracker::trackAction("get:");
    return qrw_get(name);
}

void QRWTracker::send(const QRWParameters& parameters)
{
    // Looked up once: every hit records it.
    static const char SEND_CODE = QRWUsageTracker::codeForOperation("send:");
    QRWUsageTracker::trackCode(SEND_CODE);
    qrw_send(parameters);
}

void QRWTracker::qrw_set(const std::string& name, const QRWValue& value)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    m_model.set(name, value);
    modelChanged();
}

void QRWTracker::qrw_set(const QRWParameters& parameters)
{
    // Each pair locks separately, so another thread's calls can fall between two names.
    for (const auto& [name, value] : parameters)
        qrw_set(name, value);
}

std::optional<std::string> QRWTracker::qrw_get(const std::string& name)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    return m_model.get(name);
}

bool QRWTracker::shouldRateLimit()
{
    const f64 now = m_now();
    // Refill is credits + elapsed seconds × CREDITS_PER_SECOND, capped at MAX_TRACKING_CREDITS. It
    // is skipped on the first call (m_lastTrackTime 0) and when the clock has not moved forward.
    if (m_lastTrackTime != 0 && m_trackingCredits < MAX_TRACKING_CREDITS && now > m_lastTrackTime)
        m_trackingCredits =
            std::min(MAX_TRACKING_CREDITS, m_trackingCredits + (now - m_lastTrackTime) * CREDITS_PER_SECOND);
    // Updated even when the call is throttled, so that call still ends the refill interval.
    m_lastTrackTime = now;
    if (m_trackingCredits < 1)
        return true;
    // Each admitted hit costs one credit.
    m_trackingCredits -= 1;
    return false;
}

bool QRWTracker::qrw_send(const QRWParameters& parameters)
{
    auto type = parameters.find(kQRWHitType);
    // The type counts only when present, non-null and non-empty.
    const bool hasType = type != parameters.end() && type->second && !type->second->empty();
    if (!hasType)
        QRW_LOG_WARNING("Bad or missing hit type.");
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    const std::string hitType = hasType ? *type->second : std::string();
    // Transaction and item hits bypass the limiter and spend no credit.
    if (hitType != kQRWHitTypeTransaction && hitType != kQRWHitTypeItem && shouldRateLimit())
    {
        QRW_LOG_INFO("Excessive tracking detected and throttled.");
        return false;
    }
    // Without a type in the parameters, the model's hit type decides; a missing or empty type
    // counts as a screen view too.
    QRWValue effective = hasType ? QRWValue(hitType) : m_model.get(kQRWHitType);
    if (!effective || effective->empty() || *effective == kQRWHitTypeAppView ||
        *effective == kQRWHitTypeScreenView)
        QRWTrackerModel::willSendScreenView();
    std::string usage = QRWUsageTracker::getUsageSequence();
    // Nothing recorded since the last hit: no "&_u" at all rather than a bare name.
    QRWValue usageValue = usage.empty() ? QRWValue() : QRWValue(std::move(usage));
    // Kept on the model too (get: and the crash hit read it), without dropping the shared copy:
    // the hit carries its own, which replaces the stale one there.
    m_model.set(kQRWUsageTracking, usageValue);
    // A snapshot is made only when none is held; a held snapshot is passed as is.
    if (!m_sharedModel)
        m_sharedModel = std::make_shared<const QRWTrackerModel>(m_model);
    m_dispatcher->queueModel(m_sharedModel, parameters, usageValue);
    return true;
}

std::optional<QRWParameters> QRWTracker::crashParameters(const QRWParameters& parameters,
                                                         std::chrono::milliseconds timeout)
{
    // A timed try keeps the crash path from blocking forever on a lock held elsewhere. Because the
    // mutex is recursive, a thread that already holds it succeeds.
    std::unique_lock<std::recursive_timed_mutex> lock(m_mutex, std::defer_lock);
    if (!lock.try_lock_for(timeout))
        return std::nullopt;
    // Works on a copy with the overrides applied, so m_model is unchanged.
    return m_model.copyWithOverride(parameters).buildDictionary();
}

void QRWTracker::setAllowIDFACollection(bool allow)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    // The flag is kept on both the tracker and the model.
    m_allowIDFACollection = allow;
    m_model.setAllowIDFACollection(allow);
    modelChanged();
}

bool QRWTracker::allowIDFACollection()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    return m_allowIDFACollection;
}

f64 QRWTracker::trackingCredits()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    return m_trackingCredits;
}

f64 QRWTracker::lastTrackTime()
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    return m_lastTrackTime;
}

void QRWTracker::setTimeSource(TimeSource now)
{
    std::lock_guard<std::recursive_timed_mutex> lock(m_mutex);
    m_now = std::move(now);
}

} // namespace ZORBEL
