#pragma once

// The dispatcher: takes the hits trackers send, applies opt-out and sampling, stores them, and sends
// them to the collector, by timer, on request and again right after each successful send until the
// store is empty. One hit goes alone (GET when short); more go as a batch cut to the body limit,
// falling back to single hits for an hour when the collector refuses batches. Hits are deleted only
// when the collector took them (2xx) or refused them for good (other 4xx); on 408, 429, 5xx and
// unexpected answers they stay and sending backs off. All work runs on "QRWThread".

#include "core/NonCopyable.h"
#include "core/Types.h"
#include "libanalytics/QRWCollector.h"
#include "libanalytics/QRWDataStore.h"
#include "libanalytics/QRWReachabilityChecker.h"
#include "libanalytics/QRWRequestBuilder.h"
#include "libanalytics/QRWTrackerModel.h"
#include "libanalytics/QRWURLConnection.h"
#include "libbackend/base/Clock.h"
#include "libbackend/base/RunLoop.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ZORBEL
{

enum EQRWDispatchResult : u32
{
    QRW_DISPATCH_NO_DATA = 0,
    QRW_DISPATCH_GOOD = 1,
    QRW_DISPATCH_ERROR = 2,
};

enum EQRWBatchingStrategy : u32
{
    QRW_BATCH_SINGLE = 0,
    QRW_BATCH_MAX_FIT = 1,
    QRW_BATCH_TIME_GAP = 2,
    QRW_BATCH_HALF_SIZE = 3,
    QRW_BATCH_HALF_COUNT = 4,
    QRW_BATCH_SESSION_SPLIT = 5,
};

class QRWBatchingDispatcher : public QRWReachabilityDelegate,
                              public std::enable_shared_from_this<QRWBatchingDispatcher>
{
public:
    using Handler = std::function<void(u32 result)>;

    static constexpr f64 DEFAULT_DISPATCH_INTERVAL = 120.0;
    static constexpr f64 INITIAL_DISPATCH_DELAY = 1.0;
    static constexpr size_t MAX_HITS_PER_DISPATCH = 20;
    static constexpr f64 MAX_HIT_AGE = 2592000.0;
    static constexpr size_t kMaxPostSizeBytes = 8192;
    static constexpr size_t kMaxHitSizeBytes = 8192;
    static constexpr size_t kMaxGetSizeBytes = 2000;
    static constexpr f64 BATCH_RETRY_INTERVAL = 3600.0;
    static constexpr f64 FIRST_BACKOFF = 10.0;
    static constexpr f64 MAX_BACKOFF = 3600.0;
    static constexpr long CONNECTION_TIMEOUT_SECONDS = 60;

    struct Options
    {
        // Unset: nothing is stored or sent, and no connection is ever made.
        QRWCollector collector;
        // Null: real connections (QRWURLConnection).
        QRWConnectionFactory connectionFactory;
        // Where the handlers of dispatchWithCompletionHandler run; null: RunLoop::main().
        RunLoop* completionLoop = nullptr;
        // Back-off and the batch retry are measured on it; null: the steady clock.
        std::shared_ptr<Clock> clock;
        // Null: the platform's watch.
        std::optional<QRWReachabilityApi> reachabilityApi;
        f64 dispatchInterval = DEFAULT_DISPATCH_INTERVAL;
        // Negative: no initial dispatch.
        f64 initialDispatchDelay = INITIAL_DISPATCH_DELAY;
        bool optOut = false;
    };

    static std::shared_ptr<QRWBatchingDispatcher> create(std::shared_ptr<QRWDataStore> store,
                                                         Options options);
    ~QRWBatchingDispatcher() override;

    // Drops the hit while opted out or without collector; else stores it (on "QRWThread").
    // The hit is the model overlaid with the hit's parameters and, unless the hit has its own,
    // usage as "&_u", built there; the model may be shared with other hits and is never changed.
    void queueModel(const std::shared_ptr<const QRWTrackerModel>& model, const QRWParameters& hit,
                    const QRWValue& usage);
    void queueDispatch(const QRWParameters& parameters);
    // Sends what is stored; with a handler, periodic dispatch stops and the handler gets the result
    // on the completion loop.
    void dispatch() { dispatchWithCompletionHandler(nullptr); }
    void dispatchWithCompletionHandler(Handler handler);

    f64 dispatchInterval() const;
    void setDispatchInterval(f64 seconds);
    void setOptOut(bool optOut);
    bool optOut() const;
    std::string clientId();
    const std::shared_ptr<QRWDataStore>& store() const { return m_store; }
    const QRWCollector& collector() const { return m_collector; }

    // Called on "QRWThread" just before each request starts ("QRWWillDispatchNotification").
    void addWillDispatchObserver(std::function<void()> observer);

    // Tuning, for tests and the shell; read on "QRWThread".
    void setMaxHitsPerDispatch(size_t count);
    void setMaxBodySize(size_t bytes);
    void setMaxHitSize(size_t bytes);
    void setBatchingStrategy(u32 strategy);
    void setCompressionStrategy(QRWRequestBuilder::ECompression compression);
    QRWRequestBuilder& requestBuilder() { return m_requestBuilder; }

    // State seen from "QRWThread" (tests read it through performAndWait).
    bool serverBatchingDisabled() const { return m_serverBatchingDisabled; }
    f64 currentBackoff() const { return m_backoff; }
    bool hostReachable() const { return m_hostReachable; }
    bool hasHits();
    bool hasTimer() const { return m_timer != 0; }

    // How many of the first m hits to send together: the batch ends just before the largest time
    // gap (the later one on a tie), or before a session start, or with a session end.
    static size_t batchByTimeGap(const std::vector<QRWStoredHit>& hits, size_t maxHits);
    static size_t batchBySessionSplit(const std::vector<QRWStoredHit>& hits, size_t maxHits);

    void reachabilityStatusChanged(QRWReachabilityChecker& checker, u32 status) override;

private:
    QRWBatchingDispatcher(std::shared_ptr<QRWDataStore> store, Options options);
    void start();
    template <typename Fn> void onThread(Fn&& fn);

    // Hits queued by other threads, packed into one buffer whose storage is handed back and forth
    // between the callers and "QRWThread", so that queueing a hit allocates nothing once warm.
    struct PendingHits
    {
        // Per hit: model index, parameter count, then each parameter's name, a has-value byte and
        // its value, counts and lengths as size_t words.
        std::string bytes;
        std::vector<std::shared_ptr<const QRWTrackerModel>> models;
    };
    void buildAndPersist(const QRWTrackerModel& model, const QRWParameters& overrides);
    void drainPending();

    bool keepSampled(const QRWParameters& parameters) const;
    void persist(const QRWParameters& parameters);
    void run(Handler handler, bool userHandler);
    void finish(const Handler& handler, bool userHandler, u32 result);
    std::vector<QRWStoredHit> nextPendingHits();
    std::vector<QRWStoredHit> hitsForDispatch(bool& dropOversized);
    void didSendHits(const std::vector<QRWStoredHit>& hits, const QRWResponse& response, Handler handler,
                     bool userHandler);
    void deleteHits(const std::vector<QRWStoredHit>& hits);
    void backOff(const QRWResponse& response);
    f64 now() const;
    void setHasHits(bool hasHits);
    void rescheduleDispatch();
    void cancelDispatch();
    void timerFired();

    std::shared_ptr<QRWDataStore> m_store;
    QRWThread& m_thread;
    QRWCollector m_collector;
    QRWConnectionFactory m_connectionFactory;
    RunLoop& m_completionLoop;
    std::shared_ptr<Clock> m_clock;
    QRWRequestBuilder m_requestBuilder;
    std::optional<QRWReachabilityApi> m_reachabilityApi;
    f64 m_initialDispatchDelay;

    mutable std::mutex m_mutex;
    // Under m_mutex (read from callers' threads).
    f64 m_dispatchInterval;
    bool m_hasHits = true;
    std::vector<std::function<void()>> m_willDispatch;
    // Read by every queued hit, so without the lock.
    std::atomic<bool> m_optOut;

    // Apart from m_mutex, which "QRWThread" takes for every hit it stores, so that a caller queueing
    // a hit seldom meets the worker at a lock.
    std::mutex m_pendingMutex;
    // Under m_pendingMutex.
    PendingHits m_pending;
    // A drainPending() is queued on "QRWThread" and has not taken m_pending yet.
    bool m_drainQueued = false;

    // "QRWThread" only.
    PendingHits m_draining;
    size_t m_maxHitsPerDispatch = MAX_HITS_PER_DISPATCH;
    f64 m_maxHitAge = MAX_HIT_AGE;
    size_t m_maxBodySize = kMaxPostSizeBytes;
    size_t m_maxHitSize = kMaxHitSizeBytes;
    u32 m_batchingStrategy = QRW_BATCH_TIME_GAP;
    QRWRequestBuilder::ECompression m_compression = QRWRequestBuilder::COMPRESSION_GZIP;
    bool m_serverBatchingDisabled = false;
    f64 m_batchFailedTime = 0;
    f64 m_batchRetryInterval = BATCH_RETRY_INTERVAL;
    bool m_hostReachable = true;
    f64 m_backoff = 0;
    f64 m_backoffUntil = 0;
    RunLoop::TimerId m_timer = 0;
    RunLoop::TimerId m_initialTimer = 0;
    std::unique_ptr<QRWReachabilityChecker> m_reachability;
    std::unique_ptr<QRWURLConnection> m_connection;
};

} // namespace ZORBEL
