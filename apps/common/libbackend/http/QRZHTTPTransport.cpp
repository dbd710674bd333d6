/*
 * Runs every HTTP transfer through libcurl on one background thread. A transfer builds its own
 * easy handle in configure() on the caller's thread, then asks the network thread to add it. That
 * thread applies queued add and remove commands, drives all handles with curl_multi_perform, and
 * turns each finished handle into an end event. libcurl calls the header, write and progress
 * callbacks during that perform call, on the same thread. They turn the traffic into events and
 * pass them to the sink through emit, whose lock lets cancel() cut delivery off. Body blocks go
 * back into a small per-transfer free list for reuse.
 */
#include "libbackend/http/QRZHTTPTransport.h"

#include "core/Log.h"
#include "libbackend/http/QRZResponseHeaderParser.h"

#include <curl/curl.h>

#include <pthread.h>
#include <signal.h>

#include <cmath>
#include <condition_variable>
#include <deque>
#include <thread>
#include <unordered_map>

namespace ZORBEL
{

namespace
{
// Given to libcurl as CURLOPT_BUFFERSIZE, 256 KiB.
constexpr long TRANSFER_BUFFER_SIZE = 256L * 1024L;
// Data events in flight at once rarely exceed a few; more free blocks would only hold memory.
constexpr std::size_t MAX_FREE_CHUNKS = 8;
} // namespace

// Defined here, not in the header, so only this file depends on QRZResponseHeaderParser.
struct QRZTransfer::Parser
{
    QRZResponseHeaderParser parser;
};

// The one thread that drives libcurl. Commands (add, remove) are queued under a lock and picked
// up between polls; curl_multi_wakeup ends a poll early.
class QRZNetworkThread : public NonCopyable
{
public:
    // Function-local static: built on first use, which also initialises libcurl and starts the
    // thread. It is destroyed at program exit, which joins the thread.
    static QRZNetworkThread& instance()
    {
        static QRZNetworkThread s_thread;
        return s_thread;
    }

    // The command only takes effect on the network thread, so m_running is never touched
    // elsewhere. The wakeup is sent after the lock is released.
    void add(std::shared_ptr<QRZTransfer> transfer)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_commands.push_back({true, std::move(transfer)});
        }
        curl_multi_wakeup(m_multi);
    }

    // A remove for a handle that was never added, or has already finished, does nothing, because
    // the erase below finds no entry.
    void remove(std::shared_ptr<QRZTransfer> transfer)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_commands.push_back({false, std::move(transfer)});
        }
        curl_multi_wakeup(m_multi);
    }

private:
    // Holds a shared_ptr, so the transfer stays alive while queued even if every caller has let it
    // go.
    struct Command
    {
        bool add;
        std::shared_ptr<QRZTransfer> transfer;
    };

    // libcurl is initialised before the multi handle is created. The thread starts last because
    // run() uses m_multi and the command queue at once.
    QRZNetworkThread()
    {
        curl_global_init(CURL_GLOBAL_ALL);
        m_multi = curl_multi_init();
        m_thread = std::thread([this] { run(); });
    }

    // After the join only this thread touches m_running. Handles still running are detached and
    // released without an end event, and queued commands are dropped with the deque.
    ~QRZNetworkThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        curl_multi_wakeup(m_multi);
        m_thread.join();
        for (auto& [easy, transfer] : m_running)
        {
            curl_multi_remove_handle(m_multi, easy);
        }
        m_running.clear();
        curl_multi_cleanup(m_multi);
    }

    // Each pass checks for stop, applies commands, performs, reports finished handles, then waits.
    // Commands come first, so a handle removed by cancel() gets no further callbacks and a new one
    // starts in the same pass.
    void run()
    {
        // A TLS write to a peer that has gone away must fail the transfer, not end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // Blocks SIGPIPE only on this thread; CURLOPT_NOSIGNAL keeps libcurl itself from
        // installing handlers.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (;;)
        {
            std::deque<Command> commands;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stopping)
                {
                    return;
                }
                // Swapping empties the shared queue at once, so add() and remove() never wait
                // while the commands are applied and the transfers run.
                commands.swap(m_commands);
            }
            for (Command& command : commands)
            {
                CURL* easy = static_cast<CURL*>(command.transfer->m_easy);
                if (command.add)
                {
                    // A transfer cancelled before its add was picked up is never attached, so its
                    // callbacks never run.
                    if (!command.transfer->m_cancelled.load() &&
                        curl_multi_add_handle(m_multi, easy) == CURLM_OK)
                    {
                        m_running[easy] = command.transfer;
                    }
                }
                else if (m_running.erase(easy) > 0)
                {
                    // Only detached when still tracked; a handle already finished and reported is
                    // left alone.
                    curl_multi_remove_handle(m_multi, easy);
                }
            }
            int running = 0;
            curl_multi_perform(m_multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi, &left))
            {
                if (message->msg != CURLMSG_DONE)
                {
                    continue;
                }
                // A handle that is not tracked has already been removed by a cancel; it is
                // skipped.
                auto it = m_running.find(message->easy_handle);
                if (it == m_running.end())
                {
                    continue;
                }
                // Copied before the erase so the transfer outlives the emit even if m_running held
                // the last reference.
                std::shared_ptr<QRZTransfer> transfer = it->second;
                m_running.erase(it);
                curl_multi_remove_handle(m_multi, message->easy_handle);
                QRZTransferEvent end;
                end.kind = QRZTransferEvent::KIND_END;
                end.curlCode = static_cast<int>(message->data.result);
                end.curlMessage = curl_easy_strerror(message->data.result);
                // Read on the thread that set it in onWrite, so no lock is needed. A body-limit
                // abort ends with libcurl's write error and this flag set.
                end.limitExceeded = transfer->m_limitExceeded;
                transfer->emit(std::move(end));
            }
            // Waits up to 1000 ms for socket activity or a wakeup; libcurl shortens the wait to
            // its own next timer.
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
    }

    CURLM* m_multi = nullptr;
    std::mutex m_mutex;
    std::deque<Command> m_commands;
    bool m_stopping = false;
    // Network thread only.
    std::unordered_map<CURL*, std::shared_ptr<QRZTransfer>> m_running;
    std::thread m_thread;
};

// The easy handle is not created here; that happens in configure(), called from start().
QRZTransfer::QRZTransfer(QRZTransferOptions options, Sink sink)
    : m_options(std::move(options)), m_parser(std::make_unique<Parser>()), m_sink(std::move(sink))
{
}

// The easy handle is freed before the header list, since libcurl uses the list without copying it.
QRZTransfer::~QRZTransfer()
{
    if (m_easy)
    {
        curl_easy_cleanup(static_cast<CURL*>(m_easy));
    }
    if (m_headerList)
    {
        curl_slist_free_all(static_cast<curl_slist*>(m_headerList));
    }
}

// Options are chained with ok, so after the first refusal the rest are skipped and false is
// returned. m_easy is already stored, so the destructor still frees the handle.
bool QRZTransfer::configure()
{
    // Make sure the library is initialised before the first easy handle.
    (void)QRZNetworkThread::instance();
    CURL* easy = curl_easy_init();
    if (!easy)
    {
        return false;
    }
    m_easy = easy;
    const QRZURLRequest& request = m_options.request;
    double timeout =
        request.timeoutInterval > 0 ? request.timeoutInterval : QRZURLRequest::DEFAULT_TIMEOUT_INTERVAL;
    // Timeout 30 gives 30000 ms and a 30 s stall window; 0.4 gives 400 ms and ceil to 1 s; zero or
    // negative uses the default. Values are capped at one day.
    long timeoutMs = static_cast<long>(std::min(timeout, 86400.0) * 1000.0);
    long stallSeconds = std::max(1L, static_cast<long>(std::ceil(std::min(timeout, 86400.0))));
    bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.url->string().c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PRIVATE, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    // Redirects are not followed; a 3xx response is reported as it is.
    ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (!m_options.caFile.empty())
    {
        ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, m_options.caFile.c_str()) == CURLE_OK;
    }
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // Larger reads mean fewer events handed across threads for a large body.
    ok = ok && curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, TRANSFER_BUFFER_SIZE) == CURLE_OK;
    // No total-time limit is set: the timeout bounds connecting, and the two stall options abort
    // only when under 1 byte/s for stallSeconds, so a slow but steady body is not cut off.
    ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &QRZTransfer::onHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERDATA, this) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &QRZTransfer::onWrite) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK;
    // Turns on the progress callback, which sends upload progress and aborts cancelled transfers.
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &QRZTransfer::onProgress) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this) == CURLE_OK;
    // The caller's Accept-Encoding header, if any, is sent as is; libcurl does not decode.
    const std::string& method = request.method;
    if (method == "GET")
    {
        ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    }
    else if (method == "HEAD")
    {
        ok = ok && curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
    }
    else
    {
        if (method != "POST")
        {
            ok = ok && curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
        }
        // POST always sends a body, even an empty one; other methods send one only when it is
        // non-empty. The explicit size lets bodies with zero bytes go out whole. POSTFIELDS points
        // into m_options, which lives as long as the handle.
        if (method == "POST" || !request.body.empty())
        {
            ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                        static_cast<curl_off_t>(request.body.size())) == CURLE_OK;
            ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_options.request.body.data()) == CURLE_OK;
        }
    }
    curl_slist* list = nullptr;
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers)
    {
        if (name.find_first_of("\r\n:") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos)
        {
            // A header that would break the request's framing is not sent.
            continue;
        }
        hasExpect = hasExpect || QRZEqualsIgnoringCase(name, "Expect");
        // libcurl sends "Name;" as a header with an empty value, while "Name:" would remove it; an
        // empty X-Tag becomes "X-Tag;".
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* next = curl_slist_append(list, line.c_str());
        // On allocation failure the list built so far is kept so the destructor still frees it.
        ok = ok && next;
        list = next ? next : list;
    }
    if (!hasExpect)
    {
        // Bodies go at once; a 100-continue round trip only slows small requests.
        curl_slist* next = curl_slist_append(list, "Expect:");
        list = next ? next : list;
    }
    // Stored before the setopt so it is freed even if a later step fails.
    m_headerList = list;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list) == CURLE_OK;
    if (m_options.offerCredential)
    {
        ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPAUTH,
                                    static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST)) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_USERNAME, m_options.user.c_str()) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_PASSWORD, m_options.password.c_str()) == CURLE_OK;
    }
    return ok;
}

// Needs the transfer to be owned by a shared_ptr for shared_from_this.
bool QRZTransfer::start()
{
    if (!m_options.request.url || !configure())
    {
        return false;
    }
    QRZNetworkThread::instance().add(shared_from_this());
    return true;
}

// The exchange makes a second call a no-op. Clearing the sink under m_sinkMutex waits out any emit
// in progress, so none follows the return. The callbacks then see m_cancelled and make libcurl
// abort.
void QRZTransfer::cancel()
{
    {
        std::lock_guard<std::mutex> lock(m_sinkMutex);
        if (m_cancelled.exchange(true))
        {
            return;
        }
        m_sink = nullptr;
    }
    if (m_easy)
    {
        QRZNetworkThread::instance().remove(shared_from_this());
    }
}

// The sink runs under m_sinkMutex, so it must not call cancel() on the same transfer: std::mutex
// is not recursive.
void QRZTransfer::emit(QRZTransferEvent&& event)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    if (m_sink)
    {
        m_sink(std::move(event));
    }
}

std::size_t QRZTransfer::onHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* self = static_cast<QRZTransfer*>(user);
    std::size_t length = size * count;
    if (self->m_cancelled.load(std::memory_order_acquire))
    {
        return 0;
    }
    // true once a response's header block is complete. m_bodyBytes is reset so the body limit
    // counts each response alone.
    if (self->m_parser->parser.feedLine(std::string_view(data, length), *self->m_options.request.url))
    {
        self->m_bodyBytes = 0;
        QRZTransferEvent event;
        event.kind = QRZTransferEvent::KIND_RESPONSE;
        event.response = self->m_parser->parser.takeResponse();
        self->emit(std::move(event));
    }
    return length;
}

// Limit 100 with chunks of 60 then 50: the first is delivered; the second brings the total to 110,
// sets m_limitExceeded and returns 0, which libcurl treats as a write error.
std::size_t QRZTransfer::onWrite(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* self = static_cast<QRZTransfer*>(user);
    std::size_t length = size * count;
    if (self->m_cancelled.load(std::memory_order_acquire))
    {
        return 0;
    }
    self->m_bodyBytes += length;
    if (self->m_bodyBytes > self->m_options.bodyLimit)
    {
        self->m_limitExceeded = true;
        return 0;
    }
    QRZTransferEvent event;
    event.kind = QRZTransferEvent::KIND_DATA;
    {
        std::lock_guard<std::mutex> lock(self->m_chunkMutex);
        if (!self->m_freeChunks.empty())
        {
            event.data = std::move(self->m_freeChunks.back());
            self->m_freeChunks.pop_back();
        }
    }
    // assign reuses a recycled block's capacity when it is large enough.
    event.data.assign(data, length);
    self->emit(std::move(event));
    return length;
}

// Blocks with no capacity are dropped; others are cleared, and at most MAX_FREE_CHUNKS are kept,
// with any extra freed.
void QRZTransfer::recycleChunk(std::string&& chunk)
{
    if (chunk.capacity() == 0)
    {
        return;
    }
    chunk.clear();
    std::lock_guard<std::mutex> lock(m_chunkMutex);
    if (m_freeChunks.size() < MAX_FREE_CHUNKS)
    {
        m_freeChunks.push_back(std::move(chunk));
    }
}

// A non-zero return aborts the transfer. Only upload counters are used: ulNow 16384 then 65536
// yields events of 16384 and 49152 bytes; an unchanged count sends nothing.
int QRZTransfer::onProgress(void* user, long long, long long, long long ulTotal, long long ulNow)
{
    auto* self = static_cast<QRZTransfer*>(user);
    if (self->m_cancelled.load(std::memory_order_acquire))
    {
        return 1;
    }
    std::uint64_t now = ulNow > 0 ? static_cast<std::uint64_t>(ulNow) : 0;
    if (now > self->m_lastSent)
    {
        QRZTransferEvent event;
        event.kind = QRZTransferEvent::KIND_SENT;
        event.bytesWritten = now - self->m_lastSent;
        event.totalWritten = now;
        event.totalExpected = ulTotal > 0 ? static_cast<std::uint64_t>(ulTotal) : 0;
        self->m_lastSent = now;
        self->emit(std::move(event));
    }
    return 0;
}

// A body-limit abort ends with CURLE_WRITE_ERROR, so it maps to -1.
std::int64_t QRZURLErrorCodeForCurlCode(int curlCode)
{
    switch (static_cast<CURLcode>(curlCode))
    {
    case CURLE_OPERATION_TIMEDOUT:
        return -1001;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return -1005;
    case CURLE_COULDNT_RESOLVE_HOST:
        return -1003;
    case CURLE_COULDNT_CONNECT:
        return -1004;
    case CURLE_PEER_FAILED_VERIFICATION:
        return -1202;
    default:
        return -1;
    }
}

} // namespace ZORBEL
