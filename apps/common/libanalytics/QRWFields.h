#pragma once

// Hit parameters: their values and the collection protocol's names. A name with a leading "&" is
// sent (without the "&"); one without is kept with the hit and never sent.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ZORBEL
{

// A parameter's value; empty is the null marker, which hides a tracker's value for that name in
// one hit and is never sent.
using QRWValue = std::optional<std::string>;
using QRWParameters = std::map<std::string, QRWValue>;
// A hit's parameters as stored and sent: names and texts only.
using QRWHitParameters = std::map<std::string, std::string>;

// Hit types ("&t").
inline constexpr const char* kQRWHitTypeScreenView = "screenview";
inline constexpr const char* kQRWHitTypeAppView = "appview";
inline constexpr const char* kQRWHitTypeEvent = "event";
inline constexpr const char* kQRWHitTypeException = "exception";
inline constexpr const char* kQRWHitTypeItem = "item";
inline constexpr const char* kQRWHitTypeSocial = "social";
inline constexpr const char* kQRWHitTypeTiming = "timing";
inline constexpr const char* kQRWHitTypeTransaction = "transaction";

// Parameter names; the collector knows them by these spellings.
inline constexpr const char* kQRWHitType = "&t";
inline constexpr const char* kQRWApiVersion = "&v";
inline constexpr const char* kQRWTrackingId = "&tid";
inline constexpr const char* kQRWClientId = "&cid";
inline constexpr const char* kQRWDataSource = "&ds";
inline constexpr const char* kQRWClientVersion = "&_v";
inline constexpr const char* kQRWAnonymizeIp = "&aip";
inline constexpr const char* kQRWSessionControl = "&sc";
inline constexpr const char* kQRWScreenResolution = "&sr";
inline constexpr const char* kQRWLanguage = "&ul";
inline constexpr const char* kQRWScreenName = "&cd";
inline constexpr const char* kQRWQuenzilHitId = "&a";
inline constexpr const char* kQRWAppName = "&an";
inline constexpr const char* kQRWAppVersion = "&av";
inline constexpr const char* kQRWAppId = "&aid";
inline constexpr const char* kQRWEventCategory = "&ec";
inline constexpr const char* kQRWEventAction = "&ea";
inline constexpr const char* kQRWEventLabel = "&el";
inline constexpr const char* kQRWEventValue = "&ev";
inline constexpr const char* kQRWSocialNetwork = "&sn";
inline constexpr const char* kQRWSocialAction = "&sa";
inline constexpr const char* kQRWSocialTarget = "&st";
inline constexpr const char* kQRWExDescription = "&exd";
inline constexpr const char* kQRWExFatal = "&exf";
inline constexpr const char* kQRWSampleRate = "&sf";
inline constexpr const char* kQRWUsageTracking = "&_u";
inline constexpr const char* kQRWQueueTime = "&qt";
inline constexpr const char* kQRWUseSecure = "useSecure";
inline constexpr const char* kQRWTransactionId = "&ti";
inline constexpr const char* kQRWTransactionAffiliation = "&ta";
inline constexpr const char* kQRWTransactionRevenue = "&tr";
inline constexpr const char* kQRWTransactionShipping = "&ts";
inline constexpr const char* kQRWTransactionTax = "&tt";
inline constexpr const char* kQRWCurrencyCode = "&cu";
inline constexpr const char* kQRWItemPrice = "&ip";
inline constexpr const char* kQRWItemQuantity = "&iq";
inline constexpr const char* kQRWItemSku = "&ic";
inline constexpr const char* kQRWItemName = "&in";
inline constexpr const char* kQRWItemCategory = "&iv";
inline constexpr const char* kQRWCampaignSource = "&cs";
inline constexpr const char* kQRWCampaignMedium = "&cm";
inline constexpr const char* kQRWCampaignName = "&cn";
inline constexpr const char* kQRWCampaignKeyword = "&ck";
inline constexpr const char* kQRWCampaignContent = "&cc";
inline constexpr const char* kQRWCampaignId = "&ci";
inline constexpr const char* kQRWVclid = "&vclid";
inline constexpr const char* kQRWRclid = "&rclid";
inline constexpr const char* kQRWQzob_t = "&qzob_t";
inline constexpr const char* kQRWTimingCategory = "&utc";
inline constexpr const char* kQRWTimingVar = "&utv";
inline constexpr const char* kQRWTimingValue = "&utt";
inline constexpr const char* kQRWTimingLabel = "&utl";
inline constexpr const char* kQRWIdfa = "&idfa";
inline constexpr const char* kQRWAdTargetingEnabled = "&ate";
inline constexpr const char* kQRWCrc = "&_crc";
inline constexpr const char* kQRWCacheBuster = "&z";
inline constexpr const char* kQRWHitTime = "&ht";
inline constexpr const char* kQRWImpressionName = "nm";
inline constexpr const char* kQRWImpressionListSource = "ls";
// Kept in the model and the store to tell library versions apart; never sent.
inline constexpr const char* kQRWVersionKey = "qrwVersion";

// Query keys of a campaign URL.
inline constexpr const char* kQRWInputCampaignSource = "rvk_source";
inline constexpr const char* kQRWInputCampaignMedium = "rvk_medium";
inline constexpr const char* kQRWInputCampaignName = "rvk_campaign";
inline constexpr const char* kQRWInputCampaignTerm = "rvk_term";
inline constexpr const char* kQRWInputCampaignContent = "rvk_content";
inline constexpr const char* kQRWInputCampaignId = "rvk_id";
inline constexpr const char* kQRWInputCampaignVexmoorClickId = "vclid";
inline constexpr const char* kQRWInputCampaignDisplayClickId = "rclid";
inline constexpr const char* kQRWInputCampaignQuenzilTicketId = "qzob_t";

// Indexed names; indices are written in decimal.
class QRWFields
{
public:
    static std::string contentGroupForIndex(unsigned long index);    // "&cg<i>"
    static std::string customDimensionForIndex(unsigned long index); // "&cd<i>"
    static std::string customMetricForIndex(unsigned long index);    // "&cm<i>"
};

class QRWEcommerceFields
{
public:
    // "&pr<i>" and the suffix without a leading "&".
    static std::string productFieldForIndex(unsigned long index, std::string_view suffix = {});
    static std::string impressionListForIndex(unsigned long index); // "&il<i>"
    // list prefix + "pi<i>" + suffix (without a leading "&").
    static std::string productImpressionForList(std::string_view list, unsigned long index,
                                                std::string_view suffix = {});
    static std::string promotionForIndex(unsigned long index, std::string_view suffix = {}); // "&promo<i>..."
};

} // namespace ZORBEL
