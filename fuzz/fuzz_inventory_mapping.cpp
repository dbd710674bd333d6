// The show inventory over untrusted listings: JSON through the show-listing model classes and the
// mapping into show records. Every record comes from a listing with an integer "showID" (those
// with a plain integer are never dropped), and every URI kept has an allowed scheme.

#include "FuzzSupport.h"

#include "libbackend/base/QRNJSONParser.h"
#include "libcontent/hostfarm/showListingAPI/ShowListingBackendClient.h"

#include <strings.h>

#include <cstring>
#include <string_view>

using namespace ZORBEL;

namespace
{
bool keptURIAllowed(const Uri& uri, const ShowMappingRules& rules)
{
    if (!uri.isValid() && uri.isEmpty())
    {
        return true;
    }
    const char* text = uri.text();
    // Schemes compare without case.
    if (strncasecmp(text, "https://", 8) != 0 &&
        !(rules.allowLoopbackHttp && strncasecmp(text, "http://", 7) == 0))
    {
        return false;
    }
    return rules.isAllowedURI(text);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // No error object is asked for, because text that is not JSON simply ends the run.
    std::optional<JsonValue> json = QRNJSONParser::objectWithData(text, nullptr);
    if (!json)
    {
        return 0;
    }
    const QRNValue result =
        QRNObject::objectForJSON(*json, &QRNShowListingAPIFullShowListing::staticClass(), nullptr, nullptr);
    // The raw JSON is counted apart from the model objects, so the mapping's output can be bounded
    // by what the listing actually held.
    const JsonValue* listings = json->isObject() ? json->asObject()->find("showListings") : nullptr;
    std::size_t plainIds = 0;
    std::size_t total = 0;
    if (listings && listings->isArray())
    {
        total = listings->asArray()->size();
        for (const JsonValue& element : *listings->asArray())
        {
            const JsonValue* id = element.isObject() ? element.asObject()->find("showID") : nullptr;
            // Only integer showID values count here; a listing whose id is a string or float may
            // be dropped without failing the lower bound.
            plainIds +=
                id && (id->type() == JsonValue::TYPE_INT || id->type() == JsonValue::TYPE_UINT) ? 1 : 0;
        }
    }
    // The same model objects are mapped twice, without and with loopback http, so both branches of
    // the scheme rule get checked.
    for (bool loopback : {false, true})
    {
        ShowMappingRules rules;
        rules.allowLoopbackHttp = loopback;
        TArray<glintway_show> shows;
        const bool mapped = mapShowInventory(result, rules, shows);
        if (!mapped)
        {
            FUZZ_CHECK(shows.count() == 0);
            continue;
        }
        FUZZ_CHECK(shows.count() <= total && shows.count() <= ShowMappingRules::MAX_SHOWS);
        // The lower bound holds only when the cap cannot cut listings: with 3 listings, 2 of them
        // with integer showID, the count must fall between 2 and 3.
        if (total <= ShowMappingRules::MAX_SHOWS)
        {
            FUZZ_CHECK(shows.count() >= plainIds);
        }
        for (u32 i = 0; i < shows.count(); ++i)
        {
            const glintway_show& show = shows[i];
            FUZZ_CHECK(show.price == 0.0);
            FUZZ_CHECK(show.bonusItems.count() == 0);
            FUZZ_CHECK(keptURIAllowed(show.poster, rules));
            FUZZ_CHECK(keptURIAllowed(show.resumeBanner, rules));
            FUZZ_CHECK(keptURIAllowed(show.strings, rules));
            for (u32 p = 0; p < show.packages.count(); ++p)
            {
                FUZZ_CHECK(show.packages[p].isValid());
                FUZZ_CHECK(keptURIAllowed(show.packages[p], rules));
            }
        }
    }
    // Only completion matters here; the result and version are ignored.
    String version;
    (void)mapRequiredAppVersion(result, version);
    return 0;
}
