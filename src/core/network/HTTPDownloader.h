#pragma once

#include "core/Mutex.h"
#include "core/NonCopyable.h"
#include "core/THashTable.h"
#include "core/TLinkedList.h"
#include "core/Time.h"
#include "core/Types.h"
#include "core/network/DownloadRequest.h"

#include <atomic>

namespace ZORBEL
{
class ActiveDownload;

// The process-wide HTTP(S) downloader. Requests are queued and transferred strictly one after
// another, each on a thread created for it; the caller gets an id back at once and reads the
// outcome with checkDownloadStatus(). Completion and progress callbacks run on the transfer's
// thread. Records of every download stay for the life of the process, so a status can be
// asked for any id ever issued.
//
// Transfers fetch only http and https URLs, verify TLS peers and host names, count a reply
// with a final HTTP status outside 200-299 as failed, and give up on a server that does not connect
// or stops sending within the configured time, so that one stalled server cannot hold up
// every download queued behind it.
class HTTPDownloader : public NonCopyable
{
public:
    static constexpr u32 DEFAULT_CONNECT_TIMEOUT_SECONDS = 30;
    static constexpr u32 DEFAULT_STALL_TIMEOUT_SECONDS = 60;

    // Returns the current time in microseconds; `user` is the pointer given with the function.
    using ClockFunction = Time::ClockFunction;

    // Created on first use (which also initialises libcurl) and never destroyed.
    static HTTPDownloader* getInstance();

    // Queues a copy of the request and returns its id (ids start at 1). A synchronous request
    // is transferred at once on the calling thread, beside any queued transfer, and its
    // completion callback has run when this returns. An asynchronous one may also end, and its
    // completion callback run, before this returns.
    int addDownload(const DownloadRequest& request, bool synchronous);

    // One of EDownloadStatus; DOWNLOAD_UNKNOWN for an id never issued.
    u32 checkDownloadStatus(int id);
    // The reply's status, the bytes written, whether it resumed and why it failed; false for an
    // unknown id.
    // Final once the completion callback runs.
    bool transferInfo(int id, DownloadTransferInfo& info);

    // False for an unknown id. Otherwise the download is marked cancelled (its status is 5 from
    // now on): a running transfer stops at libcurl's next callback, a queued one ends without
    // transferring when its turn comes, and either way its completion callback runs once.
    bool cancelDownload(int id);

    // Applies to transfers started afterwards: the time allowed to connect (name lookup
    // included), and how long a transfer may go without receiving a byte before it fails.
    // 0 leaves the first to libcurl's default and turns the second off.
    void setTimeouts(u32 connectSeconds, u32 stallSeconds);

    // Changes the time source that spaces progress reports (null: the monotonic clock), for
    // tests and replays. A transfer reads the clock it started with until it ends, so the
    // source must outlive the transfers started while it was set.
    void setClock(ClockFunction clock, void* clockUser);

private:
    HTTPDownloader();
    ~HTTPDownloader() = default;

    // The record of an issued id, or null; the caller holds m_mutex.
    ActiveDownload* findDownload(int id) const;
    void processDownloadQueue();
    bool startTransferThread(ActiveDownload* download);
    void fetchUrl(ActiveDownload* download);
    void markDownloadEnded(ActiveDownload* download);

    static void* transferThreadProc(void* argument);

    THashTable<ActiveDownload*> m_downloads;
    TLinkedList<int> m_queue;
    int m_activeId;
    int m_nextId;
    Mutex m_mutex;
    std::atomic<u32> m_connectTimeout;
    std::atomic<u32> m_stallTimeout;
    // Guarded by m_mutex; each transfer takes a copy when it starts.
    ClockFunction m_clock;
    void* m_clockUser;
};
} // namespace ZORBEL
