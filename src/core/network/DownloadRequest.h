#pragma once

#include "core/String.h"
#include "core/Types.h"

#include <cstdio>

namespace ZORBEL
{
class Buffer;

// Status of a download, as HTTPDownloader::checkDownloadStatus reports it.
enum EDownloadStatus : u32
{
    DOWNLOAD_QUEUED = 0,
    DOWNLOAD_TRANSFERRING = 1,
    DOWNLOAD_FAILED = 2,
    DOWNLOAD_COMPLETED = 3,
    DOWNLOAD_UNKNOWN = 4, // no download with that id; only ever a query result
    DOWNLOAD_CANCELLED = 5,
};

// Where the received body goes.
enum EDownloadDestination : u32
{
    DOWNLOAD_TO_BUFFER = 0, // appended to m_buffer
    DOWNLOAD_TO_FILE = 1,   // written to m_file at its current position
};

// Called once on the transfer's thread when the transfer has ended, whatever the outcome;
// the outcome is read with HTTPDownloader::checkDownloadStatus(id).
using DownloadCompleteCallback = void (*)(int id, void* userData);
// Called on the transfer's thread at most once a second of transfer time, and only when body bytes
// arrived since the last report (a silent server reports nothing); progress is the fraction of
// the body received (0 when the size is not known).
using DownloadProgressCallback = void (*)(int id, void* userData, float progress);

// One download as the caller describes it; passed and stored by value. The destination buffer
// and file belong to the caller and must stay valid until the completion callback has run.
struct DownloadRequest
{
    String m_url;
    DownloadCompleteCallback m_onComplete = nullptr;
    DownloadProgressCallback m_onProgress = nullptr;
    void* m_completeUserData = nullptr;
    void* m_progressUserData = nullptr;
    u32 m_destination = DOWNLOAD_TO_BUFFER;
    Buffer* m_buffer = nullptr;
    FILE* m_file = nullptr;
    // The caller's own record of the target file's name; the downloader only carries it.
    String m_fileName;
    // Not 0: asks for the body from this offset on (a file destination that already holds that
    // many bytes). A 206 reply whose Content-Range starts there is written from there; a 200
    // reply (the range ignored), or a 206 whose Content-Range covers the whole body, truncates the
    // file and writes the whole body from 0; any other 206 and a 416 reply fail.
    u64 m_resumeFrom = 0;
    // Not 0: the transfer fails once the target would hold more bytes than this (the resumed
    // offset included).
    u64 m_maxBytes = 0;
    // Not empty: the PEM file of the CAs that TLS peers are verified against, instead of the
    // system's.
    String m_caFile;
};

// What a transfer brought, as HTTPDownloader::transferInfo reports it.
struct DownloadTransferInfo
{
    long httpStatus = 0;  // the last reply's status; 0 when none arrived
    u64 bytesWritten = 0; // body bytes this transfer wrote to a file destination
    bool resumed = false; // the reply continued the target from m_resumeFrom
    // A 206 reply whose Content-Range did not continue the target: nothing was written, and what
    // the target holds cannot be trusted to be continued from this server.
    bool rangeRefused = false;
    // Why the transfer failed, for people: libcurl's text ("Failed to connect to ..."), "HTTP
    // status 500", a refused Content-Range, a limit; empty when it did not fail.
    String failure;
};
} // namespace ZORBEL
