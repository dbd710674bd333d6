#pragma once

// One HTTP request to the collector, run at once on a helper thread of its own (one blocking libcurl
// transfer), its result posted to the completion loop. Redirects are not followed: a 3xx is an
// answer. Peer and host are always verified; only http and https are spoken.

#include "core/NonCopyable.h"
#include "libanalytics/QRWRequestBuilder.h"
#include "libanalytics/QRWUtil.h"
#include "libbackend/base/RunLoop.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace ZORBEL
{

struct QRWResponse
{
    // The HTTP status; 0 when no response arrived.
    long status = 0;
    // Header names lower-cased; the last value of a repeated header.
    std::map<std::string, std::string> headers;
    std::string data;
    // Set when the transfer failed (with whatever response had arrived) or was cancelled.
    std::optional<QRWError> error;

    std::string header(const std::string& lowerName) const;
};

struct QRWConnectionOptions
{
    // Certificate authorities (PEM); empty: the system's.
    std::string caFile;
    long timeoutSeconds = 60;
    // Not 0: the whole transfer's limit, instead of timeoutSeconds.
    long timeoutMilliseconds = 0;
};

class QRWURLConnection : public NonCopyable
{
public:
    using Handler = std::function<void(QRWResponse)>;
    static constexpr const char* ERROR_DOMAIN = "QRWURLConnection";
    static constexpr long ERROR_CANCELLED = -999;

    // Starts at once; handler runs on completion, on the completion loop, exactly once.
    QRWURLConnection(QRWRequest request, RunLoop& completion, Handler handler, QRWConnectionOptions options);
    // Cancels a transfer still running and waits for its thread.
    virtual ~QRWURLConnection();

    // The handler gets a cancellation error (hits of the request stay unsent).
    virtual void cancel();

    // Process-wide: every request answers 200 without sending anything.
    static void setDryRun(bool dryRun);
    static bool dryRun();

    // Runs the request on the calling thread (the crash reporter's last send).
    static QRWResponse sendSynchronously(const QRWRequest& request, const QRWConnectionOptions& options,
                                         const std::atomic<bool>* cancelled = nullptr);

protected:
    // For fakes of tests: nothing is started.
    QRWURLConnection() = default;

private:
    std::atomic<bool> m_cancelled{false};
    std::thread m_thread;
};

// Makes the connections of a dispatcher; tests count and script them.
using QRWConnectionFactory = std::function<std::unique_ptr<QRWURLConnection>(
    QRWRequest request, RunLoop& completion, QRWURLConnection::Handler handler)>;

} // namespace ZORBEL
