#pragma once

#include "core/NonCopyable.h"
#include "core/String.h"
#include "core/Types.h"

#include <atomic>
#include <cstdio>
#include <memory>

namespace ZORBEL
{
// One chunk archive on its way from the network to the disk. The transfer writes into a
// temporary file ("<archive>.part"); when it ends, its completion runs on the transfer's thread:
// it closes the file, checks every member's checksum, and only a complete, undamaged archive is
// renamed to its final name. Anything else is deleted, so a half-written or damaged archive can
// never be mounted.
//
// Shared by the story manager and the transfer (which may outlive the manager: a cancelled
// transfer still completes later), hence the shared ownership; the manager learns of the end
// through the shared finished-transfer count, one atomic per frame.
class ChunkTransfer : public NonCopyable
{
public:
    enum EOutcome : u32
    {
        OUTCOME_PENDING = 0,
        // The archive is complete, its checksums pass and it sits under its final name.
        OUTCOME_COMPLETE = 1,
        // Downloaded completely, but a member is damaged or it is no archive.
        OUTCOME_DAMAGED = 2,
        // The transfer failed, stalled or was cancelled.
        OUTCOME_FAILED = 3,
    };

    // finalPath is the archive's name once complete; the file is opened at finalPath + ".part".
    ChunkTransfer(const char* finalPath, std::shared_ptr<std::atomic<u32>> finishedCount);
    // Closes a file no transfer took over.
    ~ChunkTransfer();

    // Creates the temporary file; false when it cannot be created, and the transfer has then
    // ended as failed, with the cause.
    bool openFile();
    FILE* getFile() const { return m_file; }
    const String& getFinalPath() const { return m_finalPath; }
    const String& getPartPath() const { return m_partPath; }

    // Set once, on the transfer's thread, before the finished count goes up.
    u32 getOutcome() const { return m_outcome.load(std::memory_order_acquire); }
    bool hasEnded() const { return getOutcome() != OUTCOME_PENDING; }
    // Why the archive did not complete, for the log: the downloader's cause (an HTTP status,
    // libcurl's text), a damaged member, a file that could not be written. Empty until the
    // transfer has ended and when it completed; read it only once hasEnded() is true, since the
    // transfer's thread writes it before the outcome.
    const String& getFailure() const { return m_failure; }

    // The manager gives the transfer up (it is being destroyed): an archive that completes after
    // this is deleted by the transfer, one that completed before by the caller. True when the
    // transfer had not ended yet, so the transfer deletes its own file.
    bool abandon();

    // The downloader's completion callback. userData is a heap-held std::shared_ptr<ChunkTransfer>
    // made by makeCallbackData, released here: the callback runs exactly once per download.
    static void onDownloadComplete(int id, void* userData);
    static void* makeCallbackData(const std::shared_ptr<ChunkTransfer>& transfer);

private:
    void finish(u32 status, const String& transferFailure);
    // Publishes the outcome (the failure is written before it) and counts the transfer finished.
    void end(u32 outcome);

    String m_finalPath;
    String m_partPath;
    // Written by the transfer thread until its completion, which closes it.
    FILE* m_file = nullptr;
    std::shared_ptr<std::atomic<u32>> m_finishedCount;
    // Written by the transfer thread before m_outcome, which publishes it.
    String m_failure;
    std::atomic<u32> m_outcome{OUTCOME_PENDING};
    std::atomic<bool> m_abandoned{false};
};
} // namespace ZORBEL
