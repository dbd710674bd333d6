#pragma once

#include "core/RTTI.h"
#include "core/Service.h"
#include "core/String.h"
#include "core/TArray.h"
#include "core/THashTable.h"
#include "core/Types.h"
#include "api/EventRecords.h"
#include "player/story/StoryFSM.h"
#include "player/story/StoryManifest.h"

#include <atomic>
#include <memory>

namespace ZORBEL
{
class ChunkTransfer;
class NetworkFileSystem;

// The engine service that streams a story in chunks. It reads the story manifest, registers every
// file of the story with the network file system (so a file is known before its chunk arrives),
// downloads chunk archives on demand as "archive_%03u.zip" in the working directory, mounts each
// complete archive, and runs the story's state machines, pausing the story while a state's chunks
// are missing. It carries the host's story state callback and is the only caller of it.
//
// Main thread only, but for the end of each chunk transfer, which runs on the transfer's thread
// (checks the archive, renames it, counts it finished); mounting and every state report happen
// here, during the frame's service update. The per-frame cost when nothing finished is one atomic
// read.
class StoryManager : public Service<StoryManager>
{
    ZORBEL_RTTI(StoryManager, IService)

public:
    enum EArchiveState : i32
    {
        ARCHIVE_IDLE = 0,
        ARCHIVE_DOWNLOADING = 1,
        ARCHIVE_MOUNTED = 2,
        // The file could not be made, the transfer failed or stalled, or the archive was damaged
        // or did not mount. Counts as ready: a lost chunk does not hold the story back.
        ARCHIVE_FAILED = 3,
    };

    struct Archive
    {
        u32 chunkId = 0;
        i32 state = ARCHIVE_IDLE;
        i32 downloadHandle = -1;
        String fileName;
        // While downloading.
        std::shared_ptr<ChunkTransfer> transfer;
    };

    static constexpr const char* NETWORK_ERROR = "Network error";

    StoryManager();
    // Cancels transfers still running; their files are deleted when they end.
    ~StoryManager() override;

    void onUpdate() override;
    // Cancels the transfers and, on a streamed story, deletes the downloaded archives.
    bool onShutdown() override;

    // Fetches and parses the manifest, registers its files with the network file system and
    // makes the state machines and one archive record per chunk. False, reporting nothing, when
    // the transfer fails (or stalls past the downloader's stall time), the document does not
    // parse or there is no network file system.
    bool readManifest(const String& address);
    // The start-up of a streamed story: reads the manifest, then with the story paused (state 4)
    // waits for chunk 0, resumes (state 5) and reports the story initialised (state 0). False
    // when the manifest cannot be read, and when chunk 0 is not ready within limitSeconds: the
    // story then reports the network error (state 8, "Network error").
    bool startStreaming(const String& address, f64 limitSeconds);
    // The same on the engine's story manager, for the Lua application's start-up.
    static bool startStreamedStory(const String& address, f64 limitSeconds);

    // Starts the chunk's transfer when its archive is idle; a failed chunk is never retried.
    void download(u32 chunkId);
    // Mounted or failed.
    bool isReady(u32 chunkId) const;
    // The archive's state; ARCHIVE_IDLE for a chunk without an archive.
    i32 getArchiveState(u32 chunkId) const;
    u32 getArchiveCount() const { return m_archives.count(); }
    // Mounts the archives whose transfers ended; reports a lost chunk as state 8.
    void checkDownloads();
    void cancelDownloads();
    // Withdraws the chunk's files from the network file system, so opening them fails.
    void unregisterArchiveFiles(u32 chunkId);

    // Pause the story's clock and audio and report state 4 (once per pause), and the reverse with
    // state 5. Counted apart from the host's pause: while the host keeps the engine paused,
    // resuming the story leaves the clock to the host's resume.
    void pauseStory();
    void resumeStory();
    bool isStoryPaused() const { return m_paused; }
    // The host's resume restarts the clock; a story still waiting for chunks stops it again.
    void holdStoryPause();

    // The first machine with exactly this name, or null.
    StoryFSM* getFSM(const char* name);
    u32 getFSMCount() const { return m_machines.count(); }
    const StoryManifest& getManifest() const { return m_manifest; }

    // Calls the host's callback (when there is one) with the state, the message and the user
    // data. False when the callback ended the story, which destroys this service: the caller must
    // not touch it again.
    bool reportStoryState(zorbelStoryState_t state, const char* message);
    void setOnStoryStateCallback(zorbelStoryStateCallback_t callback, void* userData);
    zorbelStoryStateCallback_t getStoryStateCallback() const { return m_callback; }
    void* getStoryStateUserData() const { return m_userData; }

private:
    Archive* findArchive(u32 chunkId);
    const Archive* findArchive(u32 chunkId) const;
    static NetworkFileSystem* networkFileSystem();
    void reset();
    // Stops or restarts the global clock and the audio device, whichever exist.
    static void suspendTimeAndAudio();
    static void continueTimeAndAudio();

    bool m_paused = false;
    StoryManifest m_manifest;
    TArray<Archive> m_archives;
    THashTable<u32> m_archiveIndex{THashTable<u32>::DEFAULT_BUCKETS};
    // Raised by the transfer threads, lowered here; shared because a transfer may end after
    // this service is gone.
    std::shared_ptr<std::atomic<u32>> m_finished;
    TArray<StoryFSM> m_machines;
    zorbelStoryStateCallback_t m_callback = nullptr;
    void* m_userData = nullptr;
    // Cleared at destruction, so a report can tell that its callback ended the story.
    std::shared_ptr<bool> m_alive;
};
} // namespace ZORBEL
