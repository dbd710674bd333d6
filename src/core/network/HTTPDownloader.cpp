#include "core/network/HTTPDownloader.h"

#include "core/Buffer.h"
#include "core/LargeBlock.h"
#include "core/Log.h"
#include "core/network/ContentRange.h"

#include <curl/curl.h>

#include <pthread.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ZORBEL
{
// One accepted request. Owned by the downloader and kept for the life of the process, so a
// pointer to it stays valid on any thread once it has been looked up.
class ActiveDownload
{
public:
    HTTPDownloader* m_owner = nullptr;
    DownloadRequest m_request;
    // Written by cancelDownload on any thread, read by the transfer thread's callbacks.
    std::atomic<bool> m_cancelled{false};
    pthread_t m_thread{};
    std::atomic<float> m_progress{0.0f};
    std::atomic<u32> m_status{DOWNLOAD_QUEUED};
    int m_id = 0;
    bool m_synchronous = false;
    // The downloader's clock as it was when the transfer started, the reading at that start,
    // and the transfer time of the last progress report. Touched by the transfer thread only.
    // Whole microseconds, so that reports exactly a second apart are not lost to rounding.
    HTTPDownloader::ClockFunction m_clock = nullptr;
    void* m_clockUser = nullptr;
    u64 m_startTime = 0;
    u64 m_lastProgressTime = 0;
    // Body bytes received when progress was last reported: a report needs new ones.
    u64 m_reportedBytes = 0;
    CURL* m_easy = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    // Why a write callback refused the body; the transfer thread's only.
    String m_writeFailure;
    // Why the transfer failed, empty when it did not. Written under the owner's mutex.
    String m_failure;
    // Whether the buffer was sized from the reply's declared length (done once, on the first bytes).
    bool m_sized = false;
    // Whether the first body bytes of a file transfer have placed the file (resumed or restarted).
    bool m_placed = false;
    // Written by the transfer thread, read by transferInfo.
    std::atomic<long> m_httpStatus{0};
    std::atomic<u64> m_bytesWritten{0};
    std::atomic<bool> m_resumed{false};
    std::atomic<bool> m_rangeRefused{false};

    u64 readClock() const { return m_clock ? m_clock(m_clockUser) : Time::now(); }

    // Moves from `from` to `to` only; a cancelled download (status 5) therefore never becomes
    // transferring, failed or completed again.
    void advance(u32 from, u32 to)
    {
        u32 expected = from;
        m_status.compare_exchange_strong(expected, to);
    }
};

namespace
{
// SIGPIPE stays blocked while a transfer runs: libcurl runs with signals off (it is used from
// several threads at once), and a TLS write to a peer that has gone away must turn into a failed
// transfer, not a dead process. A synchronous transfer borrows the caller's thread, so any
// SIGPIPE it raised is discarded before the caller's mask comes back.
class SigpipeBlock : public NonCopyable
{
public:
    SigpipeBlock()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t previous;
        m_active = pthread_sigmask(SIG_BLOCK, &m_pipe, &previous) == 0 && !sigismember(&previous, SIGPIPE);
    }
    ~SigpipeBlock()
    {
        if (!m_active)
            return;
        sigset_t pending;
        if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE))
        {
            const timespec immediately{0, 0};
            sigtimedwait(&m_pipe, nullptr, &immediately);
        }
        pthread_sigmask(SIG_UNBLOCK, &m_pipe, nullptr);
    }

private:
    sigset_t m_pipe;
    bool m_active = false;
};

// Microseconds of transfer time between progress reports.
constexpr u64 PROGRESS_INTERVAL = 1000000;
// The most a buffer download reserves up front from the length the reply declares.
constexpr u64 DECLARED_SIZE_CAP = 64ull * 1024 * 1024;

int onTransferInfo(void* userData, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    ActiveDownload* download = static_cast<ActiveDownload*>(userData);
    if (download->m_cancelled.load())
        return 1; // non-zero: libcurl aborts the transfer

    // Transfer time; a clock read behind the start counts as the start.
    const u64 reading = download->readClock();
    const u64 now = reading > download->m_startTime ? reading - download->m_startTime : 0;
    // Only new bytes are progress: a server that has stopped sending is not reported as moving.
    const u64 bytes = received > 0 ? u64(received) : 0;
    if (now >= download->m_lastProgressTime + PROGRESS_INTERVAL && bytes > download->m_reportedBytes)
    {
        download->m_lastProgressTime = now;
        download->m_reportedBytes = bytes;
        const float progress = total >= 1 ? static_cast<float>(received) / static_cast<float>(total) : 0.0f;
        download->m_progress.store(progress);
        const DownloadRequest& request = download->m_request;
        if (request.m_onProgress)
            request.m_onProgress(download->m_id, request.m_progressUserData, progress);
    }
    return 0;
}

// A write callback aborts the transfer by returning anything but the byte count it was given.
size_t abortWrite(size_t bytes)
{
    return bytes == 0 ? 1 : 0;
}

size_t onWriteBuffer(char* data, size_t size, size_t count, void* userData)
{
    ActiveDownload* download = static_cast<ActiveDownload*>(userData);
    const size_t bytes = size * count;
    if (download->m_cancelled.load())
        return abortWrite(bytes);

    Buffer* buffer = download->m_request.m_buffer;
    if (buffer && !download->m_sized)
    {
        // Sized once from the declared length rather than doubled as the bytes arrive, but never
        // beyond a cap: a reply that claims more than it sends costs at most the cap, and a
        // longer body grows the buffer as before.
        download->m_sized = true;
        curl_off_t declared = -1;
        if (download->m_easy &&
            curl_easy_getinfo(download->m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) == CURLE_OK &&
            declared > 0)
        {
            const u64 room = std::min<u64>(u64(declared), DECLARED_SIZE_CAP);
            if (u64(buffer->size()) + room <= 0xFFFFFFFFu &&
                buffer->reserve(static_cast<u32>(buffer->size() + room)))
                adviseLargeBlock(buffer->data(), buffer->capacity());
        }
    }
    void* room = nullptr;
    if (buffer && bytes <= 0xFFFFFFFFu)
        room = buffer->allocAligned(static_cast<u32>(bytes), 1);
    if (!room)
    {
        Log::error("Failed to allocate %u bytes", static_cast<unsigned>(bytes));
        return abortWrite(bytes);
    }
    std::memcpy(room, data, bytes);
    return bytes;
}

// Before the first body bytes of a file transfer: a 206 whose Content-Range continues at the
// resumed offset is written from there, one that starts at 0 (the whole body sent as a range)
// starts the file over, and any other 206 is refused, so that no spliced file is ever completed.
// A reply of any other status (a server that ignored the range) starts the file over from 0.
bool placeFile(ActiveDownload* download)
{
    const DownloadRequest& request = download->m_request;
    FILE* file = request.m_file;
    long status = 0;
    if (download->m_easy)
        curl_easy_getinfo(download->m_easy, CURLINFO_RESPONSE_CODE, &status);
    if (request.m_resumeFrom > 0 && status == 206)
    {
        curl_header* field = nullptr;
        ContentRange range;
        const bool parsed =
            download->m_easy &&
            curl_easy_header(download->m_easy, "Content-Range", 0, CURLH_HEADER, -1, &field) == CURLHE_OK &&
            field && field->value && ContentRange::parse(field->value, std::strlen(field->value), range);
        // The range runs to the end of the body when the total is known.
        curl_off_t length = -1;
        if (download->m_easy)
            curl_easy_getinfo(download->m_easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        const bool toEnd = parsed && range.hasRange &&
                           (range.total == ContentRange::UNKNOWN_TOTAL || range.last + 1 == range.total) &&
                           (length < 0 || u64(length) == range.last - range.first + 1);
        if (toEnd && range.first == request.m_resumeFrom)
        {
            download->m_resumed.store(true);
            return std::fseek(file, static_cast<long>(request.m_resumeFrom), SEEK_SET) == 0;
        }
        if (!toEnd || range.first != 0)
        {
            download->m_rangeRefused.store(true);
            download->m_writeFailure.format("the reply's Content-Range \"%s\" does not continue at byte %llu",
                                            field && field->value ? field->value : "",
                                            static_cast<unsigned long long>(request.m_resumeFrom));
            return false;
        }
    }
    if (request.m_resumeFrom == 0)
        return true;
    return std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0 && ftruncate(fileno(file), 0) == 0;
}

size_t onWriteFile(char* data, size_t size, size_t count, void* userData)
{
    ActiveDownload* download = static_cast<ActiveDownload*>(userData);
    const size_t bytes = size * count;
    const DownloadRequest& request = download->m_request;
    if (download->m_cancelled.load() || !request.m_file)
        return abortWrite(bytes);
    if (!download->m_placed)
    {
        download->m_placed = true;
        if (!placeFile(download))
            return abortWrite(bytes);
    }
    const u64 written = download->m_bytesWritten.load();
    const u64 base = download->m_resumed.load() ? request.m_resumeFrom : 0;
    if (request.m_maxBytes > 0 && base + written + bytes > request.m_maxBytes)
    {
        Log::warning("HTTPDownloader: download %d exceeds its limit of %llu bytes", download->m_id,
                     static_cast<unsigned long long>(request.m_maxBytes));
        download->m_writeFailure.format("the body exceeds the limit of %llu bytes",
                                        static_cast<unsigned long long>(request.m_maxBytes));
        return abortWrite(bytes);
    }
    const size_t stored = std::fwrite(data, 1, bytes, request.m_file);
    download->m_bytesWritten.store(written + stored);
    if (stored != bytes)
        download->m_writeFailure = "the body cannot be written to the file";
    return stored;
}

bool configure(CURL* easy, ActiveDownload* download, long connectTimeout, long stallTimeout)
{
    const bool toFile = download->m_request.m_destination == DOWNLOAD_TO_FILE;
    bool ok = true;
    ok = ok && curl_easy_setopt(easy, CURLOPT_URL, download->m_request.m_url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_USERAGENT, "libcurl-agent/1.0") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onTransferInfo) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFODATA, download) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, download) == CURLE_OK;
    if (toFile)
        ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onWriteFile) == CURLE_OK;
    else
        ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onWriteBuffer) == CURLE_OK;

    // Only web URLs are fetched: a URL from a listing must not read local files or reach
    // other services.
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // An error status is a failed download, and its error page is not written to the target.
    ok = ok && curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, connectTimeout) == CURLE_OK;
    // Below one byte a second for the stall time counts as stalled.
    ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, stallTimeout) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, download->m_errorBuffer) == CURLE_OK;
    const DownloadRequest& request = download->m_request;
    if (request.m_caFile.hasText())
        ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, request.m_caFile.c_str()) == CURLE_OK;
    if (toFile && request.m_resumeFrom > 0)
    {
        // A plain range rather than libcurl's resume, which fails on a 200: here a server that
        // ignores the range simply sends the whole file again.
        char range[32];
        std::snprintf(range, sizeof(range), "%llu-", static_cast<unsigned long long>(request.m_resumeFrom));
        ok = ok && curl_easy_setopt(easy, CURLOPT_RANGE, range) == CURLE_OK;
    }
    return ok;
}

// Drives the multi handle until its one transfer has ended.
void runTransfer(CURLM* multi)
{
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK)
        return;
    while (running > 0)
    {
        fd_set readSet;
        fd_set writeSet;
        fd_set errorSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_ZERO(&errorSet);
        int maxFd = -1;
        if (curl_multi_fdset(multi, &readSet, &writeSet, &errorSet, &maxFd) != CURLM_OK)
            return;

        long waitMs = -1;
        curl_multi_timeout(multi, &waitMs);
        if (waitMs < 0 || waitMs >= 2000)
            waitMs = 1000;
        // With no socket to watch libcurl is busy with something select cannot see (a name
        // lookup, say); poll it again soon rather than sleeping the whole time-out.
        if (maxFd < 0 && waitMs > 100)
            waitMs = 100;

        if (waitMs > 0)
        {
            timeval wait{};
            wait.tv_sec = waitMs / 1000;
            wait.tv_usec = (waitMs % 1000) * 1000;
            select(maxFd + 1, &readSet, &writeSet, &errorSet, &wait);
        }
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            return;
    }
}
} // namespace

HTTPDownloader::HTTPDownloader()
    : m_activeId(-1), m_nextId(1), m_connectTimeout(DEFAULT_CONNECT_TIMEOUT_SECONDS),
      m_stallTimeout(DEFAULT_STALL_TIMEOUT_SECONDS), m_clock(nullptr), m_clockUser(nullptr)
{
}

HTTPDownloader* HTTPDownloader::getInstance()
{
    // Thread-safe first use; libcurl's global state lives as long as the downloader.
    static HTTPDownloader* s_instance = []
    {
        curl_global_init(CURL_GLOBAL_ALL);
        return new HTTPDownloader();
    }();
    return s_instance;
}

int HTTPDownloader::addDownload(const DownloadRequest& request, bool synchronous)
{
    ActiveDownload* download = new ActiveDownload();
    download->m_owner = this;
    download->m_request = request;
    download->m_synchronous = synchronous;

    int id = 0;
    {
        Mutex::Auto lock(m_mutex);
        id = m_nextId++;
        download->m_id = id;
        m_downloads.insert(static_cast<u32>(id), download);
        // A synchronous request is transferred right here and never queued, so it cannot be
        // started a second time from the queue.
        if (!synchronous)
            m_queue.pushBack(id);
    }

    if (synchronous)
        fetchUrl(download);
    else
        processDownloadQueue();
    return id;
}

u32 HTTPDownloader::checkDownloadStatus(int id)
{
    Mutex::Auto lock(m_mutex);
    const ActiveDownload* download = findDownload(id);
    if (!download)
        return DOWNLOAD_UNKNOWN;
    return download->m_status.load();
}

bool HTTPDownloader::cancelDownload(int id)
{
    Mutex::Auto lock(m_mutex);
    ActiveDownload* download = findDownload(id);
    if (!download)
        return false;
    download->m_cancelled.store(true);
    download->m_status.store(DOWNLOAD_CANCELLED);
    return true;
}

bool HTTPDownloader::transferInfo(int id, DownloadTransferInfo& info)
{
    Mutex::Auto lock(m_mutex);
    const ActiveDownload* download = findDownload(id);
    if (!download)
        return false;
    info.httpStatus = download->m_httpStatus.load();
    info.bytesWritten = download->m_bytesWritten.load();
    info.resumed = download->m_resumed.load();
    info.rangeRefused = download->m_rangeRefused.load();
    info.failure = download->m_failure;
    return true;
}

ActiveDownload* HTTPDownloader::findDownload(int id) const
{
    ActiveDownload* download = nullptr;
    return m_downloads.find(static_cast<u32>(id), &download) ? download : nullptr;
}

void HTTPDownloader::setTimeouts(u32 connectSeconds, u32 stallSeconds)
{
    m_connectTimeout.store(connectSeconds);
    m_stallTimeout.store(stallSeconds);
}

void HTTPDownloader::setClock(ClockFunction clock, void* clockUser)
{
    Mutex::Auto lock(m_mutex);
    m_clock = clock;
    m_clockUser = clockUser;
}

void HTTPDownloader::processDownloadQueue()
{
    for (;;)
    {
        ActiveDownload* unstarted = nullptr;
        {
            Mutex::Auto lock(m_mutex);
            if (m_activeId != -1 || m_queue.isEmpty())
                return;
            const int id = m_queue.head()->value;
            m_queue.remove(m_queue.head());
            ActiveDownload* download = findDownload(id);
            if (!download)
                continue;
            m_activeId = id;
            if (startTransferThread(download))
                return;
            m_activeId = -1;
            unstarted = download;
            // For transferInfo: the requester logs the cause with its URL; the line below has only the id.
            download->m_failure = "no transfer thread could be started";
        }
        // No thread could be made for it: it fails here, and the next queued download gets its turn.
        Log::error("HTTPDownloader: could not start a transfer thread for download %d", unstarted->m_id);
        unstarted->advance(DOWNLOAD_QUEUED, DOWNLOAD_FAILED);
        const DownloadRequest& request = unstarted->m_request;
        if (request.m_onComplete)
            request.m_onComplete(unstarted->m_id, request.m_completeUserData);
    }
}

bool HTTPDownloader::startTransferThread(ActiveDownload* download)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    // Nobody joins a transfer thread; its record outlives it.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const bool started = pthread_create(&download->m_thread, &attributes, &transferThreadProc, download) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

void* HTTPDownloader::transferThreadProc(void* argument)
{
    ActiveDownload* download = static_cast<ActiveDownload*>(argument);
    download->m_owner->fetchUrl(download);
    return nullptr;
}

void HTTPDownloader::fetchUrl(ActiveDownload* download)
{
    // Held until the completion callback has returned.
    SigpipeBlock block;
    download->advance(DOWNLOAD_QUEUED, DOWNLOAD_TRANSFERRING);
    // Cancelled while it waited: it ends without touching the network.
    if (download->m_cancelled.load())
    {
        markDownloadEnded(download);
        return;
    }

    {
        Mutex::Auto lock(m_mutex);
        download->m_clock = m_clock;
        download->m_clockUser = m_clockUser;
    }
    download->m_startTime = download->readClock();

    CURLM* multi = curl_multi_init();
    CURL* easy = curl_easy_init();
    download->m_easy = easy;

    bool done = false;
    CURLcode result = CURLE_FAILED_INIT;
    if (multi && easy &&
        configure(easy, download, static_cast<long>(m_connectTimeout.load()),
                  static_cast<long>(m_stallTimeout.load())) &&
        curl_multi_add_handle(multi, easy) == CURLM_OK)
    {
        runTransfer(multi);

        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
        {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            {
                done = true;
                result = message->data.result;
            }
        }
        curl_multi_remove_handle(multi, easy);
    }

    long httpStatus = 0;
    if (easy)
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &httpStatus);
    download->m_httpStatus.store(httpStatus);
    // A redirect or any other status that is not a success is not the body that was asked for.
    bool succeeded = done && result == CURLE_OK && httpStatus >= 200 && httpStatus <= 299;
    // An empty 206 never reached the write callback that places the file.
    if (succeeded && download->m_request.m_destination == DOWNLOAD_TO_FILE && !download->m_placed &&
        download->m_request.m_file)
        succeeded = placeFile(download);
    if (!succeeded)
    {
        // The first cause that explains the rest: a body refused here, an error status, then
        // libcurl's own account.
        String failure;
        if (download->m_cancelled.load())
            failure = "cancelled";
        else if (download->m_writeFailure.hasText())
            failure = download->m_writeFailure;
        else if (httpStatus != 0 && (httpStatus < 200 || httpStatus > 299))
            failure.format("HTTP status %ld", httpStatus);
        else if (!done)
            failure = "the transfer could not be started";
        else if (result != CURLE_OK)
            failure = download->m_errorBuffer[0] ? download->m_errorBuffer : curl_easy_strerror(result);
        else
            failure = "the transfer did not complete";
        Mutex::Auto lock(m_mutex);
        download->m_failure = failure;
    }
    download->advance(DOWNLOAD_TRANSFERRING, succeeded ? DOWNLOAD_COMPLETED : DOWNLOAD_FAILED);

    download->m_easy = nullptr;
    if (easy)
        curl_easy_cleanup(easy);
    if (multi)
        curl_multi_cleanup(multi);
    markDownloadEnded(download);
}

void HTTPDownloader::markDownloadEnded(ActiveDownload* download)
{
    {
        Mutex::Auto lock(m_mutex);
        if (m_activeId == download->m_id)
            m_activeId = -1;
    }
    // The next transfer starts before this one's completion callback runs.
    processDownloadQueue();

    const DownloadRequest& request = download->m_request;
    if (request.m_onComplete)
        request.m_onComplete(download->m_id, request.m_completeUserData);
}
} // namespace ZORBEL
