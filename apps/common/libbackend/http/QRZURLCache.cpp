/*
 * Keeps cached responses in a map keyed by request URL text, and evicts the least recently used
 * ones when their data exceeds the capacity. Each QRZCachedURLResponse holds a response and body
 * that never change, and its own mutex guards only its use and reservation dates. QRZURLCache
 * holds its mutex across every public method and calls entry methods only while holding it, so the
 * cache lock is taken before any entry lock. storeCachedResponse and setMemoryCapacity call
 * pruneLocked, which skips entries reserved within reservationInterval.
 */
#include "libbackend/http/QRZURLCache.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ZORBEL
{

namespace
{
std::string formatDate(TimePoint date)
{
    char buffer[64];
    // Prints the seconds since the TimePoint's epoch with three decimals, that is to the
    // millisecond.
    std::snprintf(buffer, sizeof(buffer), "%.3f",
                  std::chrono::duration<double>(date.time_since_epoch()).count());
    return buffer;
}

std::string formatPointer(const void* pointer)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%p", pointer);
    return buffer;
}
} // namespace

// A new entry counts as used at now and starts with no reservation.
QRZCachedURLResponse::QRZCachedURLResponse(QRZHTTPURLResponse response, std::optional<std::string> data,
                                           TimePoint now)
    : m_response(std::move(response)), m_data(std::move(data)), m_useDate(now)
{
}

TimePoint QRZCachedURLResponse::useDate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_useDate;
}

void QRZCachedURLResponse::setUseDate(TimePoint date)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_useDate = date;
}

std::optional<TimePoint> QRZCachedURLResponse::reservationDate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reservationDate;
}

void QRZCachedURLResponse::setReservationDate(std::optional<TimePoint> date)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reservationDate = date;
}

int QRZCachedURLResponse::compareUseDate(const QRZCachedURLResponse& other) const
{
    // Each date is read under its own entry's lock in turn, never both at once, so comparing two
    // entries cannot deadlock.
    TimePoint mine = useDate();
    TimePoint theirs = other.useDate();
    return mine < theirs ? -1 : (mine > theirs ? 1 : 0);
}

std::string QRZCachedURLResponse::description() const
{
    // The date getters lock m_mutex, which is not recursive, so description reads through them and
    // holds no lock itself.
    std::optional<TimePoint> reserved = reservationDate();
    return "QRZCachedURLResponse " + formatPointer(this) + ": {bytes:" + std::to_string(dataLength()) +
           " useDate:" + formatDate(useDate()) + (reserved ? " resDate:" + formatDate(*reserved) : "") + "}";
}

// A null clock falls back to a SteadyClock, so m_clock is never null.
QRZURLCache::QRZURLCache(std::uint64_t memoryCapacity, std::shared_ptr<Clock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<SteadyClock>()), m_memoryCapacity(memoryCapacity)
{
}

void QRZURLCache::setClock(std::shared_ptr<Clock> clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = clock ? std::move(clock) : std::make_shared<SteadyClock>();
}

TimePoint QRZURLCache::now() const
{
    // The lock is needed because setClock may swap m_clock from another thread.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clock->now();
}

std::string QRZURLCache::keyFor(const QRZURLRequest& request)
{
    // Every request without a URL maps to the empty key, so all such requests share one entry.
    return request.url ? request.url->string() : std::string();
}

void QRZURLCache::storeCachedResponse(std::shared_ptr<QRZCachedURLResponse> response,
                                      const QRZURLRequest& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string key = keyFor(request);
    auto it = m_responses.find(key);
    // The old entry is removed first, so a store that is then refused still clears the URL.
    if (it != m_responses.end())
    {
        m_totalDataSize -= it->second->dataLength();
        m_responses.erase(it);
    }
    // Example: with the default capacity of 1048576 bytes, a body of exactly 1048576 bytes is not
    // stored. An entry without data counts as 0 bytes.
    if (!response || response->dataLength() >= m_memoryCapacity)
    {
        return;
    }
    m_totalDataSize += response->dataLength();
    m_responses[key] = std::move(response);
    // Pruning runs after the insert, so the new entry itself can be evicted if its use date is the
    // oldest.
    pruneLocked();
}

std::shared_ptr<QRZCachedURLResponse> QRZURLCache::cachedResponseForRequest(const QRZURLRequest& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_responses.find(keyFor(request));
    if (it == m_responses.end())
    {
        return nullptr;
    }
    // A lookup counts as a use, which moves the entry to the back of the eviction order.
    it->second->setUseDate(m_clock->now());
    return it->second;
}

void QRZURLCache::removeCachedResponseForRequest(const QRZURLRequest& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_responses.find(keyFor(request));
    if (it != m_responses.end())
    {
        m_totalDataSize -= it->second->dataLength();
        m_responses.erase(it);
    }
}

void QRZURLCache::removeAllCachedResponses()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responses.clear();
    m_totalDataSize = 0;
}

void QRZURLCache::setMemoryCapacity(std::uint64_t capacity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_memoryCapacity = capacity;
    // Only a capacity below the current total needs pruning.
    if (m_totalDataSize > m_memoryCapacity)
    {
        pruneLocked();
    }
}

std::uint64_t QRZURLCache::memoryCapacity() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_memoryCapacity;
}

void QRZURLCache::setReservationInterval(double seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reservationInterval = seconds;
}

double QRZURLCache::reservationInterval() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reservationInterval;
}

std::uint64_t QRZURLCache::totalDataSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_totalDataSize;
}

std::map<std::string, std::shared_ptr<QRZCachedURLResponse>> QRZURLCache::responses() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy of the map; the entries themselves are shared, not copied.
    return m_responses;
}

std::string QRZURLCache::description() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string entries;
    for (const auto& [url, entry] : m_responses)
    {
        entries += (entries.empty() ? "" : " ") + url + " = " + entry->description() + ";";
    }
    return "QRZURLCache " + formatPointer(this) + ": {responses:{" + entries + "}}";
}

// The caller must hold m_mutex. Entries are removed oldest use first until the total fits,
// skipping any whose reservation is younger than reservationInterval, so the total can stay above
// capacity when enough entries are reserved.
void QRZURLCache::pruneLocked()
{
    if (m_totalDataSize <= m_memoryCapacity)
    {
        return;
    }
    std::vector<std::pair<std::string, std::shared_ptr<QRZCachedURLResponse>>> byUse(m_responses.begin(),
                                                                                     m_responses.end());
    // stable_sort keeps the map's key order among entries with equal use dates.
    std::stable_sort(byUse.begin(), byUse.end(),
                     [](const auto& a, const auto& b) { return a.second->compareUseDate(*b.second) < 0; });
    TimePoint now = m_clock->now();
    auto interval =
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(m_reservationInterval));
    for (const auto& [key, entry] : byUse)
    {
        std::optional<TimePoint> reserved = entry->reservationDate();
        // Example: with the default 60 s interval, an entry reserved at t=100 is kept at now=130
        // and can be removed from now=160 on.
        if (!reserved || now - *reserved >= interval)
        {
            m_totalDataSize -= entry->dataLength();
            m_responses.erase(key);
            if (m_totalDataSize <= m_memoryCapacity)
            {
                return;
            }
        }
    }
}

} // namespace ZORBEL
