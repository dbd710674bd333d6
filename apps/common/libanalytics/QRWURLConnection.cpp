/*
 * Runs one HTTP exchange through a libcurl easy handle, either on the caller's thread
 * (sendSynchronously) or on a thread that each connection starts in its constructor. Three
 * callbacks share a Transfer record: the header and data callbacks fill the response, and the
 * progress callback reads the cancellation flag, so a cancel aborts a running transfer. A
 * process-wide dry-run flag, checked before any libcurl work, answers 200 at once. The destructor
 * sets the flag and joins the thread, so the thread, which captures this, never outlives its
 * connection.
 */
#include "libanalytics/QRWURLConnection.h"

#include "libanalytics/QRWLogger.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace ZORBEL
{
namespace
{
std::atomic<bool> s_dryRun{false};

struct Transfer
{
    QRWResponse* response;
    const std::atomic<bool>* cancelled;
};

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    std::string line(data, length);
    // A new status line (after a 100 Continue) starts a new response.
    if (line.rfind("HTTP/", 0) == 0)
    {
        transfer->response->headers.clear();
        transfer->response->data.clear();
        return length;
    }
    // Lines without a colon, such as the blank line that ends the headers, are consumed and
    // ignored.
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return length;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    const size_t first = value.find_first_not_of(" \t");
    const size_t last = value.find_last_not_of(" \t\r\n");
    // Trims spaces, tabs and the line end: "Content-Type:  text/plain\r\n" is stored as
    // "content-type" with the value "text/plain". A value made only of blanks becomes empty.
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    transfer->response->headers[name] = value;
    // Any return other than the full length would make libcurl abort the transfer.
    return length;
}

// The collector answers a few bytes; a long answer is not read further.
constexpr size_t MAX_RESPONSE_BYTES = 64 * 1024;

size_t onData(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    std::string& out = transfer->response->data;
    // Appends only what fits under the cap: with 65530 bytes held, a 100-byte chunk adds 6 and
    // later chunks add nothing. The full length is still returned, so the transfer is not aborted.
    out.append(data, std::min(length, MAX_RESPONSE_BYTES - std::min(out.size(), MAX_RESPONSE_BYTES)));
    return length;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    // A nonzero return makes libcurl abort the transfer. When no flag was given, the transfer is
    // never cancelled this way.
    return transfer->cancelled && transfer->cancelled->load() ? 1 : 0;
}

void initCurlOnce()
{
    static std::once_flag s_once;
    // curl_global_init is not thread-safe, so it runs once per process, before the first handle is
    // made.
    std::call_once(s_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
} // namespace

std::string QRWResponse::header(const std::string& lowerName) const
{
    auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
}

void QRWURLConnection::setDryRun(bool dryRun)
{
    s_dryRun.store(dryRun);
}

bool QRWURLConnection::dryRun()
{
    return s_dryRun.load();
}

QRWResponse QRWURLConnection::sendSynchronously(const QRWRequest& request,
                                                const QRWConnectionOptions& options,
                                                const std::atomic<bool>* cancelled)
{
    QRWResponse response;
    if (dryRun())
    {
        response.status = 200;
        return response;
    }
    initCurlOnce();
    Transfer transfer{&response, cancelled};
    CURL* easy = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
    {
        // libcurl sets the length of the body itself.
        if (name == "Content-Length")
            continue;
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip for bodies of a few kilobytes.
    headers = curl_slist_append(headers, "Expect:");
    // Each step runs only while every earlier one succeeded; the first failure skips the rest, and
    // the transfer is never performed.
    bool ok = easy != nullptr;
    ok = ok && curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (!options.caFile.empty())
        ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str()) == CURLE_OK;
    // Stops libcurl from using signals for its timeouts, which is needed when transfers run on
    // several threads.
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // Milliseconds win when set. With timeoutSeconds 60 and no milliseconds, the whole transfer
    // gets 60000 and the connect step gets 30000, the cap.
    const long timeoutMs =
        options.timeoutMilliseconds > 0 ? options.timeoutMilliseconds : options.timeoutSeconds * 1000;
    ok = ok && curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs, 30000L)) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeoutMs) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onData) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress) == CURLE_OK;
    ok = ok && curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
    if (request.method == "POST")
    {
        ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(request.body.size())) == CURLE_OK;
        // libcurl reads the body from the request without copying it, so the request must stay
        // alive until perform returns.
        ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK;
    }
    if (!ok)
    {
        response.error = QRWError{ERROR_DOMAIN, -1, "the transfer cannot be set up"};
    }
    else
    {
        const CURLcode code = curl_easy_perform(easy);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        response.status = status;
        // Cancellation is checked first, so a cancelled transfer reports the cancel error rather
        // than libcurl's abort code.
        if (cancelled && cancelled->load())
            response.error = QRWError{ERROR_DOMAIN, ERROR_CANCELLED, "cancelled"};
        else if (code != CURLE_OK)
            response.error = QRWError{ERROR_DOMAIN, static_cast<long>(code), curl_easy_strerror(code)};
    }
    curl_slist_free_all(headers);
    if (easy)
        curl_easy_cleanup(easy);
    return response;
}

QRWURLConnection::QRWURLConnection(QRWRequest request, RunLoop& completion, Handler handler,
                                   QRWConnectionOptions options)
{
    if (dryRun())
    {
        QRWResponse response;
        response.status = 200;
        completion.post([handler = std::move(handler), response = std::move(response)]() mutable
                        { handler(std::move(response)); });
        return;
    }
    // A virtual clock of the completion loop must not jump while the reply is on its way.
    completion.beginWork();
    m_thread = std::thread(
        [this, request = std::move(request), &completion, handler = std::move(handler),
         options = std::move(options)]() mutable
        {
            QRWResponse response = sendSynchronously(request, options, &m_cancelled);
            completion.post([handler = std::move(handler), response = std::move(response)]() mutable
                            { handler(std::move(response)); });
            // endWork comes after the post, so the loop's work count covers the reply until its
            // handler is queued.
            completion.endWork();
        });
}

QRWURLConnection::~QRWURLConnection()
{
    m_cancelled.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

void QRWURLConnection::cancel()
{
    // Only sets the flag; the running transfer stops at its next progress callback, and the
    // handler is still posted with the cancel error.
    m_cancelled.store(true);
}

} // namespace ZORBEL
