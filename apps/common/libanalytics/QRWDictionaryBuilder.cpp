/*
 * Builds one hit's parameter map. Each factory reports its call to the usage tracker, presets "&t"
 * and that hit type's fields, and turns number arguments into decimal text or the null marker.
 * Chained setters then add or overwrite names. E-commerce objects are held by shared pointer until
 * build() merges their parameters over a copy of the map, so the builder stays unchanged and can
 * be built again. Every merge lets the later map win, null markers included.
 */
#include "libanalytics/QRWDictionaryBuilder.h"

#include "libanalytics/QRWStringUtil.h"
#include "libanalytics/QRWUsageTracker.h"

#include <cmath>
#include <cstdio>

namespace ZORBEL
{

namespace
{
// Copies every entry of from into into, replacing any entry of the same name; a null marker in
// from replaces a text already in into.
void merge(QRWParameters& into, const QRWParameters& from)
{
    for (const auto& [name, value] : from)
        into[name] = value;
}
} // namespace

QRWValue QRWDictionaryBuilder::valueForNumber(QRWNumber number)
{
    // A missing number and NaN both become the null marker, so the name is still stored but
    // carries no text.
    if (!number || std::isnan(*number))
        return std::nullopt;
    double value = *number;
    // Below 2^53 every whole double is exact, so the cast to long long loses nothing. 3.0 prints
    // "3", while 1e20 (whole but too large) and 1.5 go through "%.15g" and print "1e+20" and
    // "1.5"; 15 significant digits keep the text well inside 64 bytes.
    char text[64];
    // Whole numbers print without a fraction or exponent, as the collector's reports expect.
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
        std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    else
        std::snprintf(text, sizeof(text), "%.15g", value);
    return std::string(text);
}

QRWDictionaryBuilder QRWDictionaryBuilder::createScreenView()
{
    QRWUsageTracker::trackAction("createScreenView");
    QRWDictionaryBuilder builder;
    builder.m_parameters[kQRWHitType] = kQRWHitTypeScreenView;
    return builder;
}

QRWDictionaryBuilder QRWDictionaryBuilder::createAppView()
{
    QRWUsageTracker::trackAction("createAppView");
    QRWDictionaryBuilder builder;
    builder.m_parameters[kQRWHitType] = kQRWHitTypeScreenView;
    return builder;
}

QRWDictionaryBuilder QRWDictionaryBuilder::createEvent(const QRWValue& category, const QRWValue& action,
                                                       const QRWValue& label, QRWNumber value)
{
    QRWUsageTracker::trackAction("createEventWithCategory:action:label:value:");
    QRWDictionaryBuilder builder;
    // Assigning the whole list replaces whatever the default builder held; an empty label or value
    // still gets its name, holding the null marker.
    builder.m_parameters = {{kQRWHitType, kQRWHitTypeEvent},
                            {kQRWEventCategory, category},
                            {kQRWEventAction, action},
                            {kQRWEventLabel, label},
                            {kQRWEventValue, valueForNumber(value)}};
    return builder;
}

QRWDictionaryBuilder QRWDictionaryBuilder::createException(const QRWValue& description, QRWNumber fatal)
{
    QRWUsageTracker::trackAction("createExceptionWithDescription:withFatal:");
    QRWDictionaryBuilder builder;
    // fatal goes through valueForNumber, so 1.0 is stored as "1" and 0.0 as "0".
    builder.m_parameters = {{kQRWHitType, kQRWHitTypeException},
                            {kQRWExFatal, valueForNumber(fatal)},
                            {kQRWExDescription, description}};
    return builder;
}

QRWDictionaryBuilder QRWDictionaryBuilder::createItem(const QRWValue& transactionId, const QRWValue& name,
                                                      const QRWValue& sku, const QRWValue& category,
                                                      QRWNumber price, QRWNumber quantity,
                                                      const QRWValue& currencyCode)
{
    QRWUsageTracker::trackAction(
        "createItemWithTransactionId:name:sku:category:price:quantity:currencyCode:");
    QRWDictionaryBuilder builder;
    builder.m_parameters = {{kQRWHitType, kQRWHitTypeItem},
                            {kQRWTransactionId, transactionId},
                            {kQRWItemName, name},
                            {kQRWItemSku, sku},
                            {kQRWItemCategory, category},
                            {kQRWItemPrice, valueForNumber(price)},
                            {kQRWItemQuantity, valueForNumber(quantity)},
                            {kQRWCurrencyCode, currencyCode}};
    return builder;
}

QRWDictionaryBuilder QRWDictionaryBuilder::createSocial(const QRWValue& network, const QRWValue& action,
                                                        const QRWValue& target)
{
    QRWUsageTracker::trackAction("createSocialWithNetwork:action:target:");
    QRWDictionaryBuilder builder;
    builder.m_parameters = {{kQRWHitType, kQRWHitTypeSocial},
                            {kQRWSocialNetwork, network},
                            {kQRWSocialAction, action},
                            {kQRWSocialTarget, target}};
    return builder;
}

QRWDictionaryBuilder QRWDictionaryBuilder::createTiming(const QRWValue& category, QRWNumber interval,
                                                        const QRWValue& name, const QRWValue& label)
{
    QRWUsageTracker::trackAction("createTimingWithCategory:interval:name:label:");
    QRWDictionaryBuilder builder;
    builder.m_parameters = {{kQRWHitType, kQRWHitTypeTiming},
                            {kQRWTimingCategory, category},
                            {kQRWTimingValue, valueForNumber(interval)},
                            {kQRWTimingVar, name},
                            {kQRWTimingLabel, label}};
    return builder;
}

QRWDictionaryBuilder QRWDictionaryBuilder::createTransaction(const QRWValue& transactionId,
                                                             const QRWValue& affiliation, QRWNumber revenue,
                                                             QRWNumber tax, QRWNumber shipping,
                                                             const QRWValue& currencyCode)
{
    QRWUsageTracker::trackAction("createTransactionWithId:affiliation:revenue:tax:shipping:currencyCode:");
    QRWDictionaryBuilder builder;
    builder.m_parameters = {
        {kQRWHitType, kQRWHitTypeTransaction},     {kQRWTransactionId, transactionId},
        {kQRWTransactionAffiliation, affiliation}, {kQRWTransactionRevenue, valueForNumber(revenue)},
        {kQRWTransactionTax, valueForNumber(tax)}, {kQRWTransactionShipping, valueForNumber(shipping)},
        {kQRWCurrencyCode, currencyCode}};
    return builder;
}

QRWDictionaryBuilder& QRWDictionaryBuilder::set(const QRWValue& value, const std::string& name)
{
    QRWUsageTracker::trackAction("set:forKey:");
    // Replaces any earlier value under name, including one a factory preset such as "&t"; an empty
    // value stores the null marker rather than removing the name.
    m_parameters[name] = value;
    return *this;
}

QRWDictionaryBuilder& QRWDictionaryBuilder::setAll(const QRWParameters& parameters)
{
    QRWUsageTracker::trackAction("setAll:");
    // Entries of parameters win over those already set.
    merge(m_parameters, parameters);
    return *this;
}

QRWValue QRWDictionaryBuilder::get(const std::string& name) const
{
    QRWUsageTracker::trackAction("dictionaryGet:");
    auto it = m_parameters.find(name);
    // A name holding the null marker also yields nothing, so callers cannot tell it from an absent
    // name.
    return it == m_parameters.end() ? std::nullopt : it->second;
}

QRWDictionaryBuilder& QRWDictionaryBuilder::setCampaignParametersFromUrl(const std::string& url)
{
    QRWUsageTracker::trackAction("setCampaignParametersFromUrl:");
    std::string query = QRWStringUtil::urlParams(url);
    // When urlParams yields nothing, the whole text is decoded as a query, so text given without a
    // URL part still sets parameters.
    if (query.empty())
        query = url;
    std::map<std::string, std::string> decoded = QRWStringUtil::decodeParametersFromQuery(query);
    // Each pair is the sent parameter name and the query key it is read from.
    static const std::pair<const char*, const char*> CAMPAIGN_KEYS[] = {
        {kQRWVclid, kQRWInputCampaignVexmoorClickId},   {kQRWRclid, kQRWInputCampaignDisplayClickId},
        {kQRWQzob_t, kQRWInputCampaignQuenzilTicketId}, {kQRWCampaignSource, kQRWInputCampaignSource},
        {kQRWCampaignMedium, kQRWInputCampaignMedium},  {kQRWCampaignName, kQRWInputCampaignName},
        {kQRWCampaignKeyword, kQRWInputCampaignTerm},   {kQRWCampaignContent, kQRWInputCampaignContent},
        {kQRWCampaignId, kQRWInputCampaignId},
    };
    for (const auto& [name, key] : CAMPAIGN_KEYS)
    {
        auto it = decoded.find(key);
        // Every one of the nine names is written. A key the query lacks gets the null marker and
        // overwrites any earlier value in this builder: a decoded map holding only rvk_source sets
        // "&cs" to its text and the other eight names to the null marker.
        m_parameters[name] = it == decoded.end() ? QRWValue() : QRWValue(it->second);
    }
    return *this;
}

QRWDictionaryBuilder& QRWDictionaryBuilder::setProductAction(std::shared_ptr<const QRWEcommerceObject> action)
{
    // A null action clears an earlier one; only the last action set is built.
    m_productAction = std::move(action);
    return *this;
}

QRWDictionaryBuilder& QRWDictionaryBuilder::addProduct(std::shared_ptr<const QRWEcommerceObject> product)
{
    // Null pointers are ignored, so the 1-based indices in build() count only products actually
    // added.
    if (product)
        m_products.push_back(std::move(product));
    return *this;
}

QRWDictionaryBuilder& QRWDictionaryBuilder::addPromotion(std::shared_ptr<const QRWEcommerceObject> promotion)
{
    if (promotion)
        m_promotions.push_back(std::move(promotion));
    return *this;
}

QRWDictionaryBuilder&
QRWDictionaryBuilder::addProductImpression(std::shared_ptr<const QRWEcommerceObject> product,
                                           const std::string& list, const std::string& source)
{
    if (!product)
        return *this;
    // Lists are matched by exact name; a later call for an existing list appends the product and
    // ignores its source, keeping the first one given.
    for (ImpressionList& existing : m_impressionLists)
    {
        if (existing.name == list)
        {
            existing.products.push_back(std::move(product));
            return *this;
        }
    }
    // A new list goes at the end, so its index in build() is fixed by the order in which lists
    // first receive a product.
    m_impressionLists.push_back({list, source, {std::move(product)}});
    return *this;
}

QRWParameters QRWDictionaryBuilder::build() const
{
    // Works on a copy so build() leaves the builder unchanged; each later merge overwrites names
    // set earlier, so object parameters win over set() values of the same name.
    QRWParameters result = m_parameters;
    if (m_productAction)
        merge(result, m_productAction->build());
    for (size_t i = 0; i < m_products.size(); ++i)
        merge(result, m_products[i]->buildWithIndex(i + 1));
    for (size_t i = 0; i < m_promotions.size(); ++i)
        merge(result, m_promotions[i]->buildWithIndex(i + 1));
    // The i-th list (from 0) takes the prefix "&il<i+1>". For example, the second list's name goes
    // under "&il2nm", its source under "&il2ls" only when not empty, and its third product is
    // built with (2, 3).
    for (size_t i = 0; i < m_impressionLists.size(); ++i)
    {
        const ImpressionList& list = m_impressionLists[i];
        std::string prefix = QRWEcommerceFields::impressionListForIndex(i + 1);
        result[prefix + kQRWImpressionName] = list.name;
        if (!list.source.empty())
            result[prefix + kQRWImpressionListSource] = list.source;
        for (size_t j = 0; j < list.products.size(); ++j)
            merge(result, list.products[j]->buildWithListIndex(i + 1, j + 1));
    }
    return result;
}

} // namespace ZORBEL
