/*
 * Connects the reachability checker to the platform watch and turns the watch's flags into a
 * status for the delegate. platform() wraps each libreachability target in a PlatformWatch, whose
 * C callback posts the flags to the checker's run loop. start() creates a target, installs a
 * callback guarded by a weak token, and schedules it; stop() drops the token, unschedules and
 * releases. On the loop, reachabilityFlagsChanged maps flags to a status and tells the delegate
 * only when it changes.
 */
#include "libanalytics/QRWReachabilityChecker.h"

#include "libanalytics/QRWLogger.h"
#include "libreachability/Reachability.h"

namespace ZORBEL
{

namespace
{
// The platform table's target with the checker's callback, which runs on the checker's loop.
struct PlatformWatch
{
    ReachabilityTarget* target = nullptr;
    // Set by setCallback; schedule refuses while it is empty.
    std::function<void(u32)> callback;
    // Set by schedule, and used by onPlatformFlags to post.
    RunLoop* loop = nullptr;
};

// On the watch thread: the flags go to the loop with a copy of the callback, which outlives the
// watch (the checker's callback checks that the checker still runs).
void onPlatformFlags(ReachabilityTarget* /*target*/, ReachabilityFlags flags, void* context)
{
    auto* watch = static_cast<PlatformWatch*>(context);
    // The callback is copied into the posted task, so the task stays valid after release deletes
    // the watch.
    watch->loop->post([callback = watch->callback, flags] { callback(flags); });
}
} // namespace

QRWReachabilityApi QRWReachabilityApi::platform()
{
    QRWReachabilityApi api;
    api.create = [](const char* host) -> void*
    {
        ReachabilityTarget* target = linuxReachabilityApi().createWithName(host);
        // A null target from the table means no watch is allocated and create reports failure.
        if (!target)
            return nullptr;
        auto* watch = new PlatformWatch;
        watch->target = target;
        return watch;
    };
    api.setCallback = [](void* target, std::function<void(u32)> callback)
    {
        static_cast<PlatformWatch*>(target)->callback = std::move(callback);
        return true;
    };
    api.schedule = [](void* target, RunLoop& loop)
    {
        auto* watch = static_cast<PlatformWatch*>(target);
        // setCallback must run before schedule.
        if (!watch->callback)
            return false;
        watch->loop = &loop;
        const ReachabilityApi& table = linuxReachabilityApi();
        // The watch itself is the context handed back to onPlatformFlags.
        return table.setCallback(watch->target, &onPlatformFlags, watch) && table.schedule(watch->target);
    };
    // No callback runs once the table's unschedule returns.
    api.unschedule = [](void* target, RunLoop&)
    { return linuxReachabilityApi().unschedule(static_cast<PlatformWatch*>(target)->target); };
    api.release = [](void* target)
    {
        auto* watch = static_cast<PlatformWatch*>(target);
        linuxReachabilityApi().release(watch->target);
        // The platform target is released before its wrapper is deleted.
        delete watch;
    };
    return api;
}

QRWReachabilityChecker::QRWReachabilityChecker(QRWReachabilityDelegate* delegate, std::string host,
                                               RunLoop& loop)
    : m_api(QRWReachabilityApi::platform()), m_host(std::move(host)), m_loop(loop), m_delegate(delegate)
{
    // The checker is still built, but start() returns false for it.
    if (m_host.empty())
        QRW_LOG_ERROR("Invalid host specified.");
}

QRWReachabilityChecker::~QRWReachabilityChecker()
{
    stop();
}

bool QRWReachabilityChecker::setReachabilityApi(QRWReachabilityApi api)
{
    // A running target must be unscheduled and released by the same table that created it.
    if (m_target)
    {
        QRW_LOG_ERROR("Cannot change reachability API while reachability running; call stop first.");
        return false;
    }
    m_api = std::move(api);
    return true;
}

bool QRWReachabilityChecker::start()
{
    // A second start keeps the running target.
    if (m_target)
        return true;
    if (m_host.empty())
        return false;
    void* target = m_api.create(m_host.c_str());
    if (!target)
        return false;
    // A callback already posted to the loop when the checker stops finds its token gone. The
    // checker is started and stopped on its loop's thread, where the callbacks run.
    m_alive = std::make_shared<bool>(true);
    std::weak_ptr<bool> alive = m_alive;
    if (!m_api.setCallback(target,
                           [this, alive](u32 flags)
                           {
                               // lock() gives null once stop has reset m_alive, so tasks queued
                               // before stop do nothing.
                               if (alive.lock())
                                   reachabilityFlagsChanged(flags);
                           }) ||
        !m_api.schedule(target, m_loop))
    {
        // If setCallback or schedule fails, the target is released and the checker stays stopped.
        m_api.release(target);
        return false;
    }
    m_target = target;
    return true;
}

void QRWReachabilityChecker::stop()
{
    if (!m_target)
        return;
    // With the status back at unknown, the first status after the next start always reaches the
    // delegate.
    m_status = QRW_REACHABILITY_UNKNOWN;
    // The token is dropped before unscheduling, so flags already posted are ignored.
    m_alive.reset();
    m_api.unschedule(m_target, m_loop);
    m_api.release(m_target);
    m_target = nullptr;
}

u32 QRWReachabilityChecker::statusForFlags(u32 flags)
{
    const bool reachable = (flags & REACHABILITY_REACHABLE) != 0;
    const bool required = (flags & REACHABILITY_CONNECTION_REQUIRED) != 0;
    const bool automatic = (flags & (REACHABILITY_ON_TRAFFIC | REACHABILITY_ON_DEMAND)) != 0;
    const bool intervention = (flags & REACHABILITY_INTERVENTION_REQUIRED) != 0;
    // Example: reachable plus connection-required plus on-demand, without intervention, gives WiFi
    // or cellular; reachable plus connection-required alone gives not reachable.
    if (reachable && (!required || (automatic && !intervention)))
        return (flags & REACHABILITY_IS_WWAN) != 0 ? QRW_REACHABILITY_CELLULAR : QRW_REACHABILITY_WIFI;
    return QRW_REACHABILITY_NOT_REACHABLE;
}

void QRWReachabilityChecker::reachabilityFlagsChanged(u32 flags)
{
    QRW_LOG_INFO("Reachability flags update: %#08X", flags);
    const u32 status = statusForFlags(flags);
    // Flag updates that map to the same status never reach the delegate.
    if (status == m_status)
        return;
    m_status = status;
    if (m_delegate)
        m_delegate->reachabilityStatusChanged(*this, status);
}

} // namespace ZORBEL
