#pragma once

// Builds the parameters of one hit, which a tracker's send() takes. A factory presets each hit
// type; further parameters are set by name; e-commerce objects are merged in at build().

#include "libanalytics/QRWFields.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ZORBEL
{

// A number argument; empty stands for "no number" and becomes the null marker.
using QRWNumber = std::optional<double>;

// A product, promotion or product action: the builder only asks it for its parameters.
class QRWEcommerceObject
{
public:
    virtual ~QRWEcommerceObject() = default;
    // A product action's own parameters.
    virtual QRWParameters build() const = 0;
    // A product's or promotion's parameters as the index-th of the hit (1-based).
    virtual QRWParameters buildWithIndex(unsigned long index) const = 0;
    // A product's parameters as the index-th of impression list listIndex (both 1-based).
    virtual QRWParameters buildWithListIndex(unsigned long listIndex, unsigned long index) const = 0;
};

class QRWDictionaryBuilder
{
public:
    static QRWDictionaryBuilder createScreenView();
    static QRWDictionaryBuilder createAppView();
    static QRWDictionaryBuilder createEvent(const QRWValue& category, const QRWValue& action,
                                            const QRWValue& label, QRWNumber value);
    static QRWDictionaryBuilder createException(const QRWValue& description, QRWNumber fatal);
    static QRWDictionaryBuilder createItem(const QRWValue& transactionId, const QRWValue& name,
                                           const QRWValue& sku, const QRWValue& category, QRWNumber price,
                                           QRWNumber quantity, const QRWValue& currencyCode);
    static QRWDictionaryBuilder createSocial(const QRWValue& network, const QRWValue& action,
                                             const QRWValue& target);
    static QRWDictionaryBuilder createTiming(const QRWValue& category, QRWNumber interval,
                                             const QRWValue& name, const QRWValue& label);
    static QRWDictionaryBuilder createTransaction(const QRWValue& transactionId, const QRWValue& affiliation,
                                                  QRWNumber revenue, QRWNumber tax, QRWNumber shipping,
                                                  const QRWValue& currencyCode);

    // The number's decimal text ("3", "1.5"); the null marker for no number.
    static QRWValue valueForNumber(QRWNumber number);

    // Stores value under name (no value: the null marker).
    QRWDictionaryBuilder& set(const QRWValue& value, const std::string& name);
    QRWDictionaryBuilder& setAll(const QRWParameters& parameters);
    // The stored text; nothing for the null marker and for absent names.
    QRWValue get(const std::string& name) const;
    // Sets the campaign parameters from the URL's query (or from the whole text when it has no
    // query); a key the query lacks sets the null marker, hiding the tracker's value in this hit.
    QRWDictionaryBuilder& setCampaignParametersFromUrl(const std::string& url);

    QRWDictionaryBuilder& setProductAction(std::shared_ptr<const QRWEcommerceObject> action);
    QRWDictionaryBuilder& addProduct(std::shared_ptr<const QRWEcommerceObject> product);
    QRWDictionaryBuilder& addPromotion(std::shared_ptr<const QRWEcommerceObject> promotion);
    // Appends product to the named list; a new list takes the source given with its first product.
    QRWDictionaryBuilder& addProductImpression(std::shared_ptr<const QRWEcommerceObject> product,
                                               const std::string& list, const std::string& source);

    // The parameters, then the product action's, the products' and promotions' (indexed from 1 in
    // order of addition), then the impression lists' (name "&il<i>nm", source "&il<i>ls").
    QRWParameters build() const;

private:
    struct ImpressionList
    {
        std::string name;
        std::string source;
        std::vector<std::shared_ptr<const QRWEcommerceObject>> products;
    };

    QRWParameters m_parameters;
    std::shared_ptr<const QRWEcommerceObject> m_productAction;
    std::vector<std::shared_ptr<const QRWEcommerceObject>> m_products;
    std::vector<std::shared_ptr<const QRWEcommerceObject>> m_promotions;
    // In order of first use.
    std::vector<ImpressionList> m_impressionLists;
};

} // namespace ZORBEL
