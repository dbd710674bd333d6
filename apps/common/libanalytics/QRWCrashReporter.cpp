/*
 * Installs a process terminate handler that tries to report an uncaught exception as an exception
 * hit before the process dies. onTerminate lets only its first caller through and asks the facade
 * for its tracker and dispatcher. It then builds the hit with the tracker's parameters and sends
 * it synchronously to the collector within a fixed time budget. When that send fails and time
 * remains, it stores the hit through the data store's worker thread instead. Every path ends in
 * handOver, which chains to the previously installed handler and then aborts.
 */
#include "libanalytics/QRWCrashReporter.h"

#include "libanalytics/QRW.h"
#include "libanalytics/QRWDictionaryBuilder.h"
#include "libanalytics/QRWLogger.h"
#include "libanalytics/QRWUtil.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace ZORBEL
{
namespace
{
// Holds the terminate handler that was current at install; uninstall restores it and handOver
// chains to it.
std::atomic<std::terminate_handler> s_previous{nullptr};
std::atomic<QRW*> s_facade{nullptr};
// Zero until the first onTerminate claims it; any later or concurrent call sees 1 and skips
// reporting.
std::atomic<int> s_handling{0};

using SteadyTime = std::chrono::steady_clock;

[[noreturn]] void handOver(std::terminate_handler previous)
{
    // Skipping onTerminate itself avoids recursing into it, and std::abort still runs if the
    // previous handler returns.
    if (previous && previous != &QRWCrashReporter::onTerminate)
        previous();
    std::abort();
}

long remainingMilliseconds(SteadyTime::time_point deadline)
{
    // Clamped at zero, so a deadline that has passed reads as no time left rather than a negative
    // amount.
    return std::max<long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyTime::now()).count());
}

// Stores the hit on "QRWThread" (inline when the crash is on it), waiting at most until deadline.
void storeHit(const std::shared_ptr<QRWDataStore>& store, const QRWParameters& parameters, double timestamp,
              SteadyTime::time_point deadline)
{
    QRWThread& worker = store->thread();
    // Queueing onto the current thread and then waiting would block until the deadline without the
    // work running, so the hit is stored inline here.
    if (worker.isCurrent())
    {
        store->addHit(parameters, timestamp);
        store->save();
        return;
    }
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    // Shared with the queued work: the wait may give up before it runs.
    auto wait = std::make_shared<Wait>();
    worker.perform(
        [store, parameters, timestamp, wait]
        {
            store->addHit(parameters, timestamp);
            store->save();
            std::lock_guard<std::mutex> lock(wait->mutex);
            wait->finished = true;
            wait->done.notify_all();
        });
    std::unique_lock<std::mutex> lock(wait->mutex);
    // The predicate covers spurious wakeups and work that finished before the wait began. After
    // the deadline this returns without knowing whether the hit was stored.
    wait->done.wait_until(lock, deadline, [&] { return wait->finished; });
}
} // namespace

void QRWCrashReporter::install(QRW* facade)
{
    s_facade.store(facade);
    const std::terminate_handler current = std::get_terminate();
    // A second install must not record onTerminate as its own previous handler.
    if (current == &QRWCrashReporter::onTerminate)
        return;
    s_previous.store(current);
    std::set_terminate(&QRWCrashReporter::onTerminate);
}

void QRWCrashReporter::uninstall()
{
    // The handler is undone only while it is still current, so a handler installed afterwards by
    // other code is left in place.
    if (std::get_terminate() != &QRWCrashReporter::onTerminate)
        return;
    std::set_terminate(s_previous.load());
    s_facade.store(nullptr);
}

bool QRWCrashReporter::isInstalled()
{
    return std::get_terminate() == &QRWCrashReporter::onTerminate;
}

QRW* QRWCrashReporter::facade()
{
    return s_facade.load();
}

void QRWCrashReporter::onTerminate()
{
    const std::terminate_handler previous = s_previous.load();
    int expected = 0;
    // The description is taken before the claim so that the bail-out warning can name the
    // exception too.
    const std::string description = QRWUtil::descriptionFromCurrentException();
    if (!s_handling.compare_exchange_strong(expected, 1))
    {
        QRW_LOG_WARNING("Bailing on multiple uncaught exceptions: %s", description.c_str());
        handOver(previous);
    }
    const SteadyTime::time_point deadline = SteadyTime::now() + TOTAL_BUDGET;
    if (!description.empty())
        QRW_LOG_WARNING("Uncaught exception: %s", description.c_str());

    QRW* facade = s_facade.load();
    std::shared_ptr<QRWTracker> tracker;
    std::shared_ptr<QRWBatchingDispatcher> dispatcher;
    if (facade)
        facade->crashTargets(tracker, dispatcher);
    // Nothing is reported without a tracker, a dispatcher, a set collector, or while opted out.
    if (!tracker || !dispatcher || !dispatcher->collector().isSet() || dispatcher->optOut())
        handOver(previous);

    const QRWParameters hit = QRWDictionaryBuilder::createException(description, 1.0).build();
    // LOCK_TIMEOUT bounds the wait for the tracker, and an empty answer means it could not be had
    // in time.
    std::optional<QRWParameters> parameters = tracker->crashParameters(hit, LOCK_TIMEOUT);
    if (!parameters)
    {
        QRW_LOG_WARNING("the tracker is busy: the crash is reported without its parameters");
        parameters = hit;
    }
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

    QRWStoredHit stored;
    stored.timestamp = now;
    // Parameters that have no value are left out of the stored hit.
    for (const auto& [name, value] : *parameters)
    {
        if (value)
            stored.parameters[name] = *value;
    }
    QRWRequestBuilder builder;
    const std::string body = builder.parametersForHit(stored, now);
    const QRWCollector& collector = dispatcher->collector();
    // A body under kMaxGetSizeBytes (2000) goes as a GET; anything longer goes as an uncompressed
    // POST.
    const QRWRequest request =
        body.size() < QRWBatchingDispatcher::kMaxGetSizeBytes
            ? builder.requestGetUrl(collector.collectUrl, body)
            : builder.requestPostUrl(collector.collectUrl, body, QRWRequestBuilder::COMPRESSION_NONE);
    // Half a second is kept for storing the hit when the send fails.
    const long sendBudget = std::min(SEND_TIMEOUT_MS, remainingMilliseconds(deadline) - 500);
    bool sent = false;
    if (sendBudget > 0)
    {
        QRWConnectionOptions options{collector.caFile, 0};
        options.timeoutMilliseconds = sendBudget;
        const QRWResponse response = QRWURLConnection::sendSynchronously(request, options);
        // Only a 2xx answer without a transport error counts as delivered.
        sent = !response.error && response.status >= 200 && response.status < 300;
    }
    // The hit is stored for a later dispatch only when the send failed and time remains, and
    // storeHit waits no longer than the same deadline.
    if (!sent && remainingMilliseconds(deadline) > 0)
        storeHit(dispatcher->store(), *parameters, now, deadline);
    handOver(previous);
}

} // namespace ZORBEL
