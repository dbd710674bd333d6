#pragma once

// The interface's own copies of the content library's records. The library's records live on its
// threads and are valid only during a listener call, so each one is copied at once into one of
// these small objects, which the screens then keep on the main thread.

#include "libcontent/ContentRecords.h"
#include "libcontent/Version.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZORBEL
{

// Story states; the details screen, the carousel and the saved settings share these numbers.
enum EStoryState : std::int64_t
{
    STORY_STATE_NONE = 0,
    STORY_STATE_DOWNLOAD_REQUESTED = 1,
    STORY_STATE_DOWNLOADING = 2,
    STORY_STATE_INSTALLING = 3,
    STORY_STATE_INSTALLED = 4,
    STORY_STATE_DOWNLOAD_CANCELLED = 6,
    STORY_STATE_RESUME_DECLINED = 7,
    STORY_STATE_RESUMABLE = 8,
    STORY_STATE_FINISHED = 9,
    STORY_STATE_REMOVED = 10,
};

class VersionObj
{
public:
    VersionObj() = default;
    explicit VersionObj(const Version& version) : m_version(version) {}

    static std::shared_ptr<VersionObj> createFromCpp(const Version& version);
    // Parsed as the content library parses versions; a missing text keeps the default version.
    static std::shared_ptr<VersionObj> fromString(const char* text);
    // A valid version of these numbers; a missing tag is empty.
    static std::shared_ptr<VersionObj> fromComps(std::uint32_t major, std::uint32_t minor,
                                                 std::uint32_t subminor, const char* tag);

    bool valid() const { return m_version.isValid(); }
    std::uint32_t major() const { return m_version.major(); }
    std::uint32_t minor() const { return m_version.minor1(); }
    std::uint32_t subminor() const { return m_version.minor2(); }
    std::string tag() const { return m_version.tag().c_str(); }
    std::string strep() const { return m_version.str().c_str(); }
    const Version& version() const { return m_version; }

    // -1 when this orders before other, 0 when numbers and tag are equal, else 1 (also for none).
    int compare(const VersionObj* other) const;

private:
    Version m_version;
};

class ContentResourceObj
{
public:
    static std::shared_ptr<ContentResourceObj> createFromCpp(const ContentResource& record);

    std::uint64_t id() const { return m_id; }
    // Empty when the record's Uri is not valid.
    const std::string& remoteUri() const { return m_remoteUri; }
    const std::string& localUri() const { return m_localUri; }
    bool local() const { return m_local; }
    // The record's own type, 1 to 7: two resources of different types never replace each other.
    std::int64_t type() const { return m_type; }
    std::uint64_t instance() const { return m_instance; }
    const VersionObj& version() const { return m_version; }
    const VersionObj& localVersion() const { return m_localVersion; }

private:
    std::uint64_t m_id = 0;
    std::string m_remoteUri;
    std::string m_localUri;
    bool m_local = false;
    std::int64_t m_type = 0;
    std::uint64_t m_instance = 0;
    VersionObj m_version;
    VersionObj m_localVersion;
};

class StoryMetaDataObj
{
public:
    static std::shared_ptr<StoryMetaDataObj> createFromCpp(const StoryMetaData& record);

    const std::string& name() const { return m_name; }
    const VersionObj& version() const { return m_version; }
    std::uint64_t flags() const { return m_flags; }
    double price() const { return m_price; }
    std::uint64_t size() const { return m_size; }
    std::uint64_t downloadSize() const { return m_downloadSize; }
    double releaseDate() const { return m_releaseDate; }

private:
    std::string m_name;
    VersionObj m_version;
    std::uint64_t m_flags = 0;
    double m_price = 0;
    std::uint64_t m_size = 0;
    std::uint64_t m_downloadSize = 0;
    double m_releaseDate = 0;
};

// One show as the screens see it.
class Story
{
public:
    explicit Story(std::uint64_t handle) : m_handle(handle) {}

    std::uint64_t getHandle() const { return m_handle; }
    void setHandle(std::uint64_t handle) { m_handle = handle; }
    std::int64_t getStoryId() const { return m_storyId; }
    void setStoryId(std::int64_t id) { m_storyId = id; }
    const std::shared_ptr<StoryMetaDataObj>& getMetaData() const { return m_metadata; }
    void setMetaData(std::shared_ptr<StoryMetaDataObj> metadata) { m_metadata = std::move(metadata); }
    const std::vector<std::shared_ptr<ContentResourceObj>>& getResources() const { return m_resources; }
    std::int64_t getStoryState() const { return m_storyState; }
    void setStoryState(std::int64_t state) { m_storyState = state; }

    // Replaces the entry of the same type and instance, or appends.
    void setResource(std::shared_ptr<ContentResourceObj> resource);
    std::shared_ptr<ContentResourceObj> getResource(std::int64_t type, std::uint64_t instance) const;
    bool isResumable() const { return m_storyState == STORY_STATE_RESUMABLE; }

private:
    std::uint64_t m_handle;
    // -1 until the first resource names the show.
    std::int64_t m_storyId = -1;
    std::shared_ptr<StoryMetaDataObj> m_metadata;
    std::vector<std::shared_ptr<ContentResourceObj>> m_resources;
    std::int64_t m_storyState = STORY_STATE_NONE;
};

} // namespace ZORBEL
