/*
 * Owns two reachability targets, the internet and the host, and registers a static callback with
 * this helper as context. Each report is forwarded to the main thread, where that target's flags
 * are stored and both statuses recomputed before changed is emitted.
 */
#include "shell/ui/kit/ReachabilityHelper.h"

#include "shell/ui/kit/MainQueue.h"

namespace ZORBEL
{

ReachabilityHelper::ReachabilityHelper(std::string host, const ReachabilityApi& api, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_api(api)
{
}

ReachabilityHelper::~ReachabilityHelper()
{
    stopHelper();
}

bool ReachabilityHelper::startHelper()
{
    // Stopping first releases the targets of an earlier start, so a restart replaces them.
    stopHelper();
    m_state.reset();
    m_internetFlags = 0;
    m_hostFlags = 0;
    m_internet = m_api.createWithName(nullptr);
    m_hostTarget = m_api.createWithName(m_host.c_str());
    bool ok = m_internet && m_hostTarget;
    for (ReachabilityTarget* target : {m_internet, m_hostTarget})
    {
        // Once ok is false, the && skips the rest, so no callback or schedule is set on a null or
        // failed target, and stopHelper then releases what was made.
        ok = ok && m_api.setCallback(target, &ReachabilityHelper::onFlags, this) && m_api.schedule(target);
    }
    if (!ok)
    {
        stopHelper();
    }
    return ok;
}

void ReachabilityHelper::stopHelper()
{
    for (ReachabilityTarget** target : {&m_internet, &m_hostTarget})
    {
        if (*target)
        {
            m_api.unschedule(*target);
            m_api.release(*target);
            *target = nullptr;
        }
    }
}

void ReachabilityHelper::onFlags(ReachabilityTarget* target, ReachabilityFlags flags, void* context)
{
    // On the source's thread: the helper's state is the main thread's.
    auto* helper = static_cast<ReachabilityHelper*>(context);
    MainQueue::post(helper, [helper, target, flags] { helper->checkNetworkStatus(target, flags); });
}

void ReachabilityHelper::checkNetworkStatus(ReachabilityTarget* target, ReachabilityFlags flags)
{
    if (target == m_internet)
    {
        m_internetFlags = flags;
    }
    else if (target == m_hostTarget)
    {
        m_hostFlags = flags;
    }
    else
    {
        return; // a report of a target stopped meanwhile
    }
    // Both flag sets are remapped on each report; one not yet reported still holds the 0 set by
    // startHelper.
    m_state.checkNetworkStatus(networkStatusForFlags(m_internetFlags), networkStatusForFlags(m_hostFlags));
    emit changed();
}

} // namespace ZORBEL
