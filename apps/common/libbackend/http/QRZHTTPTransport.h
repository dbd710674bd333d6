#pragma once

// The fetcher's transport: one process-wide network thread drives every transfer through a
// libcurl multi handle, one easy handle per transfer. Events reach the transfer's sink on that
// thread, in order: responses (each final header block), data, sent-data progress, then exactly
// one end. Once cancel() has returned, the sink is never called again.

#include "core/NonCopyable.h"
#include "libbackend/http/QRZURLRequest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZORBEL
{

struct QRZTransferEvent
{
    enum EKind : std::uint8_t
    {
        KIND_RESPONSE = 0,
        KIND_DATA = 1,
        KIND_SENT = 2,
        KIND_END = 3,
    };
    EKind kind = KIND_DATA;
    QRZHTTPURLResponse response;                                         // KIND_RESPONSE
    std::string data;                                                    // KIND_DATA
    std::uint64_t bytesWritten = 0, totalWritten = 0, totalExpected = 0; // KIND_SENT
    // KIND_END: libcurl's result (0: done), its text, and whether the body outgrew its limit.
    int curlCode = 0;
    std::string curlMessage;
    bool limitExceeded = false;
};

struct QRZTransferOptions
{
    QRZURLRequest request; // url, method, headers (Cookie included), body, timeout
    std::string caFile;    // empty: the system's trust store
    bool offerCredential = false;
    std::string user, password;
    // Body bytes of one response beyond which the transfer ends with limitExceeded.
    std::uint64_t bodyLimit = UINT64_MAX;
};

class QRZTransfer : public NonCopyable, public std::enable_shared_from_this<QRZTransfer>
{
public:
    using Sink = std::function<void(QRZTransferEvent&&)>;

    QRZTransfer(QRZTransferOptions options, Sink sink);
    ~QRZTransfer();

    // Hands the transfer to the network thread. False when libcurl refused an option (nothing
    // will be reported then).
    bool start();
    // Stops delivery at once; the network thread drops the handle soon after. Any thread.
    void cancel();
    // Hands a data event's bytes back once they are consumed: the next data event reuses the
    // block, so a large body is not allocated and faulted in again chunk by chunk. Any thread.
    void recycleChunk(std::string&& chunk);

private:
    friend class QRZNetworkThread;
    bool configure();
    void emit(QRZTransferEvent&& event);
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user);
    static int onProgress(void* user, long long dlTotal, long long dlNow, long long ulTotal, long long ulNow);

    QRZTransferOptions m_options;
    void* m_easy = nullptr;       // CURL*, owned
    void* m_headerList = nullptr; // curl_slist*, owned
    struct Parser;
    std::unique_ptr<Parser> m_parser; // network thread only
    std::uint64_t m_bodyBytes = 0;    // network thread only
    std::uint64_t m_lastSent = 0;     // network thread only
    bool m_limitExceeded = false;     // network thread only
    std::mutex m_sinkMutex;
    Sink m_sink; // guarded by m_sinkMutex; cleared by cancel()
    std::atomic<bool> m_cancelled{false};
    std::mutex m_chunkMutex;
    std::vector<std::string> m_freeChunks; // guarded by m_chunkMutex
};

// Maps libcurl's result to an URL error code: -1001 timed out, -1005 connection lost, -1003 host
// not found, -1004 cannot connect, -1202 untrusted server certificate, -1 anything else.
std::int64_t QRZURLErrorCodeForCurlCode(int curlCode);

} // namespace ZORBEL
