#pragma once

#include "core/network/HTTPDownloader.h"
#include "libzorbelclient/ZorbelClient.h"
#include "network/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/WorkingDirectory.h"
#include "support/ZipWriter.h"

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZORBEL::test
{
// What the host's story state callback was told, and whether every call came on the host's
// (the test's) thread.
struct StateLog
{
    std::vector<std::pair<unsigned, std::string>> states;
    std::thread::id host = std::this_thread::get_id();
    bool offThread = false;

    std::vector<unsigned> codes() const
    {
        std::vector<unsigned> out;
        for (const auto& state : states)
            out.push_back(state.first);
        return out;
    }

    static void onState(zorbelStoryState_t state, const char* message, void* userData)
    {
        StateLog* log = static_cast<StateLog*>(userData);
        log->states.emplace_back(static_cast<unsigned>(state), message ? message : "<null>");
        if (std::this_thread::get_id() != log->host)
            log->offThread = true;
    }
};

// Bytes of a chunk archive holding the given files (stored, so a test can damage a member's bytes
// in place), made with libzip in the directory given.
inline std::string makeArchive(const std::string& directory, const std::vector<ZipMember>& members)
{
    const std::string path = directory + "/made.zip";
    if (!writeZip(path, members))
        return std::string();
    std::string bytes = TempDir::read(path);
    std::filesystem::remove(path);
    return bytes;
}

// Files in the directory whose names start with "archive_": downloaded or half-downloaded chunks.
inline std::vector<std::string> archiveFiles(const std::string& directory)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("archive_", 0) == 0)
            names.push_back(name);
    }
    return names;
}

// Draws frames until the condition holds; false when it still does not after many frames. The
// limit only keeps a broken build from hanging; nothing here measures time.
inline bool drawUntil(const std::function<bool()>& condition, int frames = 6000)
{
    for (int i = 0; i < frames; ++i)
    {
        if (condition())
            return true;
        zorbelWindowDraw();
        ::usleep(2000);
    }
    return condition();
}
} // namespace ZORBEL::test
