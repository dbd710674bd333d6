#pragma once

// The value types the content library passes between its parts, to its listeners and to the shell.

#include "core/String.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "core/Uri.h"
#include "libcontent/Version.h"

namespace ZORBEL
{
// A typed identifier; identifier<unsigned long long> names shows and stories.
template <typename T> struct identifier
{
    T value = T();

    identifier() = default;
    explicit identifier(T v) : value(v) {}

    // Plain decimal: the id text the store files items under.
    String tostr() const
    {
        String text;
        text.format("%llu", static_cast<unsigned long long>(value));
        return text;
    }
    bool operator==(const identifier& other) const { return value == other.value; }
};

using ShowId = identifier<unsigned long long>;

// Colours of a show's pages.
struct ui_style
{
    u32 accent = 0;
    u32 credits = 0;
    u32 highlight = 0;
    u32 primary = 0;
    u32 text = 0;

    bool operator==(const ui_style& other) const;
};

struct bonus_item
{
    enum EKind : u32
    {
        KIND_IMAGE = 1,
        KIND_VIDEO = 2,
    };

    u32 kind = 0; // any other value than the two kinds gives no resources
    Uri preview;
    Uri media;
    String version;
};

// One show of the catalogue, as the backend or the provider manifest gives it.
struct glintway_show
{
    ShowId id;
    String name;
    String version;
    f64 date = 0;
    u64 flags = 0;
    f64 price = 0;
    u64 size = 0;
    u64 downloadSize = 0;
    ui_style style;
    TArray<Uri> packages; // only the first is used
    Uri poster;           // a Uri that is not valid means none
    Uri resumeBanner;
    Uri strings;
    TArray<bonus_item> bonusItems;
};

class StoryMetaData
{
public:
    StoryMetaData() = default;
    explicit StoryMetaData(const glintway_show& show);
    virtual ~StoryMetaData() = default;
    StoryMetaData(const StoryMetaData&) = default;
    StoryMetaData& operator=(const StoryMetaData&) = default;

    const String& name() const { return m_name; }
    const Version& version() const { return m_version; }
    u64 flags() const { return m_flags; }
    f64 price() const { return m_price; }
    f64 releaseDate() const { return m_releaseDate; }
    u64 size() const { return m_size; }
    u64 downloadSize() const { return m_downloadSize; }
    const ui_style& style() const { return m_style; }

    bool operator==(const StoryMetaData& other) const;

private:
    String m_name;
    Version m_version;
    u64 m_flags = 0;
    f64 m_price = 0;
    f64 m_releaseDate = 0;
    u64 m_size = 0;
    u64 m_downloadSize = 0;
    ui_style m_style;
};

// A downloadable resource of a show, with its remote and local state.
class ContentResource
{
public:
    // Stored in the store's manifest and in its file names: the numbers must not change.
    enum EType : u32
    {
        TYPE_PACKAGE = 1,
        TYPE_POSTER = 2,
        TYPE_RESUME_BANNER = 3,
        TYPE_STRINGS = 4,
        TYPE_BONUS_PREVIEW = 5,
        TYPE_BONUS_IMAGE = 6,
        TYPE_BONUS_VIDEO = 7,
    };
    using Type = EType;

    ContentResource() = default;
    ContentResource(ShowId id, EType type, const String& name, const Version& version, const Uri& remoteUri,
                    u64 instance);
    virtual ~ContentResource() = default;
    ContentResource(const ContentResource&) = default;
    ContentResource& operator=(const ContentResource&) = default;

    ShowId id() const { return m_id; }
    EType type() const { return m_type; }
    u64 instance() const { return m_instance; }
    const String& name() const { return m_name; }
    const Version& version() const { return m_version; }
    const Uri& remoteUri() const { return m_remoteUri; }
    const Uri& localUri() const { return m_localUri; }
    const Version& localVersion() const { return m_localVersion; }
    u64 size() const { return m_size; }
    // Installed: the local Uri is valid.
    bool local() const { return m_localUri.isValid(); }

    void setLocalUri(const Uri& uri) { m_localUri = uri; }
    void setSize(u64 size) { m_size = size; }
    void setLocalVersion(const Version& version) { m_localVersion = version; }

    // The local state is not compared.
    bool operator==(const ContentResource& other) const;

private:
    ShowId m_id;
    EType m_type = TYPE_PACKAGE;
    String m_name;
    Uri m_remoteUri;
    Uri m_localUri;
    u64 m_size = 0;
    Version m_version;
    Version m_localVersion;
    u64 m_instance = 0;
};

// One stored file or unpacked directory.
class StoreItem
{
public:
    StoreItem() = default;
    // Measures the size of what lies at path now.
    StoreItem(const String& id, const String& path, const String& version, u32 type);

    const String& id() const { return m_id; }
    const String& version() const { return m_version; }
    u32 type() const { return m_type; }
    const String& path() const { return m_path; }
    u64 size() const { return m_size; }

    void setVersion(const String& version) { m_version = version; }
    void setPath(const String& path) { m_path = path; }
    void measure();

private:
    String m_id;
    String m_version;
    u32 m_type = 0;
    String m_path;
    u64 m_size = 0;
};

// The result of a backend call.
struct endpoint_status
{
    int code = 0; // 0 success, -1 failure
    String message;
};

// Codes a download listener receives; the callbacks themselves belong to the provider.
namespace download
{
enum EReason : u32
{
    REASON_STARTED = 0,
    REASON_PROGRESS = 1, // the transfer reported progress for the first time
    REASON_INSTALLING = 2,
    REASON_INSTALLED = 3,
    REASON_CANCELLED = 4,
};

enum EStatus : i32
{
    STATUS_DOWNLOAD_FAILED = -1,
    STATUS_SIGNATURE_FAILED = -2,
    STATUS_STORE_ERROR = -3,
};

// "Download failed.", "Signature verification failed.", "Unknown store error."; "" otherwise.
const char* statusMessage(i32 status);
const char* reasonText(u32 reason);
} // namespace download
} // namespace ZORBEL
