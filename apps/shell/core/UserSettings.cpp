/*
 * Thin reads and writes through the injected store, with each story's state kept under a key built
 * from its id.
 */
#include "shell/core/UserSettings.h"

#include "core/Log.h"

namespace ZORBEL
{

std::string storyStateKey(std::int64_t storyId)
{
    // Story 42 gives "STORY_RESUMABLE_STATE42l"; story -3 would give "STORY_RESUMABLE_STATE-3l".
    return std::string(USER_KEY_STORY_STATE) + std::to_string(storyId) + "l";
}

std::int64_t UserSettings::readLastStoryPlayed() const
{
    return m_store.readInteger(USER_KEY_LAST_STORY_PLAYED);
}

void UserSettings::setLastStoryPlayed(std::int64_t storyId)
{
    m_store.writeInteger(USER_KEY_LAST_STORY_PLAYED, storyId);
}

std::int64_t UserSettings::readStoryState(std::int64_t storyId) const
{
    // There is no id check here, so a negative id reads a key that setStoryState never writes and
    // gets the store's unset answer, 0.
    return m_store.readInteger(storyStateKey(storyId));
}

bool UserSettings::setStoryState(std::int64_t storyId, std::int64_t state)
{
    if (storyId < 0)
    {
        Log::warning("UserSettings: not saving state %lld of a story without id %lld",
                     static_cast<long long>(state), static_cast<long long>(storyId));
        return false;
    }
    m_store.writeInteger(storyStateKey(storyId), state);
    return true;
}

bool UserSettings::readDownloadOnlyOnWifi() const
{
    return m_store.readBool(USER_KEY_DOWNLOAD_WIFI);
}

void UserSettings::setDownloadOnlyOnWifi(bool onlyOnWifi)
{
    m_store.writeBool(USER_KEY_DOWNLOAD_WIFI, onlyOnWifi);
}

} // namespace ZORBEL
