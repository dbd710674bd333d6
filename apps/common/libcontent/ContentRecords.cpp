/*
 * Implements the constructors, equality tests and code-to-text lookups of the content library's
 * value types. A story's metadata copies a chosen set of catalogue fields from a show. A
 * resource's equality compares its remote Uri by hash alone. A store item reads its size from the
 * file system when it is built. The download codes map to fixed English texts.
 */
#include "libcontent/ContentRecords.h"

#include "libcontent/File.h"

namespace ZORBEL
{
bool ui_style::operator==(const ui_style& other) const
{
    return accent == other.accent && credits == other.credits && highlight == other.highlight &&
           primary == other.primary && text == other.text;
}

// Only these catalogue fields are kept: the show's id, packages, poster, banners, strings and
// bonus items are dropped. The version text goes to Version's constructor.
StoryMetaData::StoryMetaData(const glintway_show& show)
    : m_name(show.name), m_version(show.version), m_flags(show.flags), m_price(show.price),
      m_releaseDate(show.date), m_size(show.size), m_downloadSize(show.downloadSize), m_style(show.style)
{
}

bool StoryMetaData::operator==(const StoryMetaData& other) const
{
    return m_style == other.m_style && m_name == other.m_name && m_version == other.m_version &&
           m_flags == other.m_flags && m_price == other.m_price && m_releaseDate == other.m_releaseDate &&
           m_size == other.m_size && m_downloadSize == other.m_downloadSize;
}

ContentResource::ContentResource(ShowId id, EType type, const String& name, const Version& version,
                                 const Uri& remoteUri, u64 instance)
    : m_id(id), m_type(type), m_name(name), m_remoteUri(remoteUri), m_version(version), m_instance(instance)
{
}

// Remote Uris count as equal when their hashes match, so two Uris with the same hash make
// otherwise equal resources equal.
bool ContentResource::operator==(const ContentResource& other) const
{
    return m_id == other.m_id && m_type == other.m_type && m_instance == other.m_instance &&
           m_name == other.m_name && m_version == other.m_version &&
           m_remoteUri.hash() == other.m_remoteUri.hash();
}

StoreItem::StoreItem(const String& id, const String& path, const String& version, u32 type)
    : m_id(id), m_version(version), m_type(type), m_path(path)
{
    // The size is read once here; after setPath or a change on disk it stays stale until measure
    // is called again.
    measure();
}

void StoreItem::measure()
{
    // For a directory this is the sum of its regular files; a missing path or any other kind gives
    // 0.
    m_size = file::size(m_path);
}

namespace download
{
const char* statusMessage(i32 status)
{
    switch (status)
    {
    case STATUS_DOWNLOAD_FAILED:
        return "Download failed.";
    case STATUS_SIGNATURE_FAILED:
        return "Signature verification failed.";
    case STATUS_STORE_ERROR:
        return "Unknown store error.";
    default:
        return "";
    }
}

const char* reasonText(u32 reason)
{
    switch (reason)
    {
    case REASON_STARTED:
        return "started";
    case REASON_PROGRESS:
        return "progress";
    case REASON_INSTALLING:
        return "installing";
    case REASON_INSTALLED:
        return "installed";
    case REASON_CANCELLED:
        return "cancelled";
    default:
        // Any value outside the five reasons gives "unknown", never an empty text.
        return "unknown";
    }
}
} // namespace download
} // namespace ZORBEL
