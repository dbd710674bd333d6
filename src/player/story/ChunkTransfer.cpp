/*
 * Downloads one chunk archive into its final path plus ".part", then closes it, checks every
 * member and renames it into place. makeCallbackData gives the downloader an owning pointer that
 * onDownloadComplete reclaims, keeping the transfer alive until then; finish picks the outcome,
 * and end publishes it, counts the transfer finished and deletes a completed archive that abandon
 * got to first.
 */
#include "player/story/ChunkTransfer.h"

#include "core/ZipArchive.h"
#include "core/network/DownloadRequest.h"
#include "core/network/HTTPDownloader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ZORBEL
{
namespace
{
// A complete archive whose members all pass libzip's checksum; otherwise failure says why.
bool isIntact(const char* path, String& failure)
{
    ZipArchive archive;
    if (!archive.open(path))
    {
        failure = "it is no readable archive";
        return false;
    }
    for (u32 i = 0; i < archive.getCount(); ++i)
    {
        ZipEntry* entry = archive.getEntry(i);
        // Directory entries have no bytes to check.
        const String& name = entry->getName();
        const u32 length = name.length();
        // A name ending in '/' with no bytes, such as "maps/", is a directory and is skipped.
        if (length && name[length - 1] == '/' && entry->getSize() == 0)
            continue;
        if (!entry->verify())
        {
            failure.format("member \"%s\" is damaged", name.c_str());
            return false;
        }
    }
    return true;
}
} // namespace

ChunkTransfer::ChunkTransfer(const char* finalPath, std::shared_ptr<std::atomic<u32>> finishedCount)
    : m_finalPath(finalPath), m_finishedCount(std::move(finishedCount))
{
    m_partPath.format("%s.part", m_finalPath.c_str());
}

ChunkTransfer::~ChunkTransfer()
{
    // An open file here means finish never ran, so the partial file is closed and deleted.
    if (m_file)
    {
        std::fclose(m_file);
        std::remove(m_partPath.c_str());
    }
}

bool ChunkTransfer::openFile()
{
    m_file = std::fopen(m_partPath.c_str(), "wb");
    if (m_file)
        return true;
    // Ended before it began: the manager finds it among the finished transfers and loses the
    // chunk as it loses any other, with this cause.
    m_failure.format("cannot create \"%s\": %s", m_partPath.c_str(), std::strerror(errno));
    end(OUTCOME_FAILED);
    return false;
}

bool ChunkTransfer::abandon()
{
    m_abandoned.store(true, std::memory_order_seq_cst);
    // True only while the transfer has not ended; the flag is stored first, the reverse of end's
    // order.
    return !hasEnded();
}

void* ChunkTransfer::makeCallbackData(const std::shared_ptr<ChunkTransfer>& transfer)
{
    return std::make_unique<std::shared_ptr<ChunkTransfer>>(transfer).release();
}

void ChunkTransfer::onDownloadComplete(int id, void* userData)
{
    if (!userData)
        return;
    // Retakes ownership of the pointer made by makeCallbackData, so this reference drops when the
    // callback returns.
    const std::unique_ptr<std::shared_ptr<ChunkTransfer>> held(
        static_cast<std::shared_ptr<ChunkTransfer>*>(userData));
    HTTPDownloader* downloader = HTTPDownloader::getInstance();
    DownloadTransferInfo transfer;
    downloader->transferInfo(id, transfer);
    (*held)->finish(downloader->checkDownloadStatus(id), transfer.failure);
}

void ChunkTransfer::finish(u32 status, const String& transferFailure)
{
    // The transfer has stopped writing: the file is ours again.
    bool written = false;
    int closeError = 0;
    if (m_file)
    {
        written = std::fclose(m_file) == 0;
        // errno is read right after fclose, before later calls can overwrite it.
        closeError = written ? 0 : errno;
        m_file = nullptr;
    }
    u32 outcome = OUTCOME_FAILED;
    // Checks run in order and the first failure sets the message: a failed transfer outranks a
    // write error, which outranks a damaged archive.
    if (status != DOWNLOAD_COMPLETED)
        m_failure = transferFailure.hasText() ? transferFailure.c_str() : "the transfer failed";
    else if (!written)
        m_failure.format("writing \"%s\" failed: %s", m_partPath.c_str(),
                         closeError ? std::strerror(closeError) : "the file was not open");
    else if (!isIntact(m_partPath.c_str(), m_failure))
        outcome = OUTCOME_DAMAGED;
    else if (std::rename(m_partPath.c_str(), m_finalPath.c_str()) != 0)
    {
        m_failure.format("\"%s\" cannot be moved into place: %s", m_partPath.c_str(), std::strerror(errno));
        outcome = OUTCOME_DAMAGED;
    }
    else
        outcome = OUTCOME_COMPLETE;
    // On success the part file was already renamed, so only failures delete it.
    if (outcome != OUTCOME_COMPLETE)
        std::remove(m_partPath.c_str());
    end(outcome);
}

void ChunkTransfer::end(u32 outcome)
{
    m_outcome.store(outcome, std::memory_order_seq_cst);
    // Abandoned before the outcome was visible: nobody will mount the archive, so it goes.
    if (m_abandoned.load(std::memory_order_seq_cst) && outcome == OUTCOME_COMPLETE)
        std::remove(m_finalPath.c_str());
    // A reader loading the count with acquire ordering then sees the outcome and failure text.
    if (m_finishedCount)
        m_finishedCount->fetch_add(1, std::memory_order_release);
}
} // namespace ZORBEL
