/*
 * Copies content library records into the interface's own objects. Each createFromCpp reads every
 * field it needs from the record at once, turning invalid Uris into empty strings and versions
 * into VersionObj values. Story keeps at most one resource per type and instance pair, because
 * setResource replaces rather than adds.
 */
#include "shell/core/ModelObjects.h"

namespace ZORBEL
{

std::shared_ptr<VersionObj> VersionObj::createFromCpp(const Version& version)
{
    return std::make_shared<VersionObj>(version);
}

std::shared_ptr<VersionObj> VersionObj::fromString(const char* text)
{
    if (!text)
    {
        // A null text gives a default-constructed Version rather than parsing an empty string.
        return std::make_shared<VersionObj>();
    }
    return std::make_shared<VersionObj>(Version(String(text)));
}

std::shared_ptr<VersionObj> VersionObj::fromComps(std::uint32_t major, std::uint32_t minor,
                                                  std::uint32_t subminor, const char* tag)
{
    return std::make_shared<VersionObj>(Version(major, minor, subminor, String(tag ? tag : "")));
}

int VersionObj::compare(const VersionObj* other) const
{
    if (!other)
    {
        return 1;
    }
    if (m_version < other->m_version)
    {
        return -1;
    }
    // Anything neither before nor equal to other returns 1.
    return m_version == other->m_version ? 0 : 1;
}

std::shared_ptr<ContentResourceObj> ContentResourceObj::createFromCpp(const ContentResource& record)
{
    auto object = std::make_shared<ContentResourceObj>();
    object->m_id = record.id().value;
    if (record.remoteUri().isValid())
    {
        object->m_remoteUri = record.remoteUri().text();
    }
    if (record.localUri().isValid())
    {
        object->m_localUri = record.localUri().text();
    }
    object->m_local = record.local();
    // The enum is stored as its number, so getResource can compare it with plain integers.
    object->m_type = static_cast<std::int64_t>(record.type());
    object->m_instance = record.instance();
    object->m_version = VersionObj(record.version());
    object->m_localVersion = VersionObj(record.localVersion());
    return object;
}

std::shared_ptr<StoryMetaDataObj> StoryMetaDataObj::createFromCpp(const StoryMetaData& record)
{
    auto object = std::make_shared<StoryMetaDataObj>();
    object->m_name = record.name().c_str();
    object->m_version = VersionObj(record.version());
    object->m_flags = record.flags();
    object->m_price = record.price();
    object->m_size = record.size();
    object->m_downloadSize = record.downloadSize();
    object->m_releaseDate = record.releaseDate();
    return object;
}

void Story::setResource(std::shared_ptr<ContentResourceObj> resource)
{
    if (!resource)
    {
        return;
    }
    // Replacing in place keeps the vector's order; a null resource was already ignored above.
    for (auto& entry : m_resources)
    {
        if (entry->type() == resource->type() && entry->instance() == resource->instance())
        {
            entry = std::move(resource);
            return;
        }
    }
    m_resources.push_back(std::move(resource));
}

std::shared_ptr<ContentResourceObj> Story::getResource(std::int64_t type, std::uint64_t instance) const
{
    for (const auto& entry : m_resources)
    {
        if (entry->type() == type && entry->instance() == instance)
        {
            // Returns the stored pointer itself, so the caller shares the object with the story.
            return entry;
        }
    }
    return nullptr;
}

} // namespace ZORBEL
