/*
 * Declares the reply model of the show-listing API, a query class with one factory per remote
 * method, and the service that sends them. Each macro line in a model class declares one JSON
 * field of a reply. The client reads plain fields by key through JSONValueForKey, and nested
 * objects and arrays through the getters with objectAs and array. A full inventory reply nests,
 * for each show, a color scheme, asset arrays and a bonus asset. The query factories fix which of
 * these classes a reply is read as.
 */
#pragma once

// The show-listing API as the backend client sees it: the reply's model classes, the query class
// with one factory per method, and the service class that knows the endpoint.

#include "libbackend/rpc/QRNQuery.h"
#include "libbackend/rpc/QRNService.h"

#include <string>

namespace ZORBEL
{

// Declares no fields of its own; a show's priceSet has this type.
class QRNShowListingAPIJsonMap : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNShowListingAPIJsonMap, QRNObject)
};

// One downloadable package. mapShow takes URI from every package, and assetVersion,
// sizeInBytesUnpacked and sizeInBytes from the first package with an allowed URI.
class QRNShowListingAPIGWAsset : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNShowListingAPIGWAsset, QRNObject)
    ZORBEL_QRN_STRING(assetVersion, setAssetVersion)
    ZORBEL_QRN_STRING(localPath, setLocalPath)
    ZORBEL_QRN_NUMBER(sizeInBytes, setSizeInBytes)
    ZORBEL_QRN_NUMBER(sizeInBytesUnpacked, setSizeInBytesUnpacked)
    ZORBEL_QRN_STRING(URI, setURI)
};

class QRNShowListingAPIGWBonusAsset : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNShowListingAPIGWBonusAsset, QRNObject)
    ZORBEL_QRN_ARRAY(assetURIs, setAssetURIs)
    ZORBEL_QRN_STRING(assetVersion, setAssetVersion)
    ZORBEL_QRN_STRING(thumbnailURI, setThumbnailURI)
    ZORBEL_QRN_NUMBER(typeEnum, setTypeEnum)
    ZORBEL_QRN_ARRAY_CLASS("assetURIs", NSString)
};

// Colors as numbers; mapShow keeps the low 32 bits of each.
class QRNShowListingAPIGWColorScheme : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNShowListingAPIGWColorScheme, QRNObject)
    ZORBEL_QRN_NUMBER(accent, setAccent)
    ZORBEL_QRN_NUMBER(credits, setCredits)
    ZORBEL_QRN_NUMBER(highlight, setHighlight)
    ZORBEL_QRN_NUMBER(primary, setPrimary)
    ZORBEL_QRN_NUMBER(text, setText)
};

class QRNShowListingAPIIPAVersionString : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNShowListingAPIIPAVersionString, QRNObject)
    ZORBEL_QRN_STRING(version, setVersion)
};

class QRNShowListingAPIPelluxVersionString : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNShowListingAPIPelluxVersionString, QRNObject)
    ZORBEL_QRN_STRING(version, setVersion)
};

class QRNShowListingAPIHashRepresentation : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNShowListingAPIHashRepresentation, QRNObject)
    ZORBEL_QRN_NUMBER(theHash, setTheHash)
};

class QRNShowListingAPIDateRet : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNShowListingAPIDateRet, QRNObject)
    ZORBEL_QRN_DATETIME(date, setDate)
};

// One show of the listing. Its showID must be an integer, or a text holding one, or
// mapShowInventory skips the show. The show's packages come from iosAssets.
class QRNShowListingAPIModelGlintwayShowV4 : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNShowListingAPIModelGlintwayShowV4, QRNObject)
    ZORBEL_QRN_ARRAY(pelluxAssets, setPelluxAssets)
    ZORBEL_QRN_OBJECT(bonusMaterialsURI, setBonusMaterialsURI, QRNShowListingAPIGWBonusAsset)
    ZORBEL_QRN_OBJECT(colorScheme, setColorScheme, QRNShowListingAPIGWColorScheme)
    ZORBEL_QRN_STRING(descriptionLocalizedURI, setDescriptionLocalizedURI)
    ZORBEL_QRN_ARRAY(iosAssets, setIosAssets)
    ZORBEL_QRN_STRING(posterImageURI, setPosterImageURI)
    ZORBEL_QRN_OBJECT(priceSet, setPriceSet, QRNShowListingAPIJsonMap)
    ZORBEL_QRN_STRING(promotionURI, setPromotionURI)
    ZORBEL_QRN_DATETIME(releaseDate, setReleaseDate)
    ZORBEL_QRN_STRING(resumePosterURI, setResumePosterURI)
    ZORBEL_QRN_STRING(shareURI, setShareURI)
    ZORBEL_QRN_NUMBER(showID, setShowID)
    ZORBEL_QRN_STRING(showName, setShowName)
    ZORBEL_QRN_NUMBER(specialBitFlags, setSpecialBitFlags)
    ZORBEL_QRN_STRING(stringLocalizationURI, setStringLocalizationURI)
    ZORBEL_QRN_STRING(subtitleLocalizedURI, setSubtitleLocalizedURI)
    ZORBEL_QRN_STRING(titleLocalizedURI, setTitleLocalizedURI)
    ZORBEL_QRN_ARRAY_CLASS("pelluxAssets", QRNShowListingAPIGWAsset)
    ZORBEL_QRN_ARRAY_CLASS("iosAssets", QRNShowListingAPIGWAsset)
};

// The full inventory reply. showListings holds the shows, which mapShowInventory maps in reverse
// order, up to ShowMappingRules::MAX_SHOWS.
class QRNShowListingAPIFullShowListing : public QRNObject
{
    ZORBEL_QRN_CLASS(QRNShowListingAPIFullShowListing, QRNObject)
    ZORBEL_QRN_OBJECT(lastPelluxVersion, setLastPelluxVersion, QRNShowListingAPIPelluxVersionString)
    ZORBEL_QRN_OBJECT(lastHash, setLastHash, QRNShowListingAPIHashRepresentation)
    ZORBEL_QRN_OBJECT(lastiOSVersion, setLastiOSVersion, QRNShowListingAPIIPAVersionString)
    ZORBEL_QRN_DATETIME(nextCheckBackDate, setNextCheckBackDate)
    ZORBEL_QRN_ARRAY(showListings, setShowListings)
    ZORBEL_QRN_ARRAY_CLASS("showListings", QRNShowListingAPIModelGlintwayShowV4)
};

// A query of this API; each factory below creates one with its method name and expected reply
// class.
class QRNQueryShowListingAPI : public QRNQuery
{
    ZORBEL_QRN_CLASS(QRNQueryShowListingAPI, QRNQuery)
    ZORBEL_QRN_STRING(fields, setFields)
    ZORBEL_QRN_INT64(page, setPage)

public:
    static std::shared_ptr<QRNQueryShowListingAPI> queryForGetPelluxVersion();
    // Also sets the page parameter; none of the other factories sets a parameter.
    static std::shared_ptr<QRNQueryShowListingAPI> queryForGetFullInventoryWithPage(std::int64_t page);
    static std::shared_ptr<QRNQueryShowListingAPI> queryForGetInventoryHash();
    static std::shared_ptr<QRNQueryShowListingAPI> queryForGetLatestIPAVersion();
    static std::shared_ptr<QRNQueryShowListingAPI> queryForGetNextQueryDate();
};

class QRNServiceShowListingAPI : public QRNService
{
public:
    // The endpoint's path and query, after the backend's base URL.
    static constexpr const char* RPC_PATH = "/api/rpc?prettyPrint=false";
    // Set on the service by init.
    static constexpr const char* API_VERSION = "v1";

protected:
    // Lets QRNService construct the service through its protected constructor, as
    // QRNService::create does in the client.
    friend class QRNService;
    QRNServiceShowListingAPI() = default;
    // The API version; the endpoint URL comes from the configuration (setRpcURL).
    void init() override;
};

} // namespace ZORBEL
