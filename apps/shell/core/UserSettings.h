#pragma once

// The user's settings: the last story played, the download-on-Wi-Fi switch and the saved state
// of each story. Kept in a key-value store (the UI layer's is an INI file through QSettings);
// nothing is registered as a default, so an unset key reads 0 or false.

#include <cstdint>
#include <string>

namespace ZORBEL
{

inline constexpr const char* USER_KEY_LAST_STORY_PLAYED = "LAST_STORY";
inline constexpr const char* USER_KEY_STORY_STATE = "STORY_RESUMABLE_STATE";
inline constexpr const char* USER_KEY_DOWNLOAD_WIFI = "WIFI_DOWNLOAD";

// The state key of a story: the prefix, the id in decimal with its sign, then the letter "l"
// (settings files already written use this spelling).
std::string storyStateKey(std::int64_t storyId);

class ISettingsStore
{
public:
    virtual ~ISettingsStore() = default;
    // Unset keys answer 0 and false.
    virtual std::int64_t readInteger(const std::string& key) const = 0;
    virtual bool readBool(const std::string& key) const = 0;
    // Each write reaches the file before it returns.
    virtual void writeInteger(const std::string& key, std::int64_t value) = 0;
    virtual void writeBool(const std::string& key, bool value) = 0;
};

class UserSettings
{
public:
    explicit UserSettings(ISettingsStore& store) : m_store(store) {}

    std::int64_t readLastStoryPlayed() const;
    void setLastStoryPlayed(std::int64_t storyId);
    std::int64_t readStoryState(std::int64_t storyId) const;
    // A story without an id (negative) has no key of its own: refused with a log line, so that
    // every such story cannot share one saved state.
    bool setStoryState(std::int64_t storyId, std::int64_t state);
    bool readDownloadOnlyOnWifi() const;
    void setDownloadOnlyOnWifi(bool onlyOnWifi);

private:
    ISettingsStore& m_store;
};

} // namespace ZORBEL
