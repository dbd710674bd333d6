/*
 * Runs one HTTP request at a time for its caller, from start to a single result callback.
 * beginFetch checks the request, lets the service delay it and an authorizer sign it, applies
 * fetch history and cookies, and starts a QRZTransfer; the transfer's events reach onTransferEvent
 * one at a time through an EventChannel on the callback loop or the delegate queue. onResponse,
 * onData and onEnd collect the body in memory or in a temporary file next to the destination and
 * follow redirects; onFinishedLoading or onFailed then either arm a retry timer or invoke the
 * finished and completion callbacks and stop. A recursive mutex guards the state, and most methods
 * copy callbacks, the service or the authorizer out under it before calling them. m_generation
 * ties events to their transfer, m_stopCount ties delayed starts to their fetch, and m_self keeps
 * the fetcher alive while work is pending.
 */
#include "libbackend/http/QRZHTTPFetcher.h"

#include "core/LargeBlock.h"
#include "core/Log.h"
#include "libbackend/base/AppInfo.h"
#include "libbackend/base/NotificationCenter.h"
#include "libbackend/http/QRZHTTPFetcherService.h"
#include "libbackend/http/QRZHTTPTransport.h"
#include "libbackend/http/QRZResponseHeaderParser.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>

namespace ZORBEL
{

namespace
{
constexpr int HTTP_OK = 200;
constexpr int HTTP_NOT_MODIFIED = 304;
// 401 drives both the credential failure check in onEnd and the one-time authorizer refresh in
// shouldRetryNowForStatus.
constexpr int HTTP_UNAUTHORIZED = 401;
// 408, 503 and 504 are the statuses shouldRetryNowForStatus retries on its own; retry callbacks
// can still change that.
constexpr int HTTP_REQUEST_TIMEOUT = 408;
// The most a body kept in memory reserves up front from the length its response announces.
constexpr unsigned long long MAX_RESERVED_BODY_LENGTH = 64ull * 1024 * 1024;
constexpr int HTTP_SERVICE_UNAVAILABLE = 503;
constexpr int HTTP_GATEWAY_TIMEOUT = 504;

// A hook for file writes; the mutex is there because setWriteFunctionForTesting may run on a
// different thread from the one writing a download.
std::mutex s_writeMutex;
QRZHTTPFetcher::WriteFunction s_writeFunction;

// The hook is copied under the lock and called outside it, so a slow hook does not hold
// s_writeMutex; with no hook, ::write is called on the descriptor.
long writeBytes(int fd, const void* data, std::size_t length)
{
    QRZHTTPFetcher::WriteFunction hook;
    {
        std::lock_guard<std::mutex> lock(s_writeMutex);
        hook = s_writeFunction;
    }
    return hook ? hook(fd, data, length) : static_cast<long>(::write(fd, data, length));
}

// One generator serves every fetcher and is seeded once; the mutex serializes draws because
// std::mt19937 is not thread-safe. The low 16 bits give 0..65535, the range setMinRetryInterval
// divides by.
std::uint16_t defaultRandom()
{
    static std::mutex s_mutex;
    static std::mt19937 s_generator{std::random_device{}()};
    std::lock_guard<std::mutex> lock(s_mutex);
    return static_cast<std::uint16_t>(s_generator() & 0xFFFF);
}

// On Linux the main thread's thread id equals the process id, so this holds only on the thread
// that started the process.
bool isMainThread()
{
    return gettid() == getpid();
}

// duration_cast truncates any fraction finer than Duration's unit.
Duration secondsToDuration(double seconds)
{
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

// The HTTP status becomes the error code; a non-empty body is attached under
// kQRZHTTPFetcherStatusDataKey so the caller can read the server's explanation.
Error statusError(int status, const std::optional<std::string>& data)
{
    Error error(kQRZHTTPFetcherStatusDomain, status);
    if (data && !data->empty())
    {
        error.userInfo[kQRZHTTPFetcherStatusDataKey] = *data;
    }
    return error;
}

Error fetcherError(std::int64_t code, const std::string& reason = {})
{
    Error error(kQRZHTTPFetcherErrorDomain, code);
    if (!reason.empty())
    {
        error.userInfo[ERROR_FAILURE_REASON_KEY] = reason;
    }
    return error;
}

// A body limit as its cause reads: "16 MiB" when it is whole mebibytes, else its bytes.
std::string limitText(std::uint64_t bytes)
{
    // 16777216 gives "16 MiB"; 1000, 0 and 1572864 give their byte counts, because they are not
    // whole mebibytes of at least one.
    constexpr std::uint64_t MIB = 1024 * 1024;
    return bytes >= MIB && bytes % MIB == 0 ? std::to_string(bytes / MIB) + " MiB"
                                            : std::to_string(bytes) + " bytes";
}

std::string directoryOf(const std::string& path)
{
    // "file.bin" gives ".", "/file.bin" gives "/", and "/a/b/file.bin" gives "/a/b".
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
    {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}
} // namespace

// Transfer events wait here in order and are handed to the fetcher one at a time on its loop or
// delegate queue: a queue of several threads must not run two of them at once.
struct QRZHTTPFetcher::EventChannel
{
    // Weak, so queued events do not keep a stopped fetcher alive; once it is gone, drain only
    // recycles data blocks.
    std::weak_ptr<QRZHTTPFetcher> fetcher;
    std::weak_ptr<QRZTransfer> transfer; // takes consumed data blocks back for reuse
    // The fetcher's m_generation when this channel was made; onTransferEvent drops events whose
    // generation is no longer current.
    std::uint64_t generation = 0;
    RunLoop* loop = nullptr;
    // When queue is set it takes the drains; otherwise loop does.
    OperationQueue* queue = nullptr;
    std::mutex mutex;
    std::deque<QRZTransferEvent> events;
    // True from the push that schedules a drain until that drain finds the queue empty, so at most
    // one drain is scheduled at a time.
    bool scheduled = false;

    // self is passed in so that the posted task owns the channel until it runs; only the push that
    // moves scheduled from false to true posts a task.
    void push(std::shared_ptr<EventChannel> self, QRZTransferEvent&& event)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(std::move(event));
            if (scheduled)
            {
                return;
            }
            scheduled = true;
        }
        if (queue)
        {
            queue->add([self](Operation&) { self->drain(); });
        }
        else
        {
            loop->post([self] { self->drain(); });
        }
    }

    // Each event is taken under the lock and handled outside it, so the handler may push more
    // events or stop the fetcher. scheduled is cleared under the same lock that sees the queue
    // empty, so a racing push is either taken by this loop or posts a new drain.
    void drain()
    {
        for (;;)
        {
            QRZTransferEvent event;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (events.empty())
                {
                    scheduled = false;
                    return;
                }
                event = std::move(events.front());
                events.pop_front();
            }
            if (std::shared_ptr<QRZHTTPFetcher> owner = fetcher.lock())
            {
                owner->onTransferEvent(generation, event);
            }
            // Data blocks go back to the transfer after the fetcher has read them, and also when
            // the fetcher is gone.
            if (event.kind == QRZTransferEvent::KIND_DATA)
            {
                if (std::shared_ptr<QRZTransfer> source = transfer.lock())
                {
                    source->recycleChunk(std::move(event.data));
                }
            }
        }
    }
};

std::shared_ptr<QRZHTTPFetcher> QRZHTTPFetcher::fetcherWithRequest(const QRZURLRequest& request)
{
    // A shared_ptr owner is needed because beginning and event handling use shared_from_this and
    // weak_from_this.
    return std::shared_ptr<QRZHTTPFetcher>(new QRZHTTPFetcher(request));
}

std::shared_ptr<QRZHTTPFetcher> QRZHTTPFetcher::fetcherWithURL(const std::optional<QRZURL>& url)
{
    return fetcherWithRequest(QRZURLRequest(url));
}

std::shared_ptr<QRZHTTPFetcher> QRZHTTPFetcher::fetcherWithURLString(const std::string& text)
{
    // A text that does not parse gives a fetcher with no URL, which fails when it begins.
    return fetcherWithURL(QRZURL::parse(text));
}

// Starts with the shared default random source; setRandomSource can replace it.
QRZHTTPFetcher::QRZHTTPFetcher(const QRZURLRequest& request)
    : m_request(request), m_randomSource(&defaultRandom)
{
}

QRZHTTPFetcher::~QRZHTTPFetcher()
{
    // Cancels anything still pending without calling back: the retry timer on the loop it was
    // added to, the transfer, the work mark, and any temporary download file.
    if (m_retryTimer && m_retryTimerLoop)
    {
        m_retryTimerLoop->cancelTimer(*m_retryTimer);
    }
    if (m_connection)
    {
        m_connection->cancel();
    }
    endWorkIfMarked();
    deleteTemporaryFile();
}

std::shared_ptr<QRZCookieStorage> QRZHTTPFetcher::staticCookieStorage()
{
    // A function-local static, made once with thread-safe initialization and shared by every
    // fetcher whose cookie method is static or system default.
    static std::shared_ptr<QRZCookieStorage> s_storage = std::make_shared<QRZCookieStorage>();
    return s_storage;
}

std::string QRZHTTPFetcher::description() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    char pointer[32];
    std::snprintf(pointer, sizeof(pointer), "%p", static_cast<const void*>(this));
    return std::string("QRZHTTPFetcher ") + pointer + " (" +
           (m_request.url ? m_request.url->string() : "(null)") + ")";
}

bool QRZHTTPFetcher::beginFetchWithDelegate(FinishedCallback finished)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The callback is stored before the start so that a failure to begin can reach it.
        m_finished = std::move(finished);
    }
    return beginFetchMayDelay(true, true);
}

bool QRZHTTPFetcher::beginFetchWithCompletionHandler(CompletionHandler handler)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_completionBlock = std::move(handler);
    }
    return beginFetchMayDelay(true, true);
}

std::optional<Error> QRZHTTPFetcher::checkSchemeLocked(const QRZURLRequest& request) const
{
    // Only a URL for which isHTTP holds is checked; it passes when "http" is in the allowed
    // insecure schemes, and fails with a reason otherwise.
    if (!request.url->isHTTP())
    {
        return std::nullopt;
    }
    if (std::find(m_allowedInsecureSchemes.begin(), m_allowedInsecureSchemes.end(), "http") !=
        m_allowedInsecureSchemes.end())
    {
        return std::nullopt;
    }
    return fetcherError(kQRZHTTPFetcherErrorDownloadFailed,
                        "Insecure request refused: \"http\" is not an allowed insecure scheme");
}

bool QRZHTTPFetcher::beginFetchMayDelay(bool mayDelay, bool mayAuthorize)
{
    // A plain start: the service may delay it, an authorizer may sign it, and no stop count is
    // checked.
    return beginFetch(mayDelay, mayAuthorize, std::nullopt);
}

bool QRZHTTPFetcher::beginFetchUnlessStopped(std::uint64_t stopCount)
{
    // For starts coming back from a service delay: no further delay, and nothing happens if a stop
    // happened after stopCount was read.
    return beginFetch(false, true, stopCount);
}

bool QRZHTTPFetcher::beginFetch(bool mayDelay, bool mayAuthorize, std::optional<std::uint64_t> stopCount)
{
    // Held for the whole call, because callbacks run from here may drop the caller's reference.
    std::shared_ptr<QRZHTTPFetcher> self = shared_from_this();
    std::shared_ptr<QRZHTTPFetcherService> service;
    // Failing to begin may call the service, so it happens outside the lock.
    bool failed = false;
    std::optional<Error> refused;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // An active connection or a missing URL refuses the start; with no error given,
        // finishFailToBegin reports a generic download failure.
        if (m_connection || !m_request.url)
        {
            failed = true;
        }
        else
        {
            refused = checkSchemeLocked(m_request);
            failed = refused.has_value();
        }
        if (!failed)
        {
            // Results of a previous run are cleared as soon as the start is accepted.
            m_downloadedData.reset();
            m_finalData.reset();
            m_downloadedLength = 0;
            // Resumed starts pass mayDelay false and skip the service.
            service = mayDelay ? m_service : nullptr;
        }
    }
    if (failed)
    {
        failToBeginFetchWithError(refused);
        return false;
    }
    // The service takes its own lock and then the fetcher's; never call it holding ours.
    if (service && !service->fetcherShouldBeginFetching(self))
    {
        // A delayed fetcher still counts as begun: the service keeps it and decides when it
        // starts.
        return true;
    }

    std::shared_ptr<QRZFetcherAuthorizationProtocol> authorizer;
    QRZURLRequest toAuthorize;
    std::uint64_t stopsAtBegin = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (stopCount && *stopCount != m_stopCount)
        {
            // Stopped while its start was on the way (from the service or an authorizer).
            return false;
        }
        // Recorded for the authorizer's continuation, which resumes only if no stop happened in
        // between.
        stopsAtBegin = m_stopCount;
        // The override header, when present, decides the effective method for the GET checks; an
        // empty method counts as GET.
        std::string method =
            m_request.valueForHTTPHeaderField("X-HTTP-Method-Override").value_or(m_request.method);
        bool isGet = method.empty() || method == "GET";
        // A GET with a body is sent as POST, and it then gets neither If-None-Match nor the GET
        // retry default.
        if (!m_request.body.empty() && isGet)
        {
            m_request.method = "POST";
            isGet = false;
        }
        // The request is signed asynchronously, and the fetch resumes in beginFetch with
        // mayAuthorize false, so the authorizer is asked once per start; m_self keeps the fetcher
        // alive until then.
        if (mayAuthorize && m_authorizer && !m_authorizer->isAuthorizedRequest(m_request))
        {
            authorizer = m_authorizer;
            toAuthorize = m_request;
            m_self = self;
        }
        else
        {
            // History may add If-None-Match before the request is copied into the transfer.
            if (m_fetchHistory)
            {
                m_fetchHistory->updateRequest(m_request, isGet);
            }
            // A maximum still at -1 gets its default here, one value for GET and HEAD and another
            // for the rest; a maximum set by the caller is kept.
            if (m_isRetryEnabled && m_maxRetryInterval <= -1.0)
            {
                m_maxRetryInterval = (isGet || method == "HEAD") ? DEFAULT_MAX_RETRY_INTERVAL_GET
                                                                 : DEFAULT_MAX_RETRY_INTERVAL_OTHER;
            }
            // Credentials go only to this authority, and redirects elsewhere do not get them.
            m_credentialAuthority = m_request.url->authority();
            // The caller's own Cookie header is kept aside, so the jar's cookies are added to it
            // anew at each start and redirect instead of piling up.
            m_callerCookieHeader = m_request.valueForHTTPHeaderField("Cookie").value_or(std::string());
            m_redirectCount = 0;
            m_pendingRedirect.reset();
            addCookiesToRequest(m_request, true);

            if (!m_downloadPath.empty())
            {
                // Any file left over from an earlier start is removed first.
                deleteTemporaryFile();
                // Beside the destination, so that the final rename stays on one file system.
                std::string pattern = directoryOf(m_downloadPath) + "/.qrzhttpfetcher_XXXXXX";
                // mkostemp fills in the XXXXXX with a unique name and creates the file
                // exclusively; O_CLOEXEC keeps the descriptor out of child processes.
                int fd = mkostemp(pattern.data(), O_CLOEXEC);
                if (fd < 0)
                {
                    refused =
                        fetcherError(kQRZHTTPFetcherErrorDownloadFailed,
                                     "Cannot create the download file: " + std::string(std::strerror(errno)));
                    failed = true;
                }
                else
                {
                    m_downloadFd = fd;
                    m_temporaryDownloadPath = pattern;
                }
            }
            if (!failed)
            {
                // Events go to the delegate queue when one is set; otherwise to this thread's loop
                // on the main thread or when run loop modes are set, and else to the main loop.
                if (m_delegateQueue)
                {
                    m_callbackLoop = nullptr;
                }
                else if (isMainThread() || !m_runLoopModes.empty())
                {
                    m_callbackLoop = &RunLoop::current();
                }
                else
                {
                    m_callbackLoop = &RunLoop::main();
                }
                if (m_downloadPath.empty())
                {
                    // An empty string rather than nullopt marks a body kept in memory, so onData
                    // appends to it and an empty body still yields data.
                    m_downloadedData = std::string();
                }
                m_hasConnectionEnded = false;
                // On failure the buffer is dropped; the temporary file is removed later by
                // finishFailToBegin.
                if (!startTransfer(m_request))
                {
                    m_downloadedData.reset();
                    failed = true;
                }
            }
            if (!failed)
            {
                // Only the first start sets this, and retries keep it, so the limit of three
                // maximum intervals in shouldRetryNowForStatus counts from the first attempt.
                if (!m_initialRequestDate)
                {
                    m_initialRequestDate = timerLoop().now();
                }
                // From here a stop notification is owed; postStoppedNotificationIfNeeded sends it
                // once.
                m_isStopNotificationNeeded = true;
                m_self = self;
            }
        }
    }
    if (failed)
    {
        failToBeginFetchWithError(refused);
        return false;
    }
    if (authorizer)
    {
        // The answer may come on any thread; the fetch continues on the thread that began it.
        RunLoop* beginLoop = &RunLoop::current();
        auto request = std::make_shared<QRZURLRequest>(toAuthorize);
        authorizer->authorizeRequest(
            *request,
            [self, request, beginLoop, stopsAtBegin](const std::optional<Error>& error)
            {
                // Posted to the loop that began the fetch, because the authorizer may answer on
                // any thread.
                beginLoop->post(
                    [self, request, error, stopsAtBegin]
                    {
                        if (error)
                        {
                            self->failToBeginFetchWithError(error);
                            return;
                        }
                        {
                            std::lock_guard<std::recursive_mutex> lock(self->m_mutex);
                            // Only the headers the authorizer set are copied back; other request
                            // changes made meanwhile are kept.
                            self->m_request.headers = request->headers;
                        }
                        // Resumes with no delay and no further authorization, and only if no stop
                        // happened since stopsAtBegin.
                        self->beginFetch(false, false, stopsAtBegin);
                    });
            });
        return true;
    }
    // Posted only when a transfer really started; a start through the authorizer posts it when it
    // resumes.
    NotificationCenter::defaultCenter().post(kQRZHTTPFetcherStartedNotification, this);
    return true;
}

bool QRZHTTPFetcher::startTransfer(const QRZURLRequest& request)
{
    QRZTransferOptions options;
    options.request = request;
    options.caFile = m_caFile;
    const QRZURL& url = *request.url;
    // A credential is offered only to the authority recorded at begin, and only over https or to a
    // loopback host.
    if (m_credential && url.authority() == m_credentialAuthority &&
        (url.isHTTPS() || QRZIsLoopbackHost(url.host)))
    {
        options.offerCredential = true;
        options.user = m_credential->user;
        options.password = m_credential->password;
    }
    if (!m_downloadPath.empty())
    {
        // A download file with maxLength 0 has no limit; a body kept in memory uses
        // m_maxBodyLength.
        options.bodyLimit = m_downloadMaxLength > 0 ? m_downloadMaxLength : UINT64_MAX;
    }
    else
    {
        options.bodyLimit = m_maxBodyLength;
    }
    // A new channel and generation come with each transfer, so events still queued for a replaced
    // transfer are recognised as stale.
    auto channel = std::make_shared<EventChannel>();
    channel->fetcher = weak_from_this();
    channel->generation = ++m_generation;
    channel->loop = m_callbackLoop;
    channel->queue = m_delegateQueue;
    std::weak_ptr<EventChannel> weakChannel = channel;
    // The transfer holds the channel only weakly; after m_channel is reset, its later events are
    // dropped before they reach the fetcher.
    auto transfer =
        std::make_shared<QRZTransfer>(std::move(options),
                                      [weakChannel](QRZTransferEvent&& event)
                                      {
                                          if (std::shared_ptr<EventChannel> target = weakChannel.lock())
                                          {
                                              target->push(target, std::move(event));
                                          }
                                      });
    channel->transfer = transfer;
    // On failure nothing is kept; the incremented generation only makes older events stale.
    if (!transfer->start())
    {
        return false;
    }
    m_channel = std::move(channel);
    m_connection = std::move(transfer);
    // Work is marked once per fetch on the timer loop; endWorkIfMarked ends it when the fetch
    // stops or starts waiting for a retry.
    if (!m_workLoop)
    {
        // A virtual clock must not jump past a wait that a real reply would end.
        m_workLoop = &timerLoop();
        m_workLoop->beginWork();
    }
    return true;
}

void QRZHTTPFetcher::cancelTransferLocked()
{
    // Cancelling and dropping the channel together means no further events from this transfer are
    // handled.
    if (m_connection)
    {
        m_connection->cancel();
        m_connection.reset();
    }
    m_channel.reset();
}

void QRZHTTPFetcher::endWorkIfMarked()
{
    // Ends the mark at most once, however often it is called.
    if (m_workLoop)
    {
        m_workLoop->endWork();
        m_workLoop = nullptr;
    }
}

RunLoop& QRZHTTPFetcher::timerLoop() const
{
    // With a delegate queue there is no loop of the fetcher's own: timers go to the main loop.
    return m_callbackLoop ? *m_callbackLoop : RunLoop::main();
}

void QRZHTTPFetcher::failToBeginFetchWithError(std::optional<Error> error)
{
    // The failure never reaches callbacks inside beginFetch's caller: without a queue it is posted
    // to the current loop, and with one, invokeFetchCallbacks queues it.
    std::shared_ptr<QRZHTTPFetcher> self = shared_from_this();
    bool hasQueue = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        hasQueue = m_delegateQueue != nullptr;
    }
    if (hasQueue)
    {
        finishFailToBegin(std::move(error));
    }
    else
    {
        RunLoop::current().post([self, error] { self->finishFailToBegin(error); });
    }
}

void QRZHTTPFetcher::finishFailToBegin(std::optional<Error> error)
{
    std::shared_ptr<QRZHTTPFetcher> self = shared_from_this();
    // No error given means a generic download failure.
    if (!error)
    {
        error = fetcherError(kQRZHTTPFetcherErrorDownloadFailed);
    }
    // Callbacks run before they are released; the service learns of the stop outside the lock, and
    // m_self is dropped only when no transfer or retry timer remains.
    invokeFetchCallbacks(error);
    std::shared_ptr<QRZHTTPFetcherService> service;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        releaseCallbacks();
        service = m_service;
        m_authorizer.reset();
        deleteTemporaryFile();
    }
    if (service)
    {
        service->fetcherDidStop(self);
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_connection && !m_retryTimer)
    {
        m_self.reset();
    }
}

void QRZHTTPFetcher::addCookiesToRequest(QRZURLRequest& request, bool keepCallerCookies)
{
    std::shared_ptr<QRZCookieStorage> storage = cookieStorage();
    // The caller's header comes first and the jar's cookies follow: caller "a=1" with jar "b=2"
    // gives "a=1; b=2".
    std::string value = keepCallerCookies ? m_callerCookieHeader : std::string();
    if (storage)
    {
        std::string fromJar = QRZCookieHeaderValue(storage->cookiesForURL(*request.url));
        if (!fromJar.empty())
        {
            value = value.empty() ? fromJar : value + "; " + fromJar;
        }
    }
    request.setValueForHTTPHeaderField("Cookie", value);
}

void QRZHTTPFetcher::handleCookiesForResponse(const QRZHTTPURLResponse& response)
{
    std::shared_ptr<QRZCookieStorage> storage = cookieStorage();
    if (storage && !response.setCookies.empty())
    {
        // Expiry is judged by the jar's own clock, not by the fetcher's.
        storage->setCookies(QRZCookiesWithResponse(response, storage->now()));
    }
}

void QRZHTTPFetcher::onTransferEvent(std::uint64_t generation, QRZTransferEvent& event)
{
    std::shared_ptr<QRZHTTPFetcher> self = shared_from_this();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Drops events from an older transfer, events after the transfer was released, and events
        // after the connection ended.
        if (generation != m_generation || !m_connection || m_hasConnectionEnded)
        {
            return;
        }
    }
    switch (event.kind)
    {
    case QRZTransferEvent::KIND_RESPONSE:
        onResponse(std::move(event.response));
        break;
    case QRZTransferEvent::KIND_DATA:
        onData(event.data);
        break;
    case QRZTransferEvent::KIND_SENT:
    {
        SentDataCallback sel;
        SentDataBlock block;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            sel = m_sentDataSel;
            block = m_sentDataBlock;
        }
        // Outside the lock: a callback may stop the fetcher.
        if (sel)
        {
            sel(*this, event.bytesWritten, event.totalWritten, event.totalExpected);
        }
        if (block)
        {
            block(event.bytesWritten, event.totalWritten, event.totalExpected);
        }
        break;
    }
    case QRZTransferEvent::KIND_END:
        onEnd(event);
        break;
    }
}

void QRZHTTPFetcher::onResponse(QRZHTTPURLResponse&& response)
{
    // Cookies are stored for every response, redirects included, so a redirect's Set-Cookie is
    // already in the jar when the next request's Cookie header is built.
    handleCookiesForResponse(response);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A redirect with a Location is kept until its transfer ends; onData ignores its body.
    if (QRZIsRedirectStatus(response.statusCode) && response.valueForHTTPHeaderField("Location"))
    {
        m_pendingRedirect = std::move(response);
        return;
    }
    m_pendingRedirect.reset();
    // A new final response restarts the body, so anything received before, in memory or in the
    // file, is discarded.
    if (m_downloadedData)
    {
        m_downloadedData->clear();
    }
    if (m_downloadFd >= 0)
    {
        if (ftruncate(m_downloadFd, 0) != 0 || lseek(m_downloadFd, 0, SEEK_SET) != 0)
        {
            Log::error("QRZHTTPFetcher: cannot rewind the download file: %s", std::strerror(errno));
        }
    }
    m_downloadedLength = 0;
    if (m_downloadedData)
    {
        // One allocation for the announced body, so that a large body is not copied again at
        // every doubling of the buffer. Bounded by the body cap and by a fixed cap: a header that
        // claims more than is sent costs at most that; a longer body grows the buffer as it comes.
        std::optional<std::string> length = response.valueForHTTPHeaderField("Content-Length");
        char* end = nullptr;
        // strtoull must consume the whole value: "12abc", an empty value or 0 reserve nothing.
        unsigned long long announced = length ? std::strtoull(length->c_str(), &end, 10) : 0;
        if (announced > 0 && end && *end == '\0')
        {
            // Announced 200 MiB with a 16 MiB body limit reserves 16 MiB; announced 10 KiB
            // reserves 10 KiB.
            unsigned long long room =
                std::min<unsigned long long>({announced, m_maxBodyLength, MAX_RESERVED_BODY_LENGTH});
            m_downloadedData->reserve(static_cast<std::size_t>(room));
            adviseLargeBlock(m_downloadedData->data(), m_downloadedData->capacity());
        }
    }
    m_response = std::move(response);
}

bool QRZHTTPFetcher::writeToDownloadFile(const std::string& data, std::string& failure)
{
    std::size_t offset = 0;
    // Partial writes continue from where they stopped, and EINTR is retried; a write of zero bytes
    // counts as failure, so the loop cannot spin.
    while (offset < data.size())
    {
        long written = writeBytes(m_downloadFd, data.data() + offset, data.size() - offset);
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        if (written <= 0)
        {
            failure = written < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        offset += static_cast<std::size_t>(written);
    }
    return true;
}

void QRZHTTPFetcher::onData(const std::string& data)
{
    ReceivedDataCallback sel;
    ReceivedDataBlock block;
    std::string soFar;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Redirect bodies and data after the end are dropped.
        if (m_hasConnectionEnded || m_pendingRedirect)
        {
            return;
        }
        if (m_downloadFd >= 0)
        {
            std::string failure;
            // A failed file write cancels the transfer and reports the write failure instead of
            // waiting for the end.
            if (!writeToDownloadFile(data, failure))
            {
                cancelTransferLocked();
                Error error(kQRZHTTPFetcherStatusDomain, kQRZHTTPFetcherStatusDownloadWriteFailed,
                            {{ERROR_DESCRIPTION_KEY, failure}});
                onFailed(error);
                return;
            }
            m_downloadedLength += data.size();
        }
        else if (m_downloadedData)
        {
            m_downloadedData->append(data);
            m_downloadedLength = m_downloadedData->size();
        }
        sel = m_receivedDataSel;
        block = m_receivedDataBlock;
        if (sel || block)
        {
            // Progress callbacks get the whole body so far when it is in memory, and only this
            // chunk when it goes to a file; it is a copy, so they run outside the lock.
            soFar = m_downloadedData ? *m_downloadedData : data;
        }
    }
    if (sel)
    {
        sel(*this, soFar);
    }
    if (block)
    {
        block(soFar);
    }
}

void QRZHTTPFetcher::onEnd(const QRZTransferEvent& event)
{
    std::optional<QRZHTTPURLResponse> redirect;
    bool authFailed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Redirect and 401 checks are made only when the transfer itself succeeded.
        if (event.curlCode == 0)
        {
            redirect = m_pendingRedirect;
            // A 401 counts as an authentication failure only when a credential was set and the
            // request still goes to the authority it was meant for.
            authFailed = !redirect && m_credential && m_response &&
                         m_response->statusCode == HTTP_UNAUTHORIZED &&
                         m_request.url->authority() == m_credentialAuthority;
        }
    }
    if (event.curlCode != 0)
    {
        // libcurl reports a body refused at its limit as a failed write; the cause is the limit.
        std::string reason = event.curlMessage;
        if (event.limitExceeded)
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            reason = "the reply is larger than " +
                     limitText(m_downloadPath.empty() ? m_maxBodyLength : m_downloadMaxLength);
        }
        Error error(kQRZURLErrorDomain,
                    event.limitExceeded ? QRZ_URL_ERROR_DATA_TOO_LONG
                                        : QRZURLErrorCodeForCurlCode(event.curlCode),
                    {{ERROR_FAILURE_REASON_KEY, reason}});
        onFailed(error);
    }
    else if (redirect)
    {
        std::optional<QRZURL> target;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            // A null target means the Location leads nowhere the fetcher may go, and the redirect
            // response itself becomes the result.
            target = QRZRedirectURL(*m_request.url, *redirect);
            if (!target)
            {
                // A Location that leads nowhere we may go: the redirect is the answer.
                m_pendingRedirect.reset();
                m_response = redirect;
            }
        }
        if (target)
        {
            onRedirect(*target);
        }
        else
        {
            onFinishedLoading();
        }
    }
    else if (authFailed)
    {
        onFailed(fetcherError(kQRZHTTPFetcherErrorAuthenticationChallengeFailed));
    }
    else
    {
        onFinishedLoading();
    }
}

void QRZHTTPFetcher::onRedirect(const QRZURL& target)
{
    std::optional<Error> failure;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        int status = m_pendingRedirect ? m_pendingRedirect->statusCode : 0;
        m_pendingRedirect.reset();
        // MAX_REDIRECTS redirects are followed, and the one after them fails.
        if (++m_redirectCount > MAX_REDIRECTS)
        {
            failure = Error(kQRZURLErrorDomain, QRZ_URL_ERROR_TOO_MANY_REDIRECTS,
                            {{ERROR_FAILURE_REASON_KEY, std::string("too many redirects")}});
        }
        else
        {
            QRZURLRequest next = m_request;
            next.url = target;
            // Each hop is checked again, so a redirect to a refused http URL fails.
            if (std::optional<Error> refused = checkSchemeLocked(next))
            {
                failure = refused;
            }
            else
            {
                // A 303 turns the next request into a body-less GET, except for HEAD; other
                // redirect statuses keep the method and body.
                if (status == 303 && next.method != "HEAD")
                {
                    next.method = "GET";
                    next.body.clear();
                }
                // Same authority here means the same host and effective port.
                bool sameAuthority = target.host == m_request.url->host &&
                                     target.effectivePort() == m_request.url->effectivePort();
                if (!sameAuthority)
                {
                    // Another host gets neither our credentials nor the old host's cookies.
                    next.removeHTTPHeaderField("Authorization");
                    m_callerCookieHeader.clear();
                }
                // Cookies are worked out for the new URL; the caller's header is kept only for the
                // same authority.
                addCookiesToRequest(next, sameAuthority);
                m_redirectedFromURL = m_request.url;
                m_request = next;
                // The old transfer is released before the new one starts; its leftover events
                // carry the old generation.
                if (m_connection)
                {
                    m_connection->cancel();
                    m_connection.reset();
                }
                if (!startTransfer(m_request))
                {
                    failure = fetcherError(kQRZHTTPFetcherErrorDownloadFailed,
                                           "cannot start the redirected request");
                }
            }
        }
    }
    if (failure)
    {
        onFailed(*failure);
    }
}

void QRZHTTPFetcher::onFinishedLoading()
{
    std::shared_ptr<QRZHTTPFetcher> self = shared_from_this();
    bool retry = false;
    std::optional<Error> error;
    int status = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Set first, so that events still queued for this transfer are ignored.
        m_hasConnectionEnded = true;
        if (m_connection)
        {
            m_connection.reset();
        }
        m_channel.reset();
        if (m_fetchHistory && m_response)
        {
            // Downloads to a file are not cached, and their entry is removed.
            if (!m_downloadPath.empty())
            {
                m_fetchHistory->removeCachedDataForRequest(m_request);
            }
            else
            {
                m_fetchHistory->updateFetchHistoryWithRequest(m_request, *m_response, m_downloadedData);
            }
        }
        status = m_response ? m_response->statusCode : 0;
        // A 304 with a kept body is turned into a 200 with that body, written to the file or put
        // in memory; without a kept body the 304 stays and is handled like any status above 299.
        if (status == HTTP_NOT_MODIFIED && m_fetchHistory && m_fetchHistory->shouldCacheETaggedData())
        {
            if (std::optional<std::string> cached = m_fetchHistory->cachedDataForRequest(m_request))
            {
                status = HTTP_OK;
                if (m_downloadFd >= 0)
                {
                    std::string failure;
                    bool ok = ftruncate(m_downloadFd, 0) == 0 && lseek(m_downloadFd, 0, SEEK_SET) == 0 &&
                              writeToDownloadFile(*cached, failure);
                    // The length is that of the kept body even when the write failed.
                    m_downloadedLength = cached->size();
                    if (!ok)
                    {
                        status = static_cast<int>(kQRZHTTPFetcherStatusDownloadWriteFailed);
                    }
                }
                else
                {
                    m_downloadedData = *cached;
                    m_downloadedLength = cached->size();
                }
            }
        }
    }
    // A negative status becomes a large unsigned value and so also counts as failure; status 0, no
    // response, does not.
    if (static_cast<unsigned>(status) > 299)
    {
        retry = shouldRetryNowForStatus(status, std::nullopt);
    }
    std::shared_ptr<const Data> data;
    if (!retry)
    {
        // The body moves once into a shared value; a large body is never copied for the callbacks.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The body is moved, not copied; m_finalData shares it so that downloadedData() still
        // returns it after the fetch.
        data = std::make_shared<const Data>(std::move(m_downloadedData));
        m_downloadedData.reset();
        m_finalData = data;
        if (static_cast<unsigned>(status) > 299)
        {
            error = statusError(status, *data);
        }
        else if (!m_downloadPath.empty() && m_downloadFd >= 0)
        {
            // The file is closed before the rename, so it is complete under its final name; on
            // success the temporary name is cleared, so deleteTemporaryFile does not unlink the
            // result.
            bool closed = ::close(m_downloadFd) == 0;
            m_downloadFd = -1;
            if (!closed || std::rename(m_temporaryDownloadPath.c_str(), m_downloadPath.c_str()) != 0)
            {
                error = Error(kQRZHTTPFetcherStatusDomain, kQRZHTTPFetcherStatusDownloadWriteFailed,
                              {{ERROR_DESCRIPTION_KEY, std::string(std::strerror(errno))}});
            }
            else
            {
                m_temporaryDownloadPath.clear();
            }
        }
    }
    // A retry arms the timer and keeps the callbacks; otherwise the result is delivered and the
    // fetch stops with callbacks released.
    if (retry)
    {
        beginRetryTimer();
    }
    postStoppedNotificationIfNeeded();
    if (!retry)
    {
        invokeFetchCallbacks(data, error);
        stopFetchReleasingCallbacks(true);
    }
}

void QRZHTTPFetcher::onFailed(const Error& error)
{
    std::shared_ptr<QRZHTTPFetcher> self = shared_from_this();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Marked ended first, so any event still queued for the cancelled transfer is ignored.
        m_hasConnectionEnded = true;
        cancelTransferLocked();
    }
    postStoppedNotificationIfNeeded();
    // Status 0: the decision rests on the error alone.
    if (shouldRetryNowForStatus(0, error))
    {
        beginRetryTimer();
    }
    else
    {
        invokeFetchCallbacks(error);
        stopFetchReleasingCallbacks(true);
    }
}

void QRZHTTPFetcher::invokeFetchCallbacks(const std::optional<Error>& error)
{
    // Failures carry an empty body value.
    invokeFetchCallbacks(std::make_shared<const Data>(), error);
}

void QRZHTTPFetcher::invokeFetchCallbacks(std::shared_ptr<const Data> data, const std::optional<Error>& error)
{
    std::shared_ptr<QRZHTTPFetcher> self = shared_from_this();
    FinishedCallback finished;
    CompletionHandler completion;
    OperationQueue* queue = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        finished = m_finished;
        completion = m_completionBlock;
        queue = m_delegateQueue;
    }
    // finished runs before completion, and both see the same shared body.
    auto call = [self, finished, completion, data, error]
    {
        if (finished)
        {
            finished(*self, *data, error);
        }
        if (completion)
        {
            completion(*data, error);
        }
    };
    if (queue)
    {
        queue->add([call](Operation&) { call(); });
    }
    else
    {
        call();
    }
}

void QRZHTTPFetcher::releaseCallbacks()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // waitForCompletionWithTimeout takes released finished and completion callbacks as one sign
    // that the fetch is done.
    m_finished = nullptr;
    m_completionBlock = nullptr;
    m_receivedDataSel = nullptr;
    m_receivedDataBlock = nullptr;
    m_sentDataSel = nullptr;
    m_sentDataBlock = nullptr;
    m_retrySel = nullptr;
    m_retryBlock = nullptr;
    m_delegateQueue = nullptr;
}

void QRZHTTPFetcher::stopFetchReleasingCallbacks(bool shouldReleaseCallbacks)
{
    std::shared_ptr<QRZHTTPFetcher> self = shared_from_this();
    // The timer is cancelled first, so a stop during a retry wait does not start a new attempt.
    destroyRetryTimer();
    std::shared_ptr<QRZFetcherAuthorizationProtocol> authorizer;
    std::shared_ptr<QRZHTTPFetcherService> service;
    QRZURLRequest request;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Any start still on its way (service delay or authorizer) compares against this count and
        // gives up.
        ++m_stopCount;
        cancelTransferLocked();
        authorizer = m_authorizer;
        service = m_service;
        request = m_request;
    }
    postStoppedNotificationIfNeeded();
    if (authorizer)
    {
        // Called outside the lock, with a copy of the request.
        authorizer->stopAuthorizationForRequest(request);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (shouldReleaseCallbacks)
        {
            releaseCallbacks();
            m_authorizer.reset();
        }
        deleteTemporaryFile();
    }
    if (service)
    {
        service->fetcherDidStop(self);
    }
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The work mark ends only now, after the callbacks are released, so a wait on a virtual clock
    // does not end before.
    if (!m_connection)
    {
        // Only now, with the callbacks released: a wait on a virtual clock ends here, not before.
        endWorkIfMarked();
    }
    if (!m_connection && !m_retryTimer)
    {
        m_self.reset();
    }
}

bool QRZHTTPFetcher::isFetching() const
{
    std::shared_ptr<QRZHTTPFetcherService> service;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Also counts a retry wait, a pending authorization and a service delay as fetching.
        if (m_connection || m_retryTimer)
        {
            return true;
        }
        if (m_authorizer && m_authorizer->isAuthorizingRequest(m_request))
        {
            return true;
        }
        service = m_service;
    }
    auto self = std::const_pointer_cast<QRZHTTPFetcher>(shared_from_this());
    return service && service->isDelayingFetcher(self);
}

bool QRZHTTPFetcher::waitForCompletionWithTimeout(double seconds)
{
    // Done means no transfer, no retry timer, and both callbacks released.
    auto done = [this]
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return !m_connection && !m_retryTimer && !m_finished && !m_completionBlock;
    };
    bool hasQueue = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        hasQueue = m_delegateQueue != nullptr;
    }
    // On the main thread, or without a queue, the current loop is run so that the posted events
    // and callbacks can reach this fetcher; otherwise it polls every millisecond until the
    // deadline.
    if (isMainThread() || !hasQueue)
    {
        return RunLoop::current().runUntil(done, secondsToDuration(seconds));
    }
    auto deadline = std::chrono::steady_clock::now() + secondsToDuration(seconds);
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

void QRZHTTPFetcher::postStoppedNotificationIfNeeded()
{
    bool needed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The flag is swapped under the lock, so concurrent callers post at most one notification
        // per start.
        needed = m_isStopNotificationNeeded;
        m_isStopNotificationNeeded = false;
    }
    if (needed)
    {
        NotificationCenter::defaultCenter().post(kQRZHTTPFetcherStoppedNotification, this);
    }
}

void QRZHTTPFetcher::deleteTemporaryFile()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Safe to repeat: the descriptor and the path are cleared once handled.
    if (m_downloadFd >= 0)
    {
        ::close(m_downloadFd);
        m_downloadFd = -1;
    }
    if (!m_temporaryDownloadPath.empty())
    {
        ::unlink(m_temporaryDownloadPath.c_str());
        m_temporaryDownloadPath.clear();
    }
}

// Retry.

void QRZHTTPFetcher::setRetryEnabled(bool enabled)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Enabling resets the schedule: a random minimum of 1 to 2 seconds, a maximum left to be
    // chosen at the next begin, factor 2, and no previous interval; enabling again while already
    // enabled keeps the current values.
    if (enabled && !m_isRetryEnabled)
    {
        setMinRetryInterval(0.0);
        m_maxRetryInterval = -1.0;
        m_retryFactor = 2.0;
        m_lastRetryInterval = 0.0;
    }
    m_isRetryEnabled = enabled;
}

bool QRZHTTPFetcher::isRetryEnabled() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_isRetryEnabled;
}

void QRZHTTPFetcher::setMinRetryInterval(double seconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // A random minimum spreads the retries of many clients that failed together.
    m_minRetryInterval = seconds > 0 ? seconds : 1.0 + static_cast<double>(m_randomSource()) / 65535.0;
}

double QRZHTTPFetcher::minRetryInterval() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_minRetryInterval;
}

void QRZHTTPFetcher::setMaxRetryInterval(double seconds)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Zero or a negative value resets to -1, which beginFetch replaces with a default.
    m_maxRetryInterval = seconds > 0 ? seconds : -1.0;
}

double QRZHTTPFetcher::maxRetryInterval() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_maxRetryInterval;
}

void QRZHTTPFetcher::setRetryFactor(double factor)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_retryFactor = factor;
}

double QRZHTTPFetcher::retryFactor() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_retryFactor;
}

double QRZHTTPFetcher::nextRetryInterval() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // With minimum 1.5, factor 2 and maximum 60, the intervals are 1.5, 3, 6, 12, 24, 48; then 60
    // reaches the maximum and shouldRetryNowForStatus stops retrying.
    return std::max(m_minRetryInterval, std::min(m_lastRetryInterval * m_retryFactor, m_maxRetryInterval));
}

void QRZHTTPFetcher::setRetrySelector(RetryCallback callback)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_retrySel = std::move(callback);
}

void QRZHTTPFetcher::setRetryBlock(RetryBlock block)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_retryBlock = std::move(block);
}

void QRZHTTPFetcher::setRandomSource(RandomSource source)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_randomSource = source ? std::move(source) : RandomSource(&defaultRandom);
}

bool QRZHTTPFetcher::shouldRetryNowForStatus(int status, const std::optional<Error>& error)
{
    bool forced = false;
    RetryCallback sel;
    RetryBlock block;
    Error err;
    std::shared_ptr<QRZFetcherAuthorizationProtocol> authorizer;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The authorizer gets one chance per fetch to refresh after a 401; if it is ready, the
        // retry is forced and the stale Authorization header is removed.
        authorizer = !m_hasAttemptedAuthRefresh && status == HTTP_UNAUTHORIZED ? m_authorizer : nullptr;
    }
    if (authorizer && authorizer->primeForRefresh())
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        forced = true;
        m_hasAttemptedAuthRefresh = true;
        m_request.removeHTTPHeaderField("Authorization");
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!forced)
        {
            // Without a forced retry, retrying stops when the next interval would reach the
            // maximum, or when more than three maximum intervals have passed since the first
            // attempt.
            if (!m_isRetryEnabled || nextRetryInterval() >= m_maxRetryInterval)
            {
                return false;
            }
            if (m_maxRetryInterval > -1.0 && m_initialRequestDate &&
                timerLoop().now() - *m_initialRequestDate > secondsToDuration(3.0 * m_maxRetryInterval))
            {
                return false;
            }
        }
        // A status is turned into the same error the caller would receive.
        err = error ? *error : statusError(status, m_downloadedData);
        sel = m_retrySel;
        block = m_retryBlock;
    }
    bool willRetry = forced;
    if (!forced)
    {
        // By default only 408, 503 and 504, a timeout and a lost connection are retried.
        if (err.domain == kQRZHTTPFetcherStatusDomain)
        {
            willRetry = err.code == HTTP_REQUEST_TIMEOUT || err.code == HTTP_SERVICE_UNAVAILABLE ||
                        err.code == HTTP_GATEWAY_TIMEOUT;
        }
        else if (err.domain == kQRZURLErrorDomain)
        {
            willRetry = err.code == QRZ_URL_ERROR_TIMED_OUT || err.code == QRZ_URL_ERROR_CONNECTION_LOST;
        }
    }
    // The retry selector, then the block, may overrule the decision in turn, each one seeing the
    // decision so far.
    if (sel)
    {
        willRetry = sel(*this, willRetry, err);
    }
    if (block)
    {
        willRetry = block(willRetry, err);
    }
    return willRetry;
}

void QRZHTTPFetcher::beginRetryTimer()
{
    std::weak_ptr<QRZHTTPFetcher> weak = weak_from_this();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // The interval is capped at the maximum and remembered, so the next interval grows from
        // it.
        double interval = std::min(nextRetryInterval(), m_maxRetryInterval);
        m_lastRetryInterval = interval;
        // The loop is kept so that the timer is cancelled on the loop it was added to.
        m_retryTimerLoop = &timerLoop();
        m_retryTimer = m_retryTimerLoop->addTimer(secondsToDuration(interval),
                                                  [weak]
                                                  {
                                                      if (std::shared_ptr<QRZHTTPFetcher> self = weak.lock())
                                                      {
                                                          self->retryTimerFired();
                                                      }
                                                  });
    }
    NotificationCenter::defaultCenter().post(kQRZHTTPFetcherRetryDelayStartedNotification, this);
    // The loop may move its clock to the timer now.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The work mark ends while the timer is waiting, so a virtual clock may skip ahead to it.
    endWorkIfMarked();
}

void QRZHTTPFetcher::destroyRetryTimer()
{
    bool had = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Posts the delay-stopped notification only if a timer was really there.
        if (m_retryTimer)
        {
            m_retryTimerLoop->cancelTimer(*m_retryTimer);
            m_retryTimer.reset();
            had = true;
        }
    }
    if (had)
    {
        NotificationCenter::defaultCenter().post(kQRZHTTPFetcherRetryDelayStoppedNotification, this);
    }
}

void QRZHTTPFetcher::retryTimerFired()
{
    std::shared_ptr<QRZHTTPFetcher> self = shared_from_this();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // A timer cancelled after it fired does nothing.
        if (!m_retryTimer)
        {
            return;
        }
    }
    destroyRetryTimer();
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        ++m_retryCount;
        // Held across the stop, which would otherwise drop the last reference.
        m_self = self;
    }
    // Stops without releasing callbacks, since the next attempt must still deliver the result, and
    // then begins again, with service delay and authorization.
    stopFetchReleasingCallbacks(false);
    beginFetchMayDelay(true, true);
}

void QRZHTTPFetcher::backgroundFetchExpired()
{
    std::shared_ptr<QRZHTTPFetcher> self = shared_from_this();
    // Callbacks get the expiration error first; the stop runs with callbacks kept, and they and
    // the authorizer are released only after the service has been told.
    invokeFetchCallbacks(fetcherError(kQRZHTTPFetcherErrorBackgroundExpiration));
    stopFetchReleasingCallbacks(false);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    releaseCallbacks();
    m_authorizer.reset();
}

void QRZHTTPFetcher::setWriteFunctionForTesting(WriteFunction write)
{
    std::lock_guard<std::mutex> lock(s_writeMutex);
    s_writeFunction = std::move(write);
}

// Accessors.

int QRZHTTPFetcher::statusCode() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_response ? m_response->statusCode : 0;
}

std::optional<QRZHeaderFields> QRZHTTPFetcher::responseHeaders() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_response ? std::optional<QRZHeaderFields>(m_response->headers) : std::nullopt;
}

std::optional<QRZHTTPURLResponse> QRZHTTPFetcher::response() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_response;
}

QRZHTTPFetcher::Data QRZHTTPFetcher::downloadedData() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // After the finish this is the delivered body; during the fetch, the body collected so far.
    return m_finalData ? *m_finalData : m_downloadedData;
}

std::uint64_t QRZHTTPFetcher::downloadedLength() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_downloadedLength;
}

std::uint64_t QRZHTTPFetcher::retryCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_retryCount;
}

QRZURLRequest QRZHTTPFetcher::mutableRequest() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_request;
}

void QRZHTTPFetcher::setMutableRequest(const QRZURLRequest& request)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_request = request;
}

std::optional<QRZURL> QRZHTTPFetcher::redirectedFromURL() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_redirectedFromURL;
}

void QRZHTTPFetcher::setCookieStorageMethod(std::int64_t method)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_cookieStorageMethod = method;
}

std::int64_t QRZHTTPFetcher::cookieStorageMethod() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_cookieStorageMethod;
}

std::shared_ptr<QRZCookieStorage> QRZHTTPFetcher::cookieStorage() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Static and system default both use the process jar; with the fetch-history method but no
    // history, no jar is used and no cookies are sent or stored.
    switch (m_cookieStorageMethod)
    {
    case kQRZHTTPFetcherCookieStorageMethodFetchHistory:
        return m_fetchHistory ? m_fetchHistory->cookieStorage() : nullptr;
    case kQRZHTTPFetcherCookieStorageMethodStatic:
    case kQRZHTTPFetcherCookieStorageMethodSystemDefault:
        return staticCookieStorage();
    default:
        return nullptr;
    }
}

void QRZHTTPFetcher::setFetchHistory(std::shared_ptr<QRZHTTPFetchHistory> history)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_fetchHistory = std::move(history);
    // Setting a history switches to its jar; removing it moves a fetcher that used the history's
    // jar to the static jar.
    if (m_fetchHistory)
    {
        m_cookieStorageMethod = kQRZHTTPFetcherCookieStorageMethodFetchHistory;
    }
    else if (m_cookieStorageMethod == kQRZHTTPFetcherCookieStorageMethodFetchHistory)
    {
        m_cookieStorageMethod = kQRZHTTPFetcherCookieStorageMethodStatic;
    }
}

std::shared_ptr<QRZHTTPFetchHistory> QRZHTTPFetcher::fetchHistory() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_fetchHistory;
}

void QRZHTTPFetcher::setSentDataSelector(SentDataCallback callback)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_sentDataSel = std::move(callback);
}

void QRZHTTPFetcher::setSentDataBlock(SentDataBlock block)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_sentDataBlock = std::move(block);
}

void QRZHTTPFetcher::setReceivedDataSelector(ReceivedDataCallback callback)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_receivedDataSel = std::move(callback);
}

void QRZHTTPFetcher::setReceivedDataBlock(ReceivedDataBlock block)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_receivedDataBlock = std::move(block);
}

void QRZHTTPFetcher::setUserData(std::any value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_userData = std::move(value);
}

std::any QRZHTTPFetcher::userData() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_userData;
}

void QRZHTTPFetcher::setProperties(std::map<std::string, std::any> properties)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_properties = std::move(properties);
}

std::optional<std::map<std::string, std::any>> QRZHTTPFetcher::properties() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_properties;
}

void QRZHTTPFetcher::setProperty(const std::string& key, std::any value)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // An empty value removes the key instead of storing it.
    if (!value.has_value())
    {
        if (m_properties)
        {
            m_properties->erase(key);
        }
        return;
    }
    if (!m_properties)
    {
        m_properties.emplace();
    }
    (*m_properties)[key] = std::move(value);
}

std::any QRZHTTPFetcher::propertyForKey(const std::string& key) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_properties)
    {
        return {};
    }
    auto it = m_properties->find(key);
    return it == m_properties->end() ? std::any() : it->second;
}

void QRZHTTPFetcher::addPropertiesFromDictionary(const std::map<std::string, std::any>& values)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The recursive mutex lets setProperty lock again inside this loop.
    for (const auto& [key, value] : values)
    {
        setProperty(key, value);
    }
}

void QRZHTTPFetcher::setCommentWithFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // A copy of the argument list is needed because the sizing call uses up the list it is given.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
    {
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    setComment(std::move(text));
}

void QRZHTTPFetcher::setComment(std::string comment)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_comment = std::move(comment);
}

std::string QRZHTTPFetcher::comment() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_comment;
}

void QRZHTTPFetcher::setBodyData(Data data)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // nullopt and an empty body both leave the request with no body, and bodyData reports either
    // as nullopt.
    m_request.body = data.value_or(std::string());
}

QRZHTTPFetcher::Data QRZHTTPFetcher::bodyData() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_request.body.empty() ? Data() : Data(m_request.body);
}

void QRZHTTPFetcher::setDownloadPath(std::string path, std::uint64_t maxLength)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_downloadPath = std::move(path);
    // A maxLength of 0 means no limit on the download file.
    m_downloadMaxLength = maxLength;
}

std::string QRZHTTPFetcher::downloadPath() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_downloadPath;
}

std::string QRZHTTPFetcher::temporaryDownloadPath() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_temporaryDownloadPath;
}

void QRZHTTPFetcher::setMaxBodyLength(std::uint64_t bytes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_maxBodyLength = bytes;
}

void QRZHTTPFetcher::setDelegateQueue(OperationQueue* queue)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_delegateQueue = queue;
}

OperationQueue* QRZHTTPFetcher::delegateQueue() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_delegateQueue;
}

void QRZHTTPFetcher::setRunLoopModes(std::vector<std::string> modes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_runLoopModes = std::move(modes);
}

std::vector<std::string> QRZHTTPFetcher::runLoopModes() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_runLoopModes;
}

void QRZHTTPFetcher::setCredential(std::optional<QRZURLCredential> credential)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_credential = std::move(credential);
}

void QRZHTTPFetcher::setProxyCredential(std::optional<QRZURLCredential> credential)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_proxyCredential = std::move(credential);
}

void QRZHTTPFetcher::setAllowedInsecureSchemes(std::vector<std::string> schemes)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_allowedInsecureSchemes = std::move(schemes);
}

std::vector<std::string> QRZHTTPFetcher::allowedInsecureSchemes() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_allowedInsecureSchemes;
}

void QRZHTTPFetcher::setAllowLocalhostRequest(bool allow)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_allowLocalhostRequest = allow;
}

bool QRZHTTPFetcher::allowLocalhostRequest() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_allowLocalhostRequest;
}

void QRZHTTPFetcher::setShouldFetchInBackground(bool background)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_shouldFetchInBackground = background;
}

void QRZHTTPFetcher::setCAFile(std::string path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_caFile = std::move(path);
}

void QRZHTTPFetcher::setAuthorizer(std::shared_ptr<QRZFetcherAuthorizationProtocol> authorizer)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_authorizer = std::move(authorizer);
}

std::shared_ptr<QRZFetcherAuthorizationProtocol> QRZHTTPFetcher::authorizer() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_authorizer;
}

void QRZHTTPFetcher::setService(std::shared_ptr<QRZHTTPFetcherService> service)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_service = std::move(service);
}

std::shared_ptr<QRZHTTPFetcherService> QRZHTTPFetcher::service() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_service;
}

void QRZHTTPFetcher::setServicePriority(std::int64_t priority)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_servicePriority = priority;
}

std::int64_t QRZHTTPFetcher::servicePriority() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_servicePriority;
}

std::string QRZHTTPFetcher::serviceHost() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_serviceHost;
}

void QRZHTTPFetcher::performOnStartThread(std::function<void()> fn)
{
    RunLoop* loop = nullptr;
    bool here = true;
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        // Runs at once with a delegate queue, with no recorded start loop, or on the start thread;
        // otherwise it is posted to the start loop.
        here = m_delegateQueue || !m_startLoop || m_startThread == std::this_thread::get_id();
        loop = m_startLoop;
    }
    if (here)
    {
        fn();
    }
    else
    {
        loop->post(std::move(fn));
    }
}

// User-agent functions.

std::optional<std::string> QRZCleanedUserAgentString(const std::optional<std::string>& text)
{
    if (!text)
    {
        return std::nullopt;
    }
    static constexpr const char* REMOVED = "()<>@;:\\\"/[]?={}";
    std::string out;
    for (char c : *text)
    {
        // Spaces and commas become '_', other whitespace and the listed separators are dropped:
        // "My App (beta)" gives "My_App_beta".
        if (c == ' ' || c == ',')
        {
            out += '_';
        }
        else if (std::isspace(static_cast<unsigned char>(c)) || std::strchr(REMOVED, c) != nullptr)
        {
            continue;
        }
        else
        {
            out += c;
        }
    }
    return out;
}

std::string QRZSystemVersionString()
{
    // Computed once per process; the release field is used as it is, without cleaning, and "unk"
    // replaces the whole string if uname fails.
    static const std::string s_version = []
    {
        struct utsname name;
        if (uname(&name) != 0)
        {
            return std::string("unk");
        }
        return QRZCleanedUserAgentString(std::string(name.sysname)).value_or("") + "/" + name.release +
               " hw/" + QRZCleanedUserAgentString(std::string(name.machine)).value_or("");
    }();
    return s_version;
}

std::string QRZApplicationIdentifier()
{
    std::string identifier = QRZCleanedUserAgentString(std::string(applicationId())).value_or("");
    std::string version = QRZCleanedUserAgentString(std::string(applicationVersion())).value_or("");
    // The version is added after '/' only when it is not empty after cleaning.
    if (!version.empty())
    {
        identifier += "/" + version;
    }
    return identifier;
}

} // namespace ZORBEL
