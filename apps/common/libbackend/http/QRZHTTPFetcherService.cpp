/*
 * Creates fetchers that copy the service's settings, and limits how many fetchers run at once for
 * each host. fetcherShouldBeginFetching either admits a fetcher to its host's running list or
 * parks it in that host's delayed list. fetcherDidStop removes a fetcher from both lists, promotes
 * delayed ones into the free slots and starts them on their start threads. Wherever both are held,
 * the service mutex is taken before a fetcher's mutex. A stop count read at promotion stops a
 * queued start from reviving a fetcher that was stopped in between.
 */
#include "libbackend/http/QRZHTTPFetcherService.h"

#include <algorithm>
#include <thread>

namespace ZORBEL
{

// The service must be owned by a shared_ptr, because fetcherWithRequest and startFetcher call
// shared_from_this and weak_from_this.
std::shared_ptr<QRZHTTPFetcherService> QRZHTTPFetcherService::create()
{
    return std::shared_ptr<QRZHTTPFetcherService>(new QRZHTTPFetcherService());
}

// Each service has its own fetch history, and every fetcher it creates shares it.
QRZHTTPFetcherService::QRZHTTPFetcherService() : m_fetchHistory(std::make_shared<QRZHTTPFetchHistory>()) {}

std::shared_ptr<QRZHTTPFetcher> QRZHTTPFetcherService::fetcherWithRequest(const QRZURLRequest& request)
{
    // Settings are copied when the fetcher is created, so later changes to the service leave
    // existing fetchers as they are.
    std::shared_ptr<QRZHTTPFetcher> fetcher = QRZHTTPFetcher::fetcherWithRequest(request);
    std::lock_guard<std::mutex> lock(m_mutex);
    fetcher->setFetchHistory(m_fetchHistory);
    fetcher->setDelegateQueue(m_delegateQueue);
    fetcher->setRunLoopModes(m_runLoopModes);
    fetcher->setCookieStorageMethod(m_cookieStorageMethod);
    fetcher->setCredential(m_credential);
    fetcher->setProxyCredential(m_proxyCredential);
    fetcher->setShouldFetchInBackground(m_shouldFetchInBackground);
    fetcher->setAllowedInsecureSchemes(m_allowedInsecureSchemes);
    fetcher->setAllowLocalhostRequest(m_allowLocalhostRequest);
    fetcher->setCAFile(m_caFile);
    fetcher->setAuthorizer(m_authorizer);
    fetcher->setService(shared_from_this());
    QRZURLRequest mutableRequest = fetcher->mutableRequest();
    // The service's User-Agent fills in only a missing header; one the caller already set is kept.
    if (!m_userAgent.empty() && !mutableRequest.valueForHTTPHeaderField("User-Agent"))
    {
        mutableRequest.setValueForHTTPHeaderField("User-Agent", m_userAgent);
    }
    // A timeout of zero or less leaves the request's own timeout interval alone.
    if (m_timeout > 0)
    {
        mutableRequest.timeoutInterval = m_timeout;
    }
    fetcher->setMutableRequest(mutableRequest);
    return fetcher;
}

std::shared_ptr<QRZHTTPFetcher> QRZHTTPFetcherService::fetcherWithURL(const std::optional<QRZURL>& url)
{
    return fetcherWithRequest(QRZURLRequest(url));
}

std::shared_ptr<QRZHTTPFetcher> QRZHTTPFetcherService::fetcherWithURLString(const std::string& text)
{
    return fetcherWithURL(QRZURL::parse(text));
}

// Returns an empty host when the request has no URL; such fetchers are never tracked per host.
std::string QRZHTTPFetcherService::hostOf(const QRZHTTPFetcher& fetcher)
{
    QRZURLRequest request = fetcher.mutableRequest();
    return request.url ? request.url->host : std::string();
}

bool QRZHTTPFetcherService::fetcherShouldBeginFetching(const std::shared_ptr<QRZHTTPFetcher>& fetcher)
{
    // Without a host there is nothing to schedule, so the fetcher may begin at once and is not
    // recorded.
    std::string host = hostOf(*fetcher);
    if (host.empty())
    {
        return true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    FetcherList& running = m_runningHosts[host];
    // A fetcher that is already running (for example, a retry) begins again without taking a
    // second slot.
    if (std::find(running.begin(), running.end(), fetcher) != running.end())
    {
        return true;
    }
    {
        // Recorded before the cap check, so a delayed fetcher can later be started on this
        // thread's loop and removed by fetcherDidStop.
        std::lock_guard<std::recursive_mutex> fetcherLock(fetcher->m_mutex);
        fetcher->m_serviceHost = host;
        fetcher->m_startLoop = &RunLoop::current();
        fetcher->m_startThread = std::this_thread::get_id();
    }
    // With a cap of 0 there is no limit. Example: cap 2 with two fetchers running for a host, so a
    // third is delayed and this returns false.
    if (m_maxRunningFetchersPerHost > 0 && running.size() >= m_maxRunningFetchersPerHost)
    {
        if (running.empty())
        {
            m_runningHosts.erase(host);
        }
        m_delayedHosts[host].push_back(fetcher);
        return false;
    }
    running.push_back(fetcher);
    return true;
}

void QRZHTTPFetcherService::fetcherDidStop(const std::shared_ptr<QRZHTTPFetcher>& fetcher)
{
    // Reads the host stored at admission rather than the request's host; an empty value means the
    // fetcher was never admitted or has already been removed.
    std::string host = fetcher->serviceHost();
    if (host.empty())
    {
        return;
    }
    // Collects promoted fetchers with their stop counts, so they can be started after the service
    // mutex is released.
    std::vector<std::pair<std::shared_ptr<QRZHTTPFetcher>, std::uint64_t>> toStart;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto runningIt = m_runningHosts.find(host);
        auto delayedIt = m_delayedHosts.find(host);
        if (runningIt != m_runningHosts.end())
        {
            // The stopped fetcher may be in either list, so it is removed from both before any
            // slot is refilled.
            std::erase(runningIt->second, fetcher);
        }
        if (delayedIt != m_delayedHosts.end())
        {
            std::erase(delayedIt->second, fetcher);
        }
        if (delayedIt != m_delayedHosts.end())
        {
            FetcherList& delayed = delayedIt->second;
            FetcherList& running = m_runningHosts[host];
            while (!delayed.empty() &&
                   (m_maxRunningFetchersPerHost == 0 || running.size() < m_maxRunningFetchersPerHost))
            {
                // Chooses the smallest servicePriority value, and among equal values the earliest
                // queued. Example: priorities 5, -1, -1 promote the first -1.
                auto best = delayed.begin();
                for (auto it = delayed.begin(); it != delayed.end(); ++it)
                {
                    if ((*it)->servicePriority() < (*best)->servicePriority())
                    {
                        best = it;
                    }
                }
                running.push_back(*best);
                // The stop count is read as the fetcher is promoted; a stop after this raises the
                // count and makes beginFetchUnlessStopped do nothing.
                std::uint64_t stops = 0;
                {
                    std::lock_guard<std::recursive_mutex> nextLock((*best)->m_mutex);
                    stops = (*best)->m_stopCount;
                }
                toStart.emplace_back(*best, stops);
                delayed.erase(best);
            }
            if (delayed.empty())
            {
                m_delayedHosts.erase(host);
            }
        }
        // The running entry may have been created empty by the lookup above, so empty entries are
        // removed to keep the maps limited to active hosts.
        auto running = m_runningHosts.find(host);
        if (running != m_runningHosts.end() && running->second.empty())
        {
            m_runningHosts.erase(running);
        }
        // Clears the admission record so that a second call for the same fetcher returns early.
        std::lock_guard<std::recursive_mutex> fetcherLock(fetcher->m_mutex);
        fetcher->m_serviceHost.clear();
        fetcher->m_startLoop = nullptr;
        fetcher->m_startThread = std::thread::id();
    }
    // Started after the lock is released: one that fails to begin at once comes back here.
    for (const auto& [next, stops] : toStart)
    {
        startFetcher(next, stops);
    }
}

void QRZHTTPFetcherService::startFetcher(const std::shared_ptr<QRZHTTPFetcher>& fetcher, std::uint64_t stops)
{
    // Captures the service weakly so a queued start does not keep the service alive.
    std::weak_ptr<QRZHTTPFetcherService> weakSelf = weak_from_this();
    fetcher->performOnStartThread(
        [weakSelf, fetcher, stops]
        {
            // A fetcher stopped while its start was on the way stays stopped: the stop count
            // catches a stop that lands between this check and the start.
            std::shared_ptr<QRZHTTPFetcherService> self = weakSelf.lock();
            // Skips the start when the service is gone or the fetcher has left the running list in
            // the meantime (for example, through stopAllFetchers).
            if (self && self->isRunningFetcher(fetcher))
            {
                fetcher->beginFetchUnlessStopped(stops);
            }
        });
}

bool QRZHTTPFetcherService::isRunningFetcher(const std::shared_ptr<QRZHTTPFetcher>& fetcher) const
{
    std::string host = hostOf(*fetcher);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_runningHosts.find(host);
    return it != m_runningHosts.end() &&
           std::find(it->second.begin(), it->second.end(), fetcher) != it->second.end();
}

// Like a start, the stop runs on the thread where the service admitted the fetcher.
void QRZHTTPFetcherService::stopFetcher(const std::shared_ptr<QRZHTTPFetcher>& fetcher)
{
    fetcher->performOnStartThread([fetcher] { fetcher->stopFetching(); });
}

bool QRZHTTPFetcherService::isDelayingFetcher(const std::shared_ptr<QRZHTTPFetcher>& fetcher) const
{
    std::string host = hostOf(*fetcher);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_delayedHosts.find(host);
    return it != m_delayedHosts.end() &&
           std::find(it->second.begin(), it->second.end(), fetcher) != it->second.end();
}

std::size_t QRZHTTPFetcherService::numberOfRunningFetchers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t count = 0;
    for (const auto& [host, list] : m_runningHosts)
    {
        count += list.size();
    }
    return count;
}

std::size_t QRZHTTPFetcherService::numberOfDelayedFetchers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::size_t count = 0;
    for (const auto& [host, list] : m_delayedHosts)
    {
        count += list.size();
    }
    return count;
}

// Adds two separately locked counts, so the total can mix the state from just before and just
// after a change.
std::size_t QRZHTTPFetcherService::numberOfFetchers() const
{
    return numberOfRunningFetchers() + numberOfDelayedFetchers();
}

std::optional<QRZHTTPFetcherService::FetcherList>
QRZHTTPFetcherService::issuedFetchersWithRequestURL(const QRZURL& url) const
{
    if (url.host.empty())
    {
        return std::nullopt;
    }
    // Candidates are copied under the lock, and their URLs are compared after it is released, so
    // the service mutex is not held while each fetcher's request is read.
    FetcherList candidates;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto* hosts : {&m_runningHosts, &m_delayedHosts})
        {
            auto it = hosts->find(url.host);
            if (it != hosts->end())
            {
                candidates.insert(candidates.end(), it->second.begin(), it->second.end());
            }
        }
    }
    FetcherList matches;
    std::string wanted = url.string();
    for (const std::shared_ptr<QRZHTTPFetcher>& fetcher : candidates)
    {
        QRZURLRequest request = fetcher->mutableRequest();
        if (request.url && request.url->string() == wanted)
        {
            matches.push_back(fetcher);
        }
    }
    // Returns no value, rather than an empty list, when nothing matches.
    return matches.empty() ? std::nullopt : std::optional<FetcherList>(matches);
}

void QRZHTTPFetcherService::stopAllFetchers()
{
    // Delayed fetchers are taken first. By the time running fetchers are stopped, the delayed map
    // is empty, so fetcherDidStop has nothing to promote.
    for (auto* hosts : {&m_delayedHosts, &m_runningHosts})
    {
        std::map<std::string, FetcherList> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The map is emptied under the lock, and the stops then run without it, so code they
            // reach can take the service mutex again.
            taken.swap(*hosts);
        }
        for (auto& [host, list] : taken)
        {
            for (const std::shared_ptr<QRZHTTPFetcher>& fetcher : list)
            {
                fetcher->stopFetching();
            }
        }
    }
}

bool QRZHTTPFetcherService::waitForCompletionOfAllFetchersWithTimeout(double seconds)
{
    auto timeout = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
    bool hasQueue = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hasQueue = m_delegateQueue != nullptr;
    }
    auto done = [this] { return numberOfFetchers() == 0; };
    // With no delegate queue, or on the main thread, the current loop runs so the fetchers'
    // callbacks can reach the end of their fetches.
    if (!hasQueue || &RunLoop::current() == &RunLoop::main())
    {
        return RunLoop::current().runUntil(done, timeout);
    }
    // Otherwise callbacks arrive on the queue, so this thread polls every millisecond against the
    // steady clock.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A limit of 0 removes the per-host cap.
void QRZHTTPFetcherService::setMaxRunningFetchersPerHost(std::uint64_t limit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxRunningFetchersPerHost = limit;
}

std::uint64_t QRZHTTPFetcherService::maxRunningFetchersPerHost() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxRunningFetchersPerHost;
}

void QRZHTTPFetcherService::setDelegateQueue(OperationQueue* queue)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delegateQueue = queue;
}

void QRZHTTPFetcherService::setRunLoopModes(std::vector<std::string> modes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_runLoopModes = std::move(modes);
}

void QRZHTTPFetcherService::setUserAgent(std::string userAgent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userAgent = std::move(userAgent);
}

std::string QRZHTTPFetcherService::userAgent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_userAgent;
}

void QRZHTTPFetcherService::setTimeout(double seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timeout = seconds;
}

void QRZHTTPFetcherService::setCredential(std::optional<QRZURLCredential> credential)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_credential = std::move(credential);
}

void QRZHTTPFetcherService::setProxyCredential(std::optional<QRZURLCredential> credential)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_proxyCredential = std::move(credential);
}

void QRZHTTPFetcherService::setCookieStorageMethod(std::int64_t method)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_cookieStorageMethod = method;
}

std::int64_t QRZHTTPFetcherService::cookieStorageMethod() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cookieStorageMethod;
}

void QRZHTTPFetcherService::setAllowedInsecureSchemes(std::vector<std::string> schemes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_allowedInsecureSchemes = std::move(schemes);
}

void QRZHTTPFetcherService::setAllowLocalhostRequest(bool allow)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_allowLocalhostRequest = allow;
}

void QRZHTTPFetcherService::setShouldFetchInBackground(bool background)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shouldFetchInBackground = background;
}

void QRZHTTPFetcherService::setCAFile(std::string path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_caFile = std::move(path);
}

std::string QRZHTTPFetcherService::caFile() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_caFile;
}

void QRZHTTPFetcherService::setAuthorizer(std::shared_ptr<QRZFetcherAuthorizationProtocol> authorizer)
{
    std::shared_ptr<QRZFetcherAuthorizationProtocol> previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The swap happens under the lock, and the authorizers are called after it is released.
        previous = std::exchange(m_authorizer, authorizer);
    }
    // The previous authorizer is detached only when it is being replaced by a different one;
    // setting the same authorizer again leaves it attached.
    if (previous && previous != authorizer && previous->acceptsFetcherService())
    {
        previous->setFetcherService(nullptr);
    }
    if (authorizer && authorizer->acceptsFetcherService())
    {
        // Passes a raw pointer, so the authorizer does not share ownership of the service.
        authorizer->setFetcherService(this);
    }
}

std::shared_ptr<QRZFetcherAuthorizationProtocol> QRZHTTPFetcherService::authorizer() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_authorizer;
}

} // namespace ZORBEL
