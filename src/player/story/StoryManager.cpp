/*
 * Streams a story. readManifest downloads and parses the manifest, registers its files with the
 * network file system, and creates one StoryFSM per machine and one Archive per chunk. download()
 * starts a ChunkTransfer for a chunk. checkDownloads, run from onUpdate and from the startup wait,
 * mounts each archive whose transfer has ended or withdraws its files. The finished count shared
 * with the transfers lets it skip the scan when nothing has ended. Story states reach the host
 * through one callback, after which the alive flag tells whether the manager still exists.
 */
#include "player/story/StoryManager.h"

#include "audio/AudioDevice.h"
#include "core/Buffer.h"
#include "core/FileSystemLocator.h"
#include "core/GlobalTime.h"
#include "core/LocalFileSystem.h"
#include "core/Locator.h"
#include "core/Log.h"
#include "core/NetworkFileSystem.h"
#include "core/Time.h"
#include "core/network/DownloadRequest.h"
#include "core/network/HTTPDownloader.h"
#include "player/story/ChunkTransfer.h"
#include "player/story/DocumentDownload.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace ZORBEL
{
namespace
{
// The directory archives are written to: the working directory, as the local file system sees
// it (at most 256 characters), "." when it cannot say.
String archiveDirectory()
{
    // Zero-filled and one byte longer than the 256 characters, so the name stays terminated.
    char directory[257] = {};
    LocalFileSystem* local = FileSystemLocator::getSpecific<LocalFileSystem>();
    if (!local || !local->getCurrentDirectory(directory, sizeof(directory)))
        return String(".");
    return String(directory);
}
} // namespace

// Both are shared: m_finished with every transfer, m_alive with each reportStoryState call in
// progress.
StoryManager::StoryManager()
    : m_finished(std::make_shared<std::atomic<u32>>(0)), m_alive(std::make_shared<bool>(true))
{
}

// Clearing the alive flag lets a reportStoryState whose callback destroys the manager see false
// once the callback returns, so it stops touching members.
StoryManager::~StoryManager()
{
    *m_alive = false;
    cancelDownloads();
}

void StoryManager::onUpdate()
{
    checkDownloads();
}

bool StoryManager::onShutdown()
{
    cancelDownloads();
    if (FileSystem* fs = FileSystemLocator::getDefault())
    {
        if (NetworkFileSystem* network = fs->castTo<NetworkFileSystem>())
            network->deleteCache();
    }
    return true;
}

// Prefers the default file system when it is the network one, otherwise the one registered by
// type; null when neither exists.
NetworkFileSystem* StoryManager::networkFileSystem()
{
    if (FileSystem* fs = FileSystemLocator::getDefault())
    {
        if (NetworkFileSystem* network = fs->castTo<NetworkFileSystem>())
            return network;
    }
    return FileSystemLocator::getSpecific<NetworkFileSystem>();
}

void StoryManager::reset()
{
    // Transfers are cancelled while m_archives still lists them; deallocating first would lose the
    // handles needed to cancel them.
    cancelDownloads();
    m_machines.deallocate();
    m_archives.deallocate();
    m_archiveIndex.clear();
    m_manifest.clear();
}

bool StoryManager::readManifest(const String& address)
{
    // Resetting first means a failed read leaves no machines or archives from an earlier story.
    reset();
    Buffer document;
    if (!DocumentDownload::fetch(address.c_str(), document))
        return false;
    if (!m_manifest.parse(&document))
        return false;
    NetworkFileSystem* network = networkFileSystem();
    if (!network)
    {
        Log::error("StoryManager: no network file system to stream \"%s\" into", address.c_str());
        m_manifest.clear();
        return false;
    }
    for (u32 i = 0; i < m_manifest.getResourceCount(); ++i)
    {
        const StoryManifest::Resource* resource = m_manifest.getResourceByIndex(i);
        network->registerFile(resource->name.c_str(), resource->size, resource->chunkId);
    }
    // Each StoryFSM points into m_manifest, and reset() drops the machines along with the
    // manifest.
    for (u32 i = 0; i < m_manifest.getFSMCount(); ++i)
        m_machines.pushBack(StoryFSM(m_manifest.getFSM(i), this));
    // Chunk ids run from 0 up to the chunk count, skipping ids the manifest does not define. The
    // index entry is inserted before pushBack, so count() is the new archive's position. Chunk 7
    // becomes "archive_007.zip" and chunk 1234 becomes "archive_1234.zip".
    for (u32 n = 0; n < m_manifest.getChunkCount(); ++n)
    {
        if (!m_manifest.getChunkById(n))
            continue;
        Archive archive;
        archive.chunkId = n;
        archive.fileName.format("archive_%03u.zip", n);
        m_archiveIndex.insert(n, m_archives.count());
        m_archives.pushBack(archive);
    }
    Log::message("StoryManager: \"%s\": %u files in %u chunks, %u state machines", address.c_str(),
                 m_manifest.getResourceCount(), m_archives.count(), m_machines.count());
    return true;
}

bool StoryManager::startStreamedStory(const String& address, f64 limitSeconds)
{
    StoryManager* storyManager = Locator::find<StoryManager>();
    if (!storyManager)
    {
        Log::error("StoryManager: a streamed story without a story manager");
        return false;
    }
    return storyManager->startStreaming(address, limitSeconds);
}

bool StoryManager::startStreaming(const String& address, f64 limitSeconds)
{
    // The manifest comes first: a story whose manifest cannot be read reports nothing.
    if (!readManifest(address))
        return false;
    // The story is paused before chunk 0 is requested and stays paused if the wait times out.
    pauseStory();
    download(0);
    if (!findArchive(0))
        Log::warning("StoryManager: the manifest has no chunk 0; the story starts without it");
    const u64 limitUs = static_cast<u64>(limitSeconds * 1000000.0);
    const u64 startUs = Time::now();
    // No frame update runs during this loop, so it calls checkDownloads itself to see chunk 0 end.
    // A failed chunk 0 also counts as ready and ends the wait, after checkDownloads has reported
    // the error.
    while (findArchive(0) && !isReady(0))
    {
        if (Time::now() - startUs > limitUs)
        {
            Log::error("StoryManager: chunk 0 did not arrive within %.1f s", limitSeconds);
            reportStoryState(ZORBEL_STORY_STATE_ERROR, "Network error");
            return false;
        }
        checkDownloads();
        ::usleep(500);
    }
    resumeStory();
    reportStoryState(ZORBEL_STORY_STATE_INITIALISED, nullptr);
    return true;
}

StoryManager::Archive* StoryManager::findArchive(u32 chunkId)
{
    u32 index = 0;
    return m_archiveIndex.find(chunkId, &index) && index < m_archives.count() ? &m_archives[index] : nullptr;
}

const StoryManager::Archive* StoryManager::findArchive(u32 chunkId) const
{
    u32 index = 0;
    return m_archiveIndex.find(chunkId, &index) && index < m_archives.count() ? &m_archives[index] : nullptr;
}

void StoryManager::download(u32 chunkId)
{
    Archive* archive = findArchive(chunkId);
    const StoryManifest::Chunk* chunk = m_manifest.getChunkById(chunkId);
    // Only an idle archive starts a transfer, so repeated calls for the same chunk do nothing once
    // one has begun, ended or failed.
    if (!archive || !chunk || archive->state != ARCHIVE_IDLE)
        return;
    String path;
    // Example: directory "/data/story" and chunk 3 give "/data/story/archive_003.zip", which the
    // transfer writes as "archive_003.zip.part".
    path.format("%s/%s", archiveDirectory().c_str(), archive->fileName.c_str());
    auto transfer = std::make_shared<ChunkTransfer>(path.c_str(), m_finished);
    archive->transfer = transfer;
    archive->state = ARCHIVE_DOWNLOADING;
    // A chunk whose file cannot be made is lost as one whose transfer failed: checkDownloads
    // withdraws its files and reports the error state.
    if (!transfer->openFile())
        return;
    DownloadRequest request;
    request.m_url = chunk->url;
    request.m_destination = DOWNLOAD_TO_FILE;
    request.m_file = transfer->getFile();
    request.m_fileName = transfer->getPartPath();
    request.m_onComplete = &ChunkTransfer::onDownloadComplete;
    // The callback data holds its own reference, so the transfer stays alive until the downloader
    // calls back, even after the archive lets it go.
    request.m_completeUserData = ChunkTransfer::makeCallbackData(transfer);
    archive->downloadHandle = HTTPDownloader::getInstance()->addDownload(request, false);
}

bool StoryManager::isReady(u32 chunkId) const
{
    const Archive* archive = findArchive(chunkId);
    // Any state past ARCHIVE_DOWNLOADING counts as ready, failed included.
    return archive && archive->state > ARCHIVE_DOWNLOADING;
}

i32 StoryManager::getArchiveState(u32 chunkId) const
{
    const Archive* archive = findArchive(chunkId);
    return archive ? archive->state : ARCHIVE_IDLE;
}

void StoryManager::checkDownloads()
{
    // A zero count means no ended transfer is waiting to be consumed, so no archive needs a look.
    if (m_finished->load(std::memory_order_acquire) == 0)
        return;
    for (u32 i = 0; i < m_archives.count(); ++i)
    {
        Archive& archive = m_archives[i];
        if (archive.state != ARCHIVE_DOWNLOADING || !archive.transfer || !archive.transfer->hasEnded())
            continue;
        // The archive lets go of the transfer here, and the count drops by the one ended transfer
        // now consumed.
        const std::shared_ptr<ChunkTransfer> transfer = std::move(archive.transfer);
        archive.transfer.reset();
        m_finished->fetch_sub(1, std::memory_order_acq_rel);
        String cause = transfer->getFailure();
        // A complete archive that will not mount is deleted and then fails like a failed transfer,
        // with the mount as its cause.
        if (transfer->getOutcome() == ChunkTransfer::OUTCOME_COMPLETE)
        {
            NetworkFileSystem* network = networkFileSystem();
            if (network && network->mountArchive(transfer->getFinalPath().c_str(), archive.chunkId))
            {
                archive.state = ARCHIVE_MOUNTED;
                continue;
            }
            cause.format("\"%s\" does not mount", transfer->getFinalPath().c_str());
            std::remove(transfer->getFinalPath().c_str());
        }
        archive.state = ARCHIVE_FAILED;
        // A lost chunk's files are withdrawn from the network file system.
        unregisterArchiveFiles(archive.chunkId);
        const StoryManifest::Chunk* chunk = m_manifest.getChunkById(archive.chunkId);
        Log::error("StoryManager: chunk %u is lost: %s: %s", archive.chunkId,
                   chunk ? chunk->url.c_str() : "no URL", cause.c_str());
        // The callback may destroy the manager; a false return means it did, so the loop must not
        // touch m_archives again.
        if (!reportStoryState(ZORBEL_STORY_STATE_ERROR, NETWORK_ERROR))
            return;
    }
}

void StoryManager::cancelDownloads()
{
    HTTPDownloader* downloader = nullptr;
    for (Archive& archive : m_archives)
    {
        if (!archive.transfer)
            continue;
        // The downloader is looked up only when some archive holds a transfer.
        if (!downloader)
            downloader = HTTPDownloader::getInstance();
        // Still running: the transfer deletes its own file when it ends. Ended but not yet
        // mounted: the complete archive would be left behind, so it goes here.
        if (archive.transfer->abandon())
            downloader->cancelDownload(archive.downloadHandle);
        else if (archive.transfer->getOutcome() == ChunkTransfer::OUTCOME_COMPLETE)
            std::remove(archive.transfer->getFinalPath().c_str());
        // An ended transfer was counted as finished; taking it out keeps the count equal to the
        // ended transfers that checkDownloads has not yet consumed.
        if (archive.transfer->hasEnded())
            m_finished->fetch_sub(1, std::memory_order_acq_rel);
        archive.transfer.reset();
        // Mounted and failed archives keep their state; only one still downloading becomes failed.
        if (archive.state == ARCHIVE_DOWNLOADING)
            archive.state = ARCHIVE_FAILED;
    }
}

void StoryManager::unregisterArchiveFiles(u32 chunkId)
{
    NetworkFileSystem* network = networkFileSystem();
    if (!network)
        return;
    for (u32 i = 0; i < m_manifest.getResourceCount(); ++i)
    {
        const StoryManifest::Resource* resource = m_manifest.getResourceByIndex(i);
        if (resource->chunkId == chunkId)
            network->unregisterFile(resource->name.c_str());
    }
}

void StoryManager::suspendTimeAndAudio()
{
    if (GlobalTime* global = Locator::find<GlobalTime>())
    {
        if (Time* time = global->getTime(0))
            time->pause();
    }
    // The audio device may not exist (no devices on this platform). The story holds the output
    // paused in its own name, so a host resume cannot end the wait for chunks.
    if (AudioDevice* audio = Locator::find<AudioDevice>())
        audio->pause(AUDIO_PAUSE_STORY);
}

void StoryManager::continueTimeAndAudio()
{
    if (GlobalTime* global = Locator::find<GlobalTime>())
    {
        if (Time* time = global->getTime(0))
            time->resume();
    }
    if (AudioDevice* audio = Locator::find<AudioDevice>())
        audio->resume(AUDIO_PAUSE_STORY);
}

void StoryManager::pauseStory()
{
    // When already paused there is no second suspend and no second report to the host.
    if (m_paused)
        return;
    m_paused = true;
    suspendTimeAndAudio();
    reportStoryState(ZORBEL_STORY_STATE_PAUSED, nullptr);
}

void StoryManager::resumeStory()
{
    if (!m_paused)
        return;
    m_paused = false;
    // While the host holds the engine paused, its resume restarts the clock; the story's hold on
    // the sound is its own and goes now.
    if (!Locator::isPaused())
        continueTimeAndAudio();
    else if (AudioDevice* audio = Locator::find<AudioDevice>())
        audio->resume(AUDIO_PAUSE_STORY);
    reportStoryState(ZORBEL_STORY_STATE_RESUMED, nullptr);
}

// Reapplies the clock and sound hold while the story is paused, undoing whatever restarted them in
// the meantime.
void StoryManager::holdStoryPause()
{
    if (m_paused)
        suspendTimeAndAudio();
}

StoryFSM* StoryManager::getFSM(const char* name)
{
    // A null name finds nothing; otherwise a linear search returns the first machine of that name.
    // The pointer lives in m_machines and goes away with the next reset.
    if (!name)
        return nullptr;
    for (StoryFSM& machine : m_machines)
    {
        if (std::strcmp(machine.getName(), name) == 0)
            return &machine;
    }
    return nullptr;
}

bool StoryManager::reportStoryState(zorbelStoryState_t state, const char* message)
{
    // Without a callback nothing can destroy the manager, so the report counts as survived.
    if (!m_callback)
        return true;
    // The local copy keeps the flag readable even after the manager is gone.
    const std::shared_ptr<bool> alive = m_alive;
    m_callback(state, message, m_userData);
    return *alive;
}

void StoryManager::setOnStoryStateCallback(zorbelStoryStateCallback_t callback, void* userData)
{
    m_callback = callback;
    m_userData = userData;
}
} // namespace ZORBEL
