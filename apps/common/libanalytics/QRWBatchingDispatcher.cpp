/*
 * Turns tracker models into stored hits and sends them to the collector in batches, on the store's
 * worker thread ("QRWThread"). Callers on other threads pack each hit's parameters into a byte
 * buffer under m_pendingMutex and queue one drain per burst. The drain rebuilds each hit from its
 * model, samples it and persists it. A repeating timer, set only while the interval is positive,
 * the host is reachable and the store has hits, calls run, which picks a batch by the configured
 * strategy, shrinks it to fit the body limit and keeps at most one connection open. didSendHits
 * turns each answer into delete, single-hit fallback, drop or back-off.
 */
#include "libanalytics/QRWBatchingDispatcher.h"

#include "libanalytics/QRWFields.h"
#include "libanalytics/QRWHitUtil.h"
#include "libanalytics/QRWLogger.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ZORBEL
{
namespace
{
f64 wallSeconds()
{
    // Wall-clock time is used for hit timestamps and hit ages. Back-off and batching timing use
    // the injected m_clock through now().
    return std::chrono::duration<f64>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The pending hits' storage kept between drains; more is given back. Credits hold a tracker's
// bursts to 60 hits (transactions and items aside), so only a flood from many trackers reaches it.
constexpr size_t MAX_KEPT_PENDING_BYTES = 1024 * 1024;

void appendWord(std::string& out, size_t word)
{
    char bytes[sizeof(word)];
    // Copies the size_t's raw bytes in host order and width. Only PackedReader reads them back, in
    // the same process.
    std::memcpy(bytes, &word, sizeof(word));
    out.append(bytes, sizeof(word));
}

void appendParameter(std::string& out, const std::string& name, const QRWValue& value)
{
    // Each parameter is laid out as a length word, the name bytes and a flag byte (1 when a value
    // is present), then a length word and the value bytes when the flag is 1. For example, name
    // "cd" with value "x" takes 8+2+1+8+1 = 20 bytes on a 64-bit build.
    appendWord(out, name.size());
    out += name;
    out += value ? '\1' : '\0';
    if (value)
    {
        appendWord(out, value->size());
        out += *value;
    }
}

// Reads what the append functions above wrote; only ever given their output.
class PackedReader
{
public:
    // Holds a reference, so the bytes must outlive the reader. Reads are not bounds-checked.
    explicit PackedReader(const std::string& bytes) : m_bytes(bytes) {}
    bool atEnd() const { return m_at >= m_bytes.size(); }
    size_t word()
    {
        size_t read;
        // memcpy reads a word at any offset, so unaligned positions inside the string are fine.
        std::memcpy(&read, m_bytes.data() + m_at, sizeof(read));
        m_at += sizeof(read);
        return read;
    }
    std::string text()
    {
        const size_t length = word();
        std::string text(m_bytes, m_at, length);
        m_at += length;
        return text;
    }
    QRWValue value()
    {
        // The flag byte is consumed first; a 0 flag means no value follows.
        if (m_bytes[m_at++] == '\0')
            return std::nullopt;
        return text();
    }

private:
    const std::string& m_bytes;
    size_t m_at = 0;
};

std::string joined(const std::vector<std::string>& parts, size_t count)
{
    std::string text;
    // Joins the first count parts with line feeds and adds none at the end; for example,
    // ["a","bb","c"] with a count of 2 gives "a\nbb". count must not exceed parts.size().
    for (size_t i = 0; i < count; ++i)
    {
        if (i > 0)
            text += "\n";
        text += parts[i];
    }
    return text;
}
} // namespace

// Runs fn on "QRWThread" (at once when already there), unless the dispatcher is gone by then. One
// function object carries both the dispatcher's weak reference and fn's captures.
template <typename Fn> void QRWBatchingDispatcher::onThread(Fn&& fn)
{
    if (m_thread.isCurrent())
    {
        // Already on the worker, fn runs at once; the caller is a member call, so the object is
        // alive.
        fn(*this);
        return;
    }
    m_thread.perform(
        [weak = weak_from_this(), fn = std::forward<Fn>(fn)]
        {
            if (auto strong = weak.lock())
                fn(*strong);
        });
}

std::shared_ptr<QRWBatchingDispatcher> QRWBatchingDispatcher::create(std::shared_ptr<QRWDataStore> store,
                                                                     Options options)
{
    // A null store gives a null dispatcher.
    if (!store)
        return nullptr;
    std::shared_ptr<QRWBatchingDispatcher> dispatcher(
        new QRWBatchingDispatcher(std::move(store), std::move(options)));
    // start runs only after the shared_ptr exists, because onThread needs weak_from_this, which is
    // empty during construction.
    dispatcher->start();
    return dispatcher;
}

QRWBatchingDispatcher::QRWBatchingDispatcher(std::shared_ptr<QRWDataStore> store, Options options)
    : m_store(std::move(store)), m_thread(m_store->thread()), m_collector(std::move(options.collector)),
      m_connectionFactory(std::move(options.connectionFactory)),
      m_completionLoop(options.completionLoop ? *options.completionLoop : RunLoop::main()),
      m_clock(options.clock ? std::move(options.clock) : std::make_shared<SteadyClock>()),
      m_reachabilityApi(std::move(options.reachabilityApi)),
      m_initialDispatchDelay(options.initialDispatchDelay), m_dispatchInterval(options.dispatchInterval),
      m_optOut(options.optOut)
{
    // Without an injected factory, each send makes a QRWURLConnection with the collector's CA file
    // and the fixed timeout; the lambda holds its own copy of those options.
    if (!m_connectionFactory)
    {
        QRWConnectionOptions connectionOptions{m_collector.caFile, CONNECTION_TIMEOUT_SECONDS};
        m_connectionFactory =
            [connectionOptions](QRWRequest request, RunLoop& completion, QRWURLConnection::Handler handler)
        {
            return std::make_unique<QRWURLConnection>(std::move(request), completion, std::move(handler),
                                                      connectionOptions);
        };
    }
}

void QRWBatchingDispatcher::start()
{
    onThread(
        [](QRWBatchingDispatcher& self)
        {
            // Without a collector there is no reachability checker, no initial timer and no
            // repeating timer.
            if (!self.m_collector.isSet())
                return;
            self.m_reachability =
                std::make_unique<QRWReachabilityChecker>(&self, self.m_collector.host, self.m_thread.loop());
            if (self.m_reachabilityApi)
                self.m_reachability->setReachabilityApi(*self.m_reachabilityApi);
            if (!self.m_reachability->start())
                QRW_LOG_WARNING("reachability of %s cannot be watched: sending as if reachable",
                                self.m_collector.host.c_str());
            // A negative delay means no one-shot initial dispatch.
            if (self.m_initialDispatchDelay >= 0)
            {
                std::weak_ptr<QRWBatchingDispatcher> weak = self.weak_from_this();
                self.m_initialTimer = self.m_thread.loop().addTimer(
                    std::chrono::duration_cast<Duration>(
                        std::chrono::duration<f64>(self.m_initialDispatchDelay)),
                    [weak]
                    {
                        if (auto strong = weak.lock())
                        {
                            // The id is cleared before timerFired, so the destructor never cancels
                            // a timer that has already fired. timerFired still checks the send
                            // conditions itself.
                            strong->m_initialTimer = 0;
                            strong->timerFired();
                        }
                    });
            }
            self.rescheduleDispatch();
        });
}

QRWBatchingDispatcher::~QRWBatchingDispatcher()
{
    const auto teardown = [this]
    {
        cancelDispatch();
        if (m_initialTimer)
            m_thread.loop().cancelTimer(m_initialTimer);
        m_reachability.reset();
        if (m_connection)
            m_connection->cancel();
        m_connection.reset();
    };
    // The teardown runs on the worker and the destructor waits for it, so timers, the reachability
    // checker and the connection are stopped on the thread that uses them.
    m_thread.performAndWait(teardown);
}

f64 QRWBatchingDispatcher::now() const
{
    // Seconds from the injected clock. They are only compared with values this function produced
    // before (m_backoffUntil, m_batchFailedTime).
    return std::chrono::duration<f64>(m_clock->now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------------------------
// Queueing

void QRWBatchingDispatcher::queueModel(const std::shared_ptr<const QRWTrackerModel>& model,
                                       const QRWParameters& hit, const QRWValue& usage)
{
    // Nothing is packed when the model is null, opt-out is on or no collector is set.
    if (!model || optOut() || !m_collector.isSet())
        return;
    // A "&_u" of the hit's own wins, as it would over the model's.
    const bool addUsage = hit.find(kQRWUsageTracking) == hit.end();
    // On the worker the hit is built and stored directly, with no packing.
    if (m_thread.isCurrent())
    {
        QRWParameters overrides = hit;
        if (addUsage)
            overrides.emplace(kQRWUsageTracking, usage);
        buildAndPersist(*model, overrides);
        return;
    }
    // The hit is built on the worker (the client id comes from the store there); the caller only
    // packs the hit's own parameters. One drain is queued per burst: hits packed while it waits
    // go with it, so none runs later than it would have as a function of its own.
    bool queueDrain = false;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        PendingHits& pending = m_pending;
        // A model is added only when it differs from the last one, so consecutive hits share an
        // index. For example, models A, A, B, A give the list [A, B, A] and the indexes 0, 0, 1,
        // 2.
        if (pending.models.empty() || pending.models.back() != model)
            pending.models.push_back(model);
        appendWord(pending.bytes, pending.models.size() - 1);
        // The parameter count includes the "&_u" parameter appended below.
        appendWord(pending.bytes, hit.size() + (addUsage ? 1 : 0));
        for (const auto& [name, value] : hit)
            appendParameter(pending.bytes, name, value);
        if (addUsage)
            appendParameter(pending.bytes, kQRWUsageTracking, usage);
        // Only the packer that finds no drain queued queues one. drainPending clears the flag
        // under the same mutex when it swaps the buffers, so a hit packed after the swap queues
        // the next drain.
        queueDrain = !m_drainQueued;
        m_drainQueued = true;
    }
    if (queueDrain)
    {
        m_thread.perform(
            [weak = weak_from_this()]
            {
                if (auto strong = weak.lock())
                    strong->drainPending();
            });
    }
}

void QRWBatchingDispatcher::drainPending()
{
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        // Swapping lets callers keep packing into the emptied storage while this drain reads its
        // copy without the lock. m_draining is touched only on the worker.
        std::swap(m_pending.bytes, m_draining.bytes);
        std::swap(m_pending.models, m_draining.models);
        m_drainQueued = false;
    }
    PackedReader reader(m_draining.bytes);
    QRWParameters overrides;
    while (!reader.atEnd())
    {
        const size_t model = reader.word();
        const size_t count = reader.word();
        overrides.clear();
        for (size_t i = 0; i < count; ++i)
        {
            std::string name = reader.text();
            QRWValue value = reader.value();
            overrides.insert_or_assign(std::move(name), std::move(value));
        }
        buildAndPersist(*m_draining.models[model], overrides);
    }
    // The storage goes back to the callers at the next drain, unless a flood made it large.
    m_draining.bytes.clear();
    m_draining.models.clear();
    if (m_draining.bytes.capacity() > MAX_KEPT_PENDING_BYTES)
        m_draining.bytes.shrink_to_fit();
}

void QRWBatchingDispatcher::buildAndPersist(const QRWTrackerModel& model, const QRWParameters& overrides)
{
    // The model is copied with the overrides applied and then built into the final parameters.
    const QRWParameters parameters = model.copyWithOverride(overrides).buildDictionary();
    // Opt-out is checked again because it may have been turned on after the hit was packed.
    if (optOut() || !keepSampled(parameters))
        return;
    persist(parameters);
}

void QRWBatchingDispatcher::queueDispatch(const QRWParameters& parameters)
{
    onThread(
        [parameters](QRWBatchingDispatcher& self)
        {
            // Parameters that are already built skip the model step but get the same opt-out,
            // collector and sampling checks.
            if (self.optOut() || !self.m_collector.isSet())
                return;
            if (!self.keepSampled(parameters))
                return;
            self.persist(parameters);
        });
}

bool QRWBatchingDispatcher::keepSampled(const QRWParameters& parameters) const
{
    auto rate = parameters.find(kQRWSampleRate);
    // A missing, null, empty or unparsable rate (for example "abc" or "50%") keeps the hit.
    if (rate == parameters.end() || !rate->second || rate->second->empty())
        return true;
    const char* text = rate->second->c_str();
    char* end = nullptr;
    const f64 r = std::strtod(text, &end);
    if (end == text || *end != '\0')
        return true;
    auto cid = parameters.find(kQRWClientId);
    const std::string clientId = cid != parameters.end() && cid->second ? *cid->second : std::string();
    // The rate is a percentage: with r = 25, the hash modulo 10000 must fall below 2500, so about
    // a quarter of client ids are kept. r ≥ 100 keeps every hit and r ≤ 0 keeps none. A given
    // client id always gets the same answer.
    return static_cast<f64>(QRWHitUtil::vqHash(clientId) % 10000) < r * 100.0;
}

void QRWBatchingDispatcher::persist(const QRWParameters& parameters)
{
    // The hit is stamped with wall-clock time, which nextPendingHits later compares with
    // m_maxHitAge.
    m_store->addHit(parameters, wallSeconds());
    QRWError error;
    if (m_store->save(&error))
        QRW_LOG_VERBOSE("Saved hit: %s", parameters.count(kQRWHitType) && parameters.at(kQRWHitType)
                                             ? parameters.at(kQRWHitType)->c_str()
                                             : "");
    else
        // The hit waits in the store's memory and is written at the next save.
        QRW_LOG_ERROR("Failed to save hit: %s", QRWUtil::descriptionFromError(error).c_str());
    // Set even when the save failed, because the hit is in the store. A change from false starts
    // the timer.
    setHasHits(true);
}

// ---------------------------------------------------------------------------------------------
// Settings

f64 QRWBatchingDispatcher::dispatchInterval() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dispatchInterval;
}

void QRWBatchingDispatcher::setDispatchInterval(f64 seconds)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Setting the same value does nothing. Setting a new one reschedules on the worker.
        if (m_dispatchInterval == seconds)
            return;
        m_dispatchInterval = seconds;
    }
    onThread([](QRWBatchingDispatcher& self) { self.rescheduleDispatch(); });
}

bool QRWBatchingDispatcher::optOut() const
{
    return m_optOut.load();
}

void QRWBatchingDispatcher::setOptOut(bool optOut)
{
    // exchange makes the off-to-on check atomic, so two threads turning opt-out on at once delete
    // the hits only once. Turning it off does nothing more.
    const bool wasOptOut = m_optOut.exchange(optOut);
    const bool turnedOn = optOut && !wasOptOut;
    if (!turnedOn)
        return;
    onThread(
        [](QRWBatchingDispatcher& self)
        {
            QRWError error;
            if (!self.m_store->deleteAllHits(&error))
                QRW_LOG_ERROR("Failed to delete all hits for opt-out: %s",
                              QRWUtil::descriptionFromError(error).c_str());
            else if (!self.m_store->save(&error))
                QRW_LOG_ERROR("Failed to save after updating opt-out property %s: %s",
                              "and deleting pending hits", QRWUtil::descriptionFromError(error).c_str());
            // The timer stops even when the deletion failed.
            self.setHasHits(false);
        });
}

std::string QRWBatchingDispatcher::clientId()
{
    return m_store->clientId();
}

void QRWBatchingDispatcher::addWillDispatchObserver(std::function<void()> observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // run copies this list under m_mutex and calls the copies without it, so an observer may add
    // another observer.
    m_willDispatch.push_back(std::move(observer));
}

void QRWBatchingDispatcher::setMaxHitsPerDispatch(size_t count)
{
    onThread([count](QRWBatchingDispatcher& self)
             { self.m_maxHitsPerDispatch = std::max<size_t>(count, 1); });
}

void QRWBatchingDispatcher::setMaxBodySize(size_t bytes)
{
    // 0 means no limit; the same holds for m_maxHitSize.
    onThread([bytes](QRWBatchingDispatcher& self) { self.m_maxBodySize = bytes; });
}

void QRWBatchingDispatcher::setMaxHitSize(size_t bytes)
{
    onThread([bytes](QRWBatchingDispatcher& self) { self.m_maxHitSize = bytes; });
}

void QRWBatchingDispatcher::setBatchingStrategy(u32 strategy)
{
    onThread([strategy](QRWBatchingDispatcher& self) { self.m_batchingStrategy = strategy; });
}

void QRWBatchingDispatcher::setCompressionStrategy(QRWRequestBuilder::ECompression compression)
{
    onThread([compression](QRWBatchingDispatcher& self) { self.m_compression = compression; });
}

bool QRWBatchingDispatcher::hasHits()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hasHits;
}

// Called only on the worker, because rescheduleDispatch adds and cancels timers on the worker's
// loop. Only a change of value reschedules.
void QRWBatchingDispatcher::setHasHits(bool hasHits)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_hasHits == hasHits)
            return;
        m_hasHits = hasHits;
    }
    rescheduleDispatch();
}

// ---------------------------------------------------------------------------------------------
// Scheduling ("QRWThread")

void QRWBatchingDispatcher::rescheduleDispatch()
{
    // Cancelling first keeps at most one repeating timer. With an interval of 30, the timer first
    // fires after 30 s and then every 30 s.
    cancelDispatch();
    const f64 interval = dispatchInterval();
    if (interval > 0 && m_hostReachable && hasHits() && m_collector.isSet())
    {
        const Duration period = std::chrono::duration_cast<Duration>(std::chrono::duration<f64>(interval));
        std::weak_ptr<QRWBatchingDispatcher> weak = weak_from_this();
        m_timer = m_thread.loop().addTimer(
            period,
            [weak]
            {
                if (auto strong = weak.lock())
                    strong->timerFired();
            },
            period);
    }
}

void QRWBatchingDispatcher::cancelDispatch()
{
    if (m_timer)
        m_thread.loop().cancelTimer(m_timer);
    m_timer = 0;
}

void QRWBatchingDispatcher::timerFired()
{
    // The conditions are checked again because they may have changed since the timer was set; run
    // checks the collector.
    if (dispatchInterval() > 0 && m_hostReachable && hasHits())
        run(nullptr, false);
}

void QRWBatchingDispatcher::reachabilityStatusChanged(QRWReachabilityChecker&, u32 status)
{
    // Every status other than QRW_REACHABILITY_NOT_REACHABLE counts as reachable, and an unchanged
    // answer does nothing.
    const bool reachable = status != QRW_REACHABILITY_NOT_REACHABLE;
    if (reachable == m_hostReachable)
        return;
    m_hostReachable = reachable;
    rescheduleDispatch();
}

// ---------------------------------------------------------------------------------------------
// Dispatching ("QRWThread")

void QRWBatchingDispatcher::dispatchWithCompletionHandler(Handler handler)
{
    const bool user = handler != nullptr;
    if (user)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A completion handler marks a dispatch made by the user. It sets the interval to -1,
        // which ends periodic sending until setDispatchInterval is called again, and the
        // rescheduleDispatch below cancels the running timer.
        m_dispatchInterval = -1;
    }
    onThread(
        [handler = std::move(handler), user](QRWBatchingDispatcher& self)
        {
            if (user)
                self.rescheduleDispatch();
            self.run(handler, user);
        });
}

void QRWBatchingDispatcher::finish(const Handler& handler, bool userHandler, u32 result)
{
    if (userHandler)
    {
        // The user's handler gets exactly one result, posted to the completion loop.
        m_completionLoop.post([handler, result] { handler(result); });
        return;
    }
    // The default handler: keep sending while sends succeed.
    if (result == QRW_DISPATCH_GOOD)
    {
        std::weak_ptr<QRWBatchingDispatcher> weak = weak_from_this();
        // On success another run is queued as a new worker task rather than a nested call. The
        // chain stops at the first QRW_DISPATCH_NO_DATA or QRW_DISPATCH_ERROR.
        m_thread.perform(
            [weak]
            {
                if (auto strong = weak.lock())
                    strong->run(nullptr, false);
            });
    }
}

void QRWBatchingDispatcher::run(Handler handler, bool userHandler)
{
    // A non-null m_connection means a send is in flight, so only one request is open at a time.
    // Inside a back-off window, the result is QRW_DISPATCH_NO_DATA, not an error.
    if (!m_collector.isSet() || !m_hostReachable || !hasHits() || optOut() || m_connection ||
        now() < m_backoffUntil)
    {
        finish(handler, userHandler, QRW_DISPATCH_NO_DATA);
        return;
    }
    // Batching is tried again once m_batchRetryInterval has passed since the failure that turned
    // it off.
    if (m_serverBatchingDisabled && now() - m_batchFailedTime > m_batchRetryInterval)
        m_serverBatchingDisabled = false;

    bool dropOversized = false;
    std::vector<QRWStoredHit> hits = hitsForDispatch(dropOversized);
    if (hits.empty())
    {
        setHasHits(false);
        finish(handler, userHandler, QRW_DISPATCH_NO_DATA);
        return;
    }
    if (dropOversized)
    {
        // A hit that can never fit a request is no delivery: it is dropped and the rest go on.
        QRW_LOG_WARNING("hit dropped: too large");
        deleteHits(hits);
        // Each pass deletes one hit before running again, so the recursion ends when the store
        // runs out of oversized hits at the front.
        run(handler, userHandler);
        return;
    }

    std::vector<std::string> encoded;
    const f64 wallNow = wallSeconds();
    for (const QRWStoredHit& hit : hits)
        encoded.push_back(m_requestBuilder.parametersForHit(hit, wallNow));

    // The batch halves until its final (compressed) body fits.
    std::optional<QRWRequest> request;
    size_t count = hits.size();
    while (count > 0 && !request)
    {
        const std::string body = joined(encoded, count);
        // A single hit shorter than kMaxGetSizeBytes goes as a GET to the collect URL. Otherwise a
        // single hit is POSTed uncompressed to the collect URL, and several hits go to the batch
        // URL with m_compression.
        if (count == 1 && body.size() < kMaxGetSizeBytes)
            request = m_requestBuilder.requestGetUrl(m_collector.collectUrl, body);
        else
        {
            QRWRequest post = m_requestBuilder.requestPostUrl(
                count == 1 ? m_collector.collectUrl : m_collector.batchUrl, body,
                count == 1 ? QRWRequestBuilder::COMPRESSION_NONE : m_compression);
            if (m_maxBodySize == 0 || post.body.size() <= m_maxBodySize)
                request = std::move(post);
            else
                count = count == 1 ? 0 : count / 2;
        }
    }
    if (!request)
    {
        QRW_LOG_ERROR("Failed to generate request for hit(s).");
        finish(handler, userHandler, QRW_DISPATCH_ERROR);
        return;
    }
    // Only the hits actually in the body are kept here, so a success deletes those and the rest
    // stay stored.
    hits.resize(count);

    std::vector<std::function<void()>> observers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        observers = m_willDispatch;
    }
    for (const auto& observer : observers)
        observer();

    QRW_LOG_VERBOSE("Sending hit(s) %s: %s", request->method.c_str(), request->url.c_str());
    std::weak_ptr<QRWBatchingDispatcher> weak = weak_from_this();
    // The connection completes on the worker's loop. The callback holds copies of the hits and
    // handler and only a weak reference to the dispatcher.
    m_connection = m_connectionFactory(std::move(*request), m_thread.loop(),
                                       [weak, hits, handler, userHandler](QRWResponse response)
                                       {
                                           if (auto strong = weak.lock())
                                               strong->didSendHits(hits, response, handler, userHandler);
                                       });
    // A null connection leaves m_connection empty, so the next run can try again.
    if (!m_connection)
    {
        QRW_LOG_ERROR("Failed to generate request for hit(s).");
        finish(handler, userHandler, QRW_DISPATCH_ERROR);
    }
}

void QRWBatchingDispatcher::didSendHits(const std::vector<QRWStoredHit>& hits, const QRWResponse& response,
                                        Handler handler, bool userHandler)
{
    // Cleared first so later runs are no longer blocked by the in-flight check.
    m_connection.reset();
    const long status = response.status;
    if (response.error || status <= 0)
    {
        // Nothing or only part of an answer arrived: the hits may not have been taken.
        QRW_LOG_INFO("Dispatch error: %s",
                     response.error ? QRWUtil::descriptionFromError(*response.error).c_str() : "no response");
        // The hits stay stored and no back-off starts.
        finish(handler, userHandler, QRW_DISPATCH_ERROR);
        return;
    }
    if (status >= 200 && status < 300)
    {
        // A success clears any back-off.
        m_backoff = 0;
        m_backoffUntil = 0;
        deleteHits(hits);
        QRW_LOG_INFO("%lu hit(s) sent", static_cast<unsigned long>(hits.size()));
        QRW_LOG_INFO("Hit(s) dispatched: HTTP status %ld", status);
        finish(handler, userHandler, QRW_DISPATCH_GOOD);
        return;
    }
    // The first 302, 404 or 502 to a batch turns batching off and keeps the hits. Later runs send
    // single hits until the retry interval passes.
    if (hits.size() > 1 && !m_serverBatchingDisabled && (status == 302 || status == 404 || status == 502))
    {
        m_serverBatchingDisabled = true;
        m_batchFailedTime = now();
        QRW_LOG_INFO("Hit(s) not dispatched, falling back to non-batching mode: HTTP status %ld", status);
        finish(handler, userHandler, QRW_DISPATCH_ERROR);
        return;
    }
    // Statuses from 400 to 499, except 408 and 429, delete the hits.
    if (status >= 400 && status < 500 && status != 408 && status != 429)
    {
        // The collector refuses these hits for good; kept, they would block the queue.
        QRW_LOG_WARNING("hit(s) rejected: HTTP status %ld", status);
        deleteHits(hits);
        finish(handler, userHandler, QRW_DISPATCH_ERROR);
        return;
    }
    // 408, 429, 5xx and answers this client does not expect (1xx, 3xx): try again later.
    backOff(response);
    QRW_LOG_INFO("Hit(s) not dispatched, backing off %.0f s: HTTP status %ld", m_backoffUntil - now(),
                 status);
    finish(handler, userHandler, QRW_DISPATCH_ERROR);
}

void QRWBatchingDispatcher::backOff(const QRWResponse& response)
{
    // The back-off starts at FIRST_BACKOFF and doubles on each retryable failure up to
    // MAX_BACKOFF; a success resets it to 0.
    m_backoff = m_backoff <= 0 ? FIRST_BACKOFF : std::min(m_backoff * 2, MAX_BACKOFF);
    f64 wait = m_backoff;
    const std::string retryAfter = response.header("retry-after");
    // Only plain digit strings of up to nine characters are read, which keeps std::stol in range.
    // Values such as "-5", "1e3" or a date are ignored. Retry-After can lengthen the wait but
    // never past MAX_BACKOFF.
    if (!retryAfter.empty() && retryAfter.size() <= 9 &&
        retryAfter.find_first_not_of("0123456789") == std::string::npos)
        wait = std::max(wait, std::min(static_cast<f64>(std::stol(retryAfter)), MAX_BACKOFF));
    m_backoffUntil = now() + wait;
}

void QRWBatchingDispatcher::deleteHits(const std::vector<QRWStoredHit>& hits)
{
    std::vector<QRWObjectId> ids;
    for (const QRWStoredHit& hit : hits)
        ids.push_back(hit.id);
    QRWError error;
    if (!m_store->deleteHitsWithIds(ids, &error))
        QRW_LOG_ERROR("Unable to delete hit(s): %s", QRWUtil::descriptionFromError(error).c_str());
    else
        QRW_LOG_INFO("hit(s) Successfully deleted");
    // The save is attempted even when the deletion failed.
    if (!m_store->save(&error))
        QRW_LOG_ERROR("Unable to save after deleting hit(s): %s",
                      QRWUtil::descriptionFromError(error).c_str());
    // hasHits follows the store's count, so the timer stops once the store is empty.
    setHasHits(m_store->hitCount() != 0);
}

std::vector<QRWStoredHit> QRWBatchingDispatcher::nextPendingHits()
{
    for (;;)
    {
        QRWError error;
        // An empty result with a non-empty error description means the load failed; with an empty
        // description the store simply has no hits.
        std::vector<QRWStoredHit> hits = m_store->fetchHitsWithLimit(m_maxHitsPerDispatch, &error);
        if (hits.empty())
        {
            if (!error.description.empty())
                QRW_LOG_ERROR("Failed to load pending hits: %s",
                              QRWUtil::descriptionFromError(error).c_str());
            return hits;
        }
        const f64 wallNow = wallSeconds();
        std::vector<QRWStoredHit> expired;
        for (const QRWStoredHit& hit : hits)
        {
            // Hits whose wall-clock age reaches m_maxHitAge are deleted unsent, and the loop
            // fetches again until a fetch holds no expired hits.
            if (wallNow - hit.timestamp >= m_maxHitAge)
                expired.push_back(hit);
        }
        if (expired.empty())
            return hits;
        QRW_LOG_INFO("%lu hit(s) too old: deleted unsent", static_cast<unsigned long>(expired.size()));
        deleteHits(expired);
    }
}

std::vector<QRWStoredHit> QRWBatchingDispatcher::hitsForDispatch(bool& dropOversized)
{
    dropOversized = false;
    std::vector<QRWStoredHit> hits = nextPendingHits();
    if (hits.empty())
    {
        QRW_LOG_INFO("No pending hits.");
        return hits;
    }
    const f64 wallNow = wallSeconds();
    const auto tooLarge = [&](size_t length)
    {
        // A zero-length encoding counts as too large too.
        return length == 0 || (m_maxHitSize > 0 && length > m_maxHitSize) ||
               (m_maxBodySize > 0 && length > m_maxBodySize);
    };
    // An oversized first hit is returned alone with the flag set, and run deletes it.
    if (tooLarge(m_requestBuilder.parametersForHit(hits.front(), wallNow).size()))
    {
        dropOversized = true;
        hits.resize(1);
        return hits;
    }
    if (m_batchingStrategy == QRW_BATCH_SINGLE || m_serverBatchingDisabled)
    {
        hits.resize(1);
        return hits;
    }
    // Running totals of the body: the hits' encodings and the line feeds between them. A hit that
    // can never fit ends the batch before it; it goes alone (and is dropped) when it comes first.
    std::vector<size_t> totals;
    size_t total = 0;
    size_t fitting = 0;
    for (size_t i = 0; i < hits.size(); ++i)
    {
        const size_t length = m_requestBuilder.parametersForHit(hits[i], wallNow).size();
        // The batch ends before the first hit that can never fit, so that hit comes first in a
        // later batch and is dropped then.
        if (tooLarge(length))
            break;
        total += length + (i > 0 ? 1 : 0);
        totals.push_back(total);
        // For example, lengths 100, 200 and 50 with a 320-byte limit give totals of 100, 301 and
        // 352, so fitting is 2 and the strategy below decides.
        if (m_maxBodySize == 0 || total <= m_maxBodySize)
            fitting = i + 1;
    }
    hits.resize(totals.size());
    size_t count = 0;
    if (m_maxBodySize == 0 || total <= m_maxBodySize)
        count = hits.size();
    else
    {
        switch (m_batchingStrategy)
        {
        case QRW_BATCH_MAX_FIT:
            count = fitting;
            break;
        case QRW_BATCH_TIME_GAP:
            count = batchByTimeGap(hits, fitting);
            break;
        case QRW_BATCH_HALF_SIZE:
            if (total < 2 * m_maxBodySize)
            {
                for (size_t i = 1; i < totals.size(); ++i)
                {
                    // count ends as the last i whose totals[i] (the first i+1 hits) is at most
                    // half the total, so it takes the first i hits. When there is no such i, count
                    // stays 0 and becomes 1 below.
                    if (totals[i] <= total / 2)
                        count = i;
                }
            }
            else
                count = fitting;
            break;
        case QRW_BATCH_HALF_COUNT:
            // Half the scanned hits, rounded down; 3 hits give 1.
            count = std::min(hits.size() / 2, fitting);
            break;
        case QRW_BATCH_SESSION_SPLIT:
            count = batchBySessionSplit(hits, fitting);
            break;
        default:
            QRW_LOG_ERROR("unexpected batch strategy: %lu", static_cast<unsigned long>(m_batchingStrategy));
            count = 1;
            break;
        }
        // Every strategy stays within the hits that fit.
        count = std::min(count, fitting);
    }
    // Every batch has at least one hit.
    hits.resize(std::max<size_t>(count, 1));
    return hits;
}

size_t QRWBatchingDispatcher::batchByTimeGap(const std::vector<QRWStoredHit>& hits, size_t maxHits)
{
    // Looks among the first k hits for the largest gap between neighbours, in whole milliseconds,
    // and ends the batch before it. With timestamps 0, 1, 5 and 6 s, the gaps are 1000, 4000 and
    // 1000, so the first 2 hits are sent.
    const size_t k = std::min(hits.size(), maxHits);
    if (k <= 1)
        return k;
    size_t best = k;
    i64 largest = 0;
    for (size_t i = 1; i < k; ++i)
    {
        // A backwards step in time is not a gap. When every step is backwards, all k hits are
        // sent.
        if (hits[i].timestamp < hits[i - 1].timestamp)
            continue;
        const i64 gap = static_cast<i64>((hits[i].timestamp - hits[i - 1].timestamp) * 1000.0);
        // ">=" gives ties to the later gap, and equal timestamps (a gap of 0) still qualify.
        if (gap >= largest)
        {
            best = i;
            largest = gap;
        }
    }
    return best;
}

size_t QRWBatchingDispatcher::batchBySessionSplit(const std::vector<QRWStoredHit>& hits, size_t maxHits)
{
    const size_t m = std::min(hits.size(), maxHits);
    // Scans from the last candidate down to index 1, so the session marker nearest the end
    // decides; the first hit is never inspected. For example, with m = 5 and "start" on hits[3], 3
    // hits are sent. "end" on hits[i] sends i+1 hits, which includes that hit.
    for (size_t i = m; i-- > 1;)
    {
        auto control = hits[i].parameters.find(kQRWSessionControl);
        if (control == hits[i].parameters.end())
            continue;
        if (control->second == "start")
            return i;
        if (control->second == "end")
            return i + 1;
    }
    return m;
}

} // namespace ZORBEL
