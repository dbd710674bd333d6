#include "player/story/ChunkTransfer.h"

#include "core/Log.h"
#include "core/ZipArchive.h"
#include "core/network/DownloadRequest.h"
#include "core/network/HTTPDownloader.h"

#include <cstdio>

namespace ZORBEL
{
namespace
{
// A complete archive whose members all pass libzip's checksum.
bool isIntact(const char* path)
{
    ZipArchive archive;
    if (!archive.open(path))
        return false;
    for (u32 i = 0; i < archive.getCount(); ++i)
    {
        ZipEntry* entry = archive.getEntry(i);
        // Directory entries have no bytes to check.
        const String& name = entry->getName();
        const u32 length = name.length();
        if (length && name[length - 1] == '/' && entry->getSize() == 0)
            continue;
        if (!entry->verify())
        {
            Log::error("StoryManager: member \"%s\" of \"%s\" is damaged", name.c_str(), path);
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
    if (m_file)
    {
        std::fclose(m_file);
        std::remove(m_partPath.c_str());
    }
}

bool ChunkTransfer::openFile()
{
    m_file = std::fopen(m_partPath.c_str(), "wb");
    return m_file != nullptr;
}

bool ChunkTransfer::abandon()
{
    m_abandoned.store(true, std::memory_order_seq_cst);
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
    const std::unique_ptr<std::shared_ptr<ChunkTransfer>> held(
        static_cast<std::shared_ptr<ChunkTransfer>*>(userData));
    (*held)->finish(HTTPDownloader::getInstance()->checkDownloadStatus(id));
}

void ChunkTransfer::finish(u32 status)
{
    // The transfer has stopped writing: the file is ours again.
    bool written = false;
    if (m_file)
    {
        written = std::fclose(m_file) == 0;
        m_file = nullptr;
    }
    u32 outcome = OUTCOME_FAILED;
    if (status == DOWNLOAD_COMPLETED && written)
    {
        if (isIntact(m_partPath.c_str()) && std::rename(m_partPath.c_str(), m_finalPath.c_str()) == 0)
            outcome = OUTCOME_COMPLETE;
        else
            outcome = OUTCOME_DAMAGED;
    }
    if (outcome != OUTCOME_COMPLETE)
        std::remove(m_partPath.c_str());
    m_outcome.store(outcome, std::memory_order_seq_cst);
    // Abandoned before the outcome was visible: nobody will mount the archive, so it goes.
    if (m_abandoned.load(std::memory_order_seq_cst) && outcome == OUTCOME_COMPLETE)
        std::remove(m_finalPath.c_str());
    if (m_finishedCount)
        m_finishedCount->fetch_add(1, std::memory_order_release);
}
} // namespace ZORBEL
