#pragma once

// A size-bounded cache of responses in memory, keyed by request URL, that the fetch history uses
// for ETagged bodies. Least recently used entries go first when the data exceeds the capacity,
// except those reserved for a conditional request still outstanding (for reservationInterval).
// Every date is read from the cache's clock (the run loop's, so tests can move it).

#include "core/NonCopyable.h"
#include "libbackend/base/Clock.h"
#include "libbackend/http/QRZURLRequest.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ZORBEL
{

class QRZCachedURLResponse : public NonCopyable
{
public:
    QRZCachedURLResponse(QRZHTTPURLResponse response, std::optional<std::string> data, TimePoint now);

    const QRZHTTPURLResponse& response() const { return m_response; }
    const std::optional<std::string>& data() const { return m_data; }
    std::size_t dataLength() const { return m_data ? m_data->size() : 0; }

    TimePoint useDate() const;
    void setUseDate(TimePoint date);
    std::optional<TimePoint> reservationDate() const;
    void setReservationDate(std::optional<TimePoint> date);
    // Oldest use first: negative, 0 or positive.
    int compareUseDate(const QRZCachedURLResponse& other) const;
    // "QRZCachedURLResponse 0x...: {bytes:N useDate:T}" with " resDate:T" when reserved.
    std::string description() const;

private:
    const QRZHTTPURLResponse m_response;
    const std::optional<std::string> m_data;
    mutable std::mutex m_mutex;
    TimePoint m_useDate;
    std::optional<TimePoint> m_reservationDate;
};

class QRZURLCache : public NonCopyable
{
public:
    static constexpr std::uint64_t DEFAULT_MEMORY_CAPACITY = 1048576;
    static constexpr double DEFAULT_RESERVATION_INTERVAL = 60.0;

    explicit QRZURLCache(std::uint64_t memoryCapacity = DEFAULT_MEMORY_CAPACITY,
                         std::shared_ptr<Clock> clock = nullptr);

    void setClock(std::shared_ptr<Clock> clock);
    TimePoint now() const;

    // An entry whose data is as large as the capacity or larger is not stored (and any earlier
    // entry for the URL is gone either way).
    void storeCachedResponse(std::shared_ptr<QRZCachedURLResponse> response, const QRZURLRequest& request);
    // Marks the entry used now.
    std::shared_ptr<QRZCachedURLResponse> cachedResponseForRequest(const QRZURLRequest& request);
    void removeCachedResponseForRequest(const QRZURLRequest& request);
    void removeAllCachedResponses();

    void setMemoryCapacity(std::uint64_t capacity);
    std::uint64_t memoryCapacity() const;
    void setReservationInterval(double seconds);
    double reservationInterval() const;
    std::uint64_t totalDataSize() const;
    std::map<std::string, std::shared_ptr<QRZCachedURLResponse>> responses() const;
    // "QRZURLCache 0x...: {responses:{url = entry; ...}}"
    std::string description() const;

private:
    void pruneLocked();
    static std::string keyFor(const QRZURLRequest& request);

    mutable std::mutex m_mutex;
    std::shared_ptr<Clock> m_clock;
    std::map<std::string, std::shared_ptr<QRZCachedURLResponse>> m_responses;
    std::uint64_t m_memoryCapacity;
    std::uint64_t m_totalDataSize = 0;
    double m_reservationInterval = DEFAULT_RESERVATION_INTERVAL;
};

} // namespace ZORBEL
