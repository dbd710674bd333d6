/*
 * Builds the show-listing API's queries. Each factory names one remote method and the reply class
 * its result must have. The service's init sets the API version on top of the base service's
 * setup.
 */
#include "libcontent/hostfarm/showListingAPI/QRNShowListingAPI.h"

namespace ZORBEL
{

namespace
{
// Creates the query for method and records resultClass as the expected reply; the client later
// reads the result with objectAs of that class.
std::shared_ptr<QRNQueryShowListingAPI> queryFor(const char* method, const QRNClass& resultClass)
{
    std::shared_ptr<QRNQueryShowListingAPI> query =
        QRNQuery::queryWithMethodName<QRNQueryShowListingAPI>(method);
    query->setExpectedObjectClass(&resultClass);
    return query;
}
} // namespace

std::shared_ptr<QRNQueryShowListingAPI> QRNQueryShowListingAPI::queryForGetPelluxVersion()
{
    return queryFor("showListingAPI.getPelluxVersion", QRNShowListingAPIPelluxVersionString::staticClass());
}

std::shared_ptr<QRNQueryShowListingAPI>
QRNQueryShowListingAPI::queryForGetFullInventoryWithPage(std::int64_t page)
{
    std::shared_ptr<QRNQueryShowListingAPI> query =
        queryFor("showListingAPI.getFullInventory", QRNShowListingAPIFullShowListing::staticClass());
    // The page is the only parameter set here; the client asks for page 1.
    query->setPage(page);
    return query;
}

std::shared_ptr<QRNQueryShowListingAPI> QRNQueryShowListingAPI::queryForGetInventoryHash()
{
    return queryFor("showListingAPI.getInventoryHash", QRNShowListingAPIHashRepresentation::staticClass());
}

std::shared_ptr<QRNQueryShowListingAPI> QRNQueryShowListingAPI::queryForGetLatestIPAVersion()
{
    return queryFor("showListingAPI.getLatestIPAVersion", QRNShowListingAPIIPAVersionString::staticClass());
}

std::shared_ptr<QRNQueryShowListingAPI> QRNQueryShowListingAPI::queryForGetNextQueryDate()
{
    return queryFor("showListingAPI.getNextQueryDate", QRNShowListingAPIDateRet::staticClass());
}

void QRNServiceShowListingAPI::init()
{
    // The base initialisation runs first, then the version is set on the initialised service.
    QRNService::init();
    setApiVersion(API_VERSION);
}

} // namespace ZORBEL
