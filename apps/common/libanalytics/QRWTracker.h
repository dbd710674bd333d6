#pragma once

// A tracker: the parameters every hit of it carries (its model), a credit scheme that throttles
// sending (60 hits in a burst, then one per 2 seconds; transactions and items are never throttled),
// and the hand-over of each accepted hit, as the model overlaid with the hit's own parameters, to
// the dispatcher. Any thread may use a tracker.

#include "core/NonCopyable.h"
#include "libanalytics/AnalyticsConfig.h"
#include "libanalytics/QRWBatchingDispatcher.h"
#include "libanalytics/QRWTrackerModel.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ZORBEL
{

class QRWTracker : public NonCopyable
{
public:
    static constexpr f64 MAX_TRACKING_CREDITS = 60.0;
    static constexpr f64 CREDITS_PER_SECOND = 0.5;
    // Seconds since 2001-01-01 UTC, the reference date of lastTrackTime.
    using TimeSource = std::function<f64()>;

    // Null without a dispatcher (with the error "initialization failed: dispatcher is required.").
    // display: the screen the hits report, or null (not owned; it outlives the tracker).
    static std::shared_ptr<QRWTracker> create(std::shared_ptr<QRWBatchingDispatcher> dispatcher,
                                              std::string name, const AnalyticsConfig& config,
                                              const QRWDisplayInfo* display = nullptr);
    QRWTracker(std::shared_ptr<QRWBatchingDispatcher> dispatcher, std::string name,
               const AnalyticsConfig& config, const QRWDisplayInfo* display = nullptr);
    virtual ~QRWTracker() = default;

    const std::string& name() const { return m_name; }

    // Recorded with the usage tracker, then as the unrecorded forms below.
    void set(const std::string& name, const QRWValue& value);
    std::optional<std::string> get(const std::string& name);
    void send(const QRWParameters& parameters);

    void qrw_set(const std::string& name, const QRWValue& value);
    void qrw_set(const QRWParameters& parameters);
    std::optional<std::string> qrw_get(const std::string& name);
    // False when the hit was throttled.
    bool qrw_send(const QRWParameters& parameters);
    // The hit as it would be queued, for the crash reporter: waits at most timeout for the tracker's
    // lock; nothing when it cannot be had.
    std::optional<QRWParameters> crashParameters(const QRWParameters& parameters,
                                                 std::chrono::milliseconds timeout);

    void setAllowIDFACollection(bool allow);
    bool allowIDFACollection();

    f64 trackingCredits();
    f64 lastTrackTime();
    void setTimeSource(TimeSource now);

    static f64 secondsSinceReferenceDate();

private:
    bool shouldRateLimit();
    // Every change of the model but the usage sequence drops the shared copy.
    void modelChanged() { m_sharedModel.reset(); }

    std::string m_name;
    std::shared_ptr<QRWBatchingDispatcher> m_dispatcher;
    std::recursive_timed_mutex m_mutex;
    QRWTrackerModel m_model;
    // The model as the queued hits read it, made once and shared by every hit until the model
    // changes, so a send does not copy the whole model on the caller's thread. Its usage sequence
    // is stale: each hit carries its own as an override.
    std::shared_ptr<const QRWTrackerModel> m_sharedModel;
    bool m_allowIDFACollection = false;
    f64 m_trackingCredits = MAX_TRACKING_CREDITS;
    f64 m_lastTrackTime = 0;
    TimeSource m_now;
};

} // namespace ZORBEL
