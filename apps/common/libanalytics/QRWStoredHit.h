#pragma once

// A hit as the store hands it out, and the parameter texts stored with each hit: a JSON object of
// names to texts. The older store's texts name parameters without their leading "&".

#include "core/Types.h"
#include "libanalytics/QRWFields.h"

#include <string>
#include <string_view>

namespace ZORBEL
{

// Which file a stored hit lives in; a hit still waiting in memory has no file yet.
enum EQRWStoreFile : u32
{
    QRW_STORE_MEMORY = 0,
    QRW_STORE_OLDER = 2,
    QRW_STORE_CURRENT = 3,
};

// Stable for the hit's life: rows are never renumbered and their numbers never reused.
struct QRWObjectId
{
    EQRWStoreFile file = QRW_STORE_MEMORY;
    i64 row = 0;

    bool operator==(const QRWObjectId& other) const = default;
};

struct QRWStoredHit
{
    QRWObjectId id;
    // Seconds since 1970.
    f64 timestamp = 0;
    QRWHitParameters parameters;
    // Only hits of the older store have one.
    std::string dispatchUrl;
};

class QRWStoredHitCodec
{
public:
    // A longer text is not read: it cannot be a hit this library wrote.
    static constexpr size_t MAX_PARAMETERS_TEXT = 64 * 1024;

    // Invalid UTF-8 in names or values becomes U+FFFD, as JSON requires.
    static std::string encodeParameters(const QRWHitParameters& parameters);
    // False (and out untouched) unless text is a JSON object of texts within the size limit.
    static bool decodeParameters(std::string_view text, QRWHitParameters& out);
    // An older store's hit: each name gains "&", "useSecure" is "0" for an "http:" dispatch URL,
    // "qrwVersion" is the hit's version.
    static bool convertOlderParameters(std::string_view text, const std::string& dispatchUrl,
                                       const std::string& version, QRWHitParameters& out);
};

} // namespace ZORBEL
