/*
 * Fetches the show inventory and the required app version from the show-listing backend, and turns
 * the replies into glintway_show records and a version text. Each request goes through send, which
 * files the call under a new CallId in m_pending and wraps the caller's handler so the entry is
 * removed before that handler runs. send also keeps the service ticket, which cancel and the
 * destructor use. The mapping reads each field by key from the reply's JSON, admits a URI only
 * when ShowMappingRules allows its server, and writes shows straight into their final slots.
 * Failures are described by noteFailure and answered through the callbacks with status code -1.
 */
#include "libcontent/hostfarm/showListingAPI/ShowListingBackendClient.h"

#include "core/Log.h"
#include "libbackend/base/QRNUtilities.h"
#include "libbackend/base/RunLoop.h"
#include "libbackend/http/QRZURL.h"
#include "libbackend/rpc/QRNReply.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

namespace ZORBEL
{

namespace
{
// Seconds between the Unix epoch and 2001-01-01T00:00:00Z, the dates' reference.
constexpr double REFERENCE_DATE_UNIX_SECONDS = 978307200.0;

// Accepts only integer values: an integer number, or a non-empty text without "." that
// QRN_EnsureNSNumber turns into an integer. The number 42.0 and the text "42.0" give nothing,
// while "42" gives 42.
std::optional<std::int64_t> integerOf(const JsonValue& value)
{
    if (value.type() == JsonValue::TYPE_INT)
    {
        return value.asInt64();
    }
    if (value.type() == JsonValue::TYPE_UINT)
    {
        return static_cast<std::int64_t>(value.asUInt64());
    }
    if (value.isString())
    {
        const std::string& text = value.asString();
        const JsonValue number = QRN_EnsureNSNumber(value);
        if (!text.empty() && text.find('.') == std::string::npos &&
            (number.type() == JsonValue::TYPE_INT || number.type() == JsonValue::TYPE_UINT))
        {
            // The converted value is of an integer type by now, so the recursion ends in one of
            // the two branches above.
            return integerOf(number);
        }
    }
    return std::nullopt;
}

// The fields are read straight from the listing's JSON (each field's key is its name): a text is
// copied once, into the record, and no number or text passes through an intermediate value.

// A number field: a number, or a text that reads whole as one; 0 otherwise (also when absent).
std::int64_t int64Of(const JsonValue* value)
{
    // An absent field reads 0, the same as a text that is not a number.
    if (!value)
    {
        return 0;
    }
    if (value->isNumber())
    {
        return value->asInt64();
    }
    const JsonValue number = QRN_EnsureNSNumber(*value);
    return number.isNumber() ? number.asInt64() : 0;
}

// The platform's 32-bit read: the low 32 bits of the 64-bit value.
u32 int32BitsOf(const JsonValue* value)
{
    // Keeps the low 32 bits of the value's two's-complement form: -1 gives 0xFFFFFFFF, and
    // 0x1000000FF gives 0xFF.
    return static_cast<u32>(static_cast<std::uint64_t>(int64Of(value)));
}

u64 sizeOf(const JsonValue* value)
{
    const std::int64_t size = int64Of(value);
    // A negative size reads 0 instead of wrapping to a huge u64.
    return size < 0 ? 0 : static_cast<u64>(size);
}

// Copies a text field when it is present; leaves the record's text as it was otherwise.
void copyText(const JsonValue* value, String& out)
{
    // A value that is not text is treated as absent, so a name given as a number keeps the
    // record's previous name.
    if (value && value->isString())
    {
        out = String(value->asString().c_str());
    }
}

// ShowMappingRules::isAllowedURI, remembering the verdict on the last "scheme://authority": a
// listing's URIs mostly share one server, and only their paths differ. What the URL parser checks
// beyond the authority is that the path and query (up to a "#") hold no blank or control character.
class URIChecker
{
public:
    explicit URIChecker(const ShowMappingRules& rules) : m_rules(rules) {}

    // The server part runs from the start to the first "/", "?" or "#" after "://", or to the end.
    // Only that part goes to the rules, and only when it differs from the last one checked, so
    // servers that alternate are checked every time.
    bool isAllowed(std::string_view text)
    {
        const std::size_t schemeEnd = text.find("://");
        if (schemeEnd == std::string_view::npos)
        {
            // Without "://" there is no server to check, and the URI is refused before the rules
            // see it.
            return false;
        }
        const std::size_t pathStart = text.find_first_of("/?#", schemeEnd + 3);
        const std::string_view server = text.substr(0, pathStart);
        if (!m_known || server != m_server)
        {
            m_server.assign(server);
            m_serverAllowed = m_rules.isAllowedURI(m_server);
            m_known = true;
        }
        if (!m_serverAllowed)
        {
            return false;
        }
        std::string_view rest =
            pathStart == std::string_view::npos ? std::string_view() : text.substr(pathStart);
        // The fragment is cut off before the scan, so blanks after "#" do not refuse the URI.
        rest = rest.substr(0, rest.find('#'));
        for (const char c : rest)
        {
            const unsigned char u = static_cast<unsigned char>(c);
            // Space, every control byte and DEL refuse the URI; bytes from 0x80 up pass.
            if (u <= 0x20 || u == 0x7f)
            {
                return false;
            }
        }
        return true;
    }

private:
    // A reference: the checker must not outlive the rules it was built with. In
    // getFullShowInventory, those rules are the handler's own copy.
    const ShowMappingRules& m_rules;
    std::string m_server;
    bool m_known = false;
    bool m_serverAllowed = false;
};

// The URI of a text field that the rules allow; an empty URI otherwise.
void assignURI(const JsonValue* value, URIChecker& checker, Uri& out)
{
    // Clearing out on failure means a refused URI never keeps a value already in the record.
    if (!value || !value->isString() || !checker.isAllowed(value->asString()))
    {
        out = Uri();
        return;
    }
    out = Uri(value->asString().c_str(), 0);
}

double referenceSecondsOf(const QRNValue& value)
{
    const std::shared_ptr<QRNDateTime> dateTime = value.dateTime();
    // A value with no date-time, or a date-time with no date, gives 0 seconds, the reference date
    // itself.
    std::optional<QRNDate> date = dateTime ? dateTime->date() : std::nullopt;
    if (!date)
    {
        return 0.0;
    }
    const double unixSeconds = std::chrono::duration<double>(date->time_since_epoch()).count();
    // Counted from the reference date: a release one day after it gives 86400.
    return unixSeconds - REFERENCE_DATE_UNIX_SECONDS;
}

void mapShow(const QRNShowListingAPIModelGlintwayShowV4& listing, URIChecker& checker, std::int64_t id,
             glintway_show& show)
{
    show.id = ShowId(static_cast<unsigned long long>(id));
    copyText(listing.JSONValueForKey("showName"), show.name);
    show.date = referenceSecondsOf(listing.releaseDate());
    // The integer's 64 bits are kept as they are, so a negative value sets the high bit.
    show.flags = static_cast<u64>(int64Of(listing.JSONValueForKey("specialBitFlags")));
    // The price is not taken from the listing; every mapped show costs 0.
    show.price = 0.0;
    // Without a color scheme object, the style keeps the values it had.
    if (std::shared_ptr<QRNShowListingAPIGWColorScheme> colors =
            listing.colorScheme().objectAs<QRNShowListingAPIGWColorScheme>())
    {
        show.style.accent = int32BitsOf(colors->JSONValueForKey("accent"));
        show.style.credits = int32BitsOf(colors->JSONValueForKey("credits"));
        show.style.highlight = int32BitsOf(colors->JSONValueForKey("highlight"));
        show.style.primary = int32BitsOf(colors->JSONValueForKey("primary"));
        show.style.text = int32BitsOf(colors->JSONValueForKey("text"));
    }
    assignURI(listing.JSONValueForKey("posterImageURI"), checker, show.poster);
    assignURI(listing.JSONValueForKey("resumePosterURI"), checker, show.resumeBanner);
    assignURI(listing.JSONValueForKey("stringLocalizationURI"), checker, show.strings);
    // Without an iosAssets array, the show has no packages and keeps its version and sizes as they
    // were.
    const std::shared_ptr<const QRNArray> assets = listing.iosAssets().array();
    if (!assets)
    {
        return;
    }
    for (const QRNValue& element : *assets)
    {
        std::shared_ptr<QRNShowListingAPIGWAsset> asset = element.objectAs<QRNShowListingAPIGWAsset>();
        if (!asset)
        {
            continue;
        }
        Uri uri;
        assignURI(asset->JSONValueForKey("URI"), checker, uri);
        // Assets without an allowed URI are skipped entirely, so they can neither become the first
        // package nor supply its sizes.
        if (!uri.isValid())
        {
            continue;
        }
        if (show.packages.count() == 0)
        {
            // The package installed is the first: its version and sizes come from the same asset.
            copyText(asset->JSONValueForKey("assetVersion"), show.version);
            show.size = sizeOf(asset->JSONValueForKey("sizeInBytesUnpacked"));
            show.downloadSize = sizeOf(asset->JSONValueForKey("sizeInBytes"));
        }
        show.packages.pushBack(uri);
    }
}
} // namespace

std::string ShowListingBackendConfig::endpoint() const
{
    // An explicit rpcURL wins over baseURL; with neither set, the endpoint is empty.
    if (!rpcURL.empty())
    {
        return rpcURL;
    }
    if (baseURL.empty())
    {
        return std::string();
    }
    std::string base = baseURL;
    // Trailing slashes are dropped so that the path, which starts with "/", does not follow
    // another "/".
    while (!base.empty() && base.back() == '/')
    {
        base.pop_back();
    }
    return base + QRNServiceShowListingAPI::RPC_PATH;
}

bool ShowMappingRules::isAllowedURI(const std::string& text) const
{
    // A text that does not parse, or that has no host, is refused.
    std::optional<QRZURL> url = QRZURL::parse(text);
    if (!url || url->host.empty())
    {
        return false;
    }
    // HTTPS is always allowed. Plain HTTP is allowed only when the rules allow loopback HTTP and
    // the host is a loopback host.
    return url->isHTTPS() || (url->isHTTP() && allowLoopbackHttp && QRZIsLoopbackHost(url->host));
}

bool mapShowInventory(const QRNValue& result, const ShowMappingRules& rules, TArray<glintway_show>& shows)
{
    // Cleared first, so every false return leaves shows empty.
    shows.clear();
    std::shared_ptr<QRNShowListingAPIFullShowListing> listing =
        result.objectAs<QRNShowListingAPIFullShowListing>();
    const JsonValue* raw = listing ? listing->JSONValueForKey("showListings") : nullptr;
    // Returns false only when the result is not a full listing or its showListings is missing or
    // not an array. An empty array maps to no shows and returns true.
    if (!raw || !raw->isArray())
    {
        return false;
    }
    const std::shared_ptr<const QRNArray> elements = listing->showListings().array();
    const std::size_t total = elements ? elements->size() : 0;
    if (total > ShowMappingRules::MAX_SHOWS)
    {
        Log::warning("show inventory: %zu shows listed, the %zu beyond %u dropped", total,
                     total - ShowMappingRules::MAX_SHOWS, ShowMappingRules::MAX_SHOWS);
    }
    // The listing's last show comes first: each show is mapped straight into its slot from the end,
    // so no show is copied and none reversed afterwards.
    const u32 limit = static_cast<u32>(std::min<std::size_t>(total, ShowMappingRules::MAX_SHOWS));
    // The capacity is checked after the reservation: mapping writes into slots up to limit, so
    // having fewer slots ends the mapping with false.
    shows.reserve(limit, false);
    if (shows.capacity() < limit)
    {
        Log::warning("show inventory: no memory for %u shows", limit);
        return false;
    }
    URIChecker checker(rules);
    // next counts down. Listing 0 goes to slot limit-1, and each mapped listing after it goes one
    // slot lower.
    u32 next = limit;
    for (u32 i = 0; i < limit; ++i)
    {
        std::shared_ptr<QRNShowListingAPIModelGlintwayShowV4> element =
            (*elements)[i].objectAs<QRNShowListingAPIModelGlintwayShowV4>();
        const JsonValue* idValue = element ? element->JSONValueForKey("showID") : nullptr;
        const std::optional<std::int64_t> id = idValue ? integerOf(*idValue) : std::nullopt;
        if (!id)
        {
            // Shows without an id would all be one story.
            Log::warning("show inventory: listing %u has no integer showID and is skipped", i);
            continue;
        }
        mapShow(*element, checker, *id, shows[--next]);
    }
    // Skipped listings leave the first slots unused: the mapped shows move down into them.
    const u32 mapped = limit - next;
    // Take limit 4 with listing 1 skipped. Listings 0, 2 and 3 land in slots 3, 2 and 1, and next
    // ends at 1. The move leaves listings 3, 2 and 0 in slots 0 to 2, then slot 3 is destroyed and
    // the count set to 3.
    if (next > 0)
    {
        for (u32 i = 0; i < mapped; ++i)
        {
            shows[i] = std::move(shows[next + i]);
        }
        shows.destroyRange(mapped, limit);
    }
    shows.setCount(mapped);
    return true;
}

bool mapRequiredAppVersion(const QRNValue& result, String& version)
{
    // Cleared first, so a false return leaves the version empty.
    version = String();
    std::shared_ptr<QRNShowListingAPIIPAVersionString> object =
        result.objectAs<QRNShowListingAPIIPAVersionString>();
    if (!object)
    {
        return false;
    }
    // A reply of the right class without a version text still returns true, with the version
    // empty.
    copyText(object->JSONValueForKey("version"), version);
    return true;
}

ShowListingBackendClient::ShowListingBackendClient(const ShowListingBackendConfig& config)
    : m_service(QRNService::create<QRNServiceShowListingAPI>())
{
    const std::string endpoint = config.endpoint();
    std::optional<QRZURL> url = QRZURL::parse(endpoint);
    // Whether the endpoint's host is a loopback host decides both the insecure-query setting and
    // which URIs the mapping allows.
    const bool loopback = url && QRZIsLoopbackHost(url->host);
    if (endpoint.empty())
    {
        Log::warning("show listing backend: no endpoint URL configured");
    }
    // An empty endpoint is passed as no URL at all.
    m_service->setRpcURL(endpoint.empty() ? std::nullopt : std::optional<std::string>(endpoint));
    m_service->setRetryEnabled(true);
    if (!config.caFile.empty())
    {
        m_service->setCAFile(config.caFile);
    }
    if (config.allowInsecureQueries && !loopback)
    {
        Log::warning("show listing backend: plain http is allowed to a loopback host only");
    }
    m_service->setAllowInsecureQueries(config.allowInsecureQueries && loopback);
    // Loopback HTTP URIs in replies are allowed whenever the endpoint itself is on a loopback
    // host, whatever allowInsecureQueries says.
    m_rules.allowLoopbackHttp = loopback;
}

ShowListingBackendClient::~ShowListingBackendClient()
{
    // The map is moved out before any ticket is cancelled, so a completion that erases its own
    // entry from m_pending finds it already gone.
    std::map<CallId, Pending> pending;
    pending.swap(m_pending);
    for (auto& [call, entry] : pending)
    {
        if (entry.ticket)
        {
            entry.ticket->cancelTicket();
        }
    }
}

IShowListingBackend::CallId
ShowListingBackendClient::send(const std::shared_ptr<QRNQueryShowListingAPI>& query,
                               QRNCompletionHandler handler)
{
    // Call ids come from a counter, so each send gets a new one.
    const CallId call = m_nextCall++;
    // The wrapper removes the pending entry before the caller's handler runs, so cancel on a
    // finished call does nothing. It captures this, so the client must still exist when the
    // wrapper runs.
    QRNCompletionHandler finish = [this, call, handler](QRNServiceTicket& ticket, const QRNValue& object,
                                                        const std::optional<Error>& error)
    {
        m_pending.erase(call);
        handler(ticket, object, error);
    };
    // The entry is created here, before the query starts; the posted failure below keeps only a
    // weak reference to its flag.
    std::weak_ptr<bool> live = m_pending[call].live;
    std::shared_ptr<QRNServiceTicket> ticket = m_service->executeQuery(query, finish);
    if (!ticket)
    {
        // Nothing was sent: the failure still answers once, on this thread's next loop turn, unless
        // the call is cancelled (or the client destroyed) first.
        RunLoop::current().post(
            [live, finish]
            {
                if (!live.expired())
                {
                    std::shared_ptr<QRNServiceTicket> none = QRNServiceTicket::ticketForService(nullptr);
                    // A ticket for no service is made so the handler still receives one, with
                    // error -1 in the service error domain.
                    finish(*none, QRNValue(), Error(kQRNServiceErrorDomain, -1));
                }
            });
        return call;
    }
    // Looked up again: if the wrapper has already run, the entry is gone and no ticket is kept.
    auto found = m_pending.find(call);
    if (found != m_pending.end())
    {
        found->second.ticket = ticket;
    }
    return call;
}

IShowListingBackend::CallId
ShowListingBackendClient::getRequiredAppVersion(RequiredAppVersionCallback callback, void* userData)
{
    return send(QRNQueryShowListingAPI::queryForGetLatestIPAVersion(),
                [this, callback, userData](QRNServiceTicket& ticket, const QRNValue& object,
                                           const std::optional<Error>& error)
                {
                    String version;
                    endpoint_status status;
                    // A transport error and a reply without the version class are both answered as
                    // a failure with code -1.
                    if (error || !mapRequiredAppVersion(object, version))
                    {
                        noteFailure(ticket, error, "the reply holds no application version");
                        version = String();
                        status.code = -1;
                        status.message = APP_VERSION_ERROR_MESSAGE;
                    }
                    if (callback)
                    {
                        callback(version, status, userData);
                    }
                });
}

IShowListingBackend::CallId ShowListingBackendClient::getFullShowInventory(ShowInventoryCallback callback,
                                                                           void* userData)
{
    // The handler maps with its own copy of the rules, which the URIChecker in mapShowInventory
    // refers to.
    const ShowMappingRules rules = m_rules;
    // Only page 1 is requested.
    return send(QRNQueryShowListingAPI::queryForGetFullInventoryWithPage(1),
                [this, callback, userData, rules](QRNServiceTicket& ticket, const QRNValue& object,
                                                  const std::optional<Error>& error)
                {
                    TArray<glintway_show> shows;
                    endpoint_status status;
                    // On any failure the callback receives an empty array with code -1.
                    if (error || !mapShowInventory(object, rules, shows))
                    {
                        noteFailure(ticket, error, "the reply holds no show listing");
                        shows.clear();
                        status.code = -1;
                        status.message = SHOW_INVENTORY_ERROR_MESSAGE;
                    }
                    if (callback)
                    {
                        callback(std::move(shows), status, userData);
                    }
                });
}

void ShowListingBackendClient::noteFailure(const QRNServiceTicket& ticket, const std::optional<Error>& error,
                                           const char* unmapped)
{
    // Causes are tried in order. An HTTP status error gives, for example, "HTTP status 503"; any
    // other error gives its reason or description. With no error, a fetcher that got a status and
    // a non-JSON Content-Type gives the type; otherwise the caller's unmapped text stands.
    std::string why = unmapped;
    if (error && error->domain == kQRZHTTPFetcherStatusDomain)
    {
        why = "HTTP status " + std::to_string(error->code);
    }
    else if (error)
    {
        why = error->failureReason();
        if (why.empty())
        {
            why = error->description();
        }
    }
    else if (const std::shared_ptr<QRZHTTPFetcher>& fetcher = ticket.objectFetcher();
             fetcher && fetcher->statusCode())
    {
        // The service reads a reply of another type as no result at all; the type is the cause.
        const std::optional<QRZHeaderFields> headers = fetcher->responseHeaders();
        // Without headers, the default iterator is never compared, because the next line tests
        // headers first, and the type stays empty.
        const auto found = headers ? headers->find("Content-Type") : QRZHeaderFields::const_iterator();
        const std::string type = headers && found != headers->end() ? found->second : std::string();
        if (!QRNReply::isJSONContentType(type))
        {
            why = "the reply is not JSON-RPC (Content-Type \"" + type + "\")";
        }
    }
    m_lastFailure = why;
    // A status line came back, whatever followed it: the server was reached.
    m_lastFailureAnswered = ticket.statusCode() != 0;
    const std::optional<std::string>& endpoint = m_service->rpcURL();
    Log::warning("show listing backend: the catalogue at %s %s: %s", endpoint ? endpoint->c_str() : "(none)",
                 m_lastFailureAnswered ? "answered with no usable reply" : "cannot be reached",
                 m_lastFailure.c_str());
}

void ShowListingBackendClient::cancel(CallId call)
{
    // Unknown or already finished calls are ignored.
    auto found = m_pending.find(call);
    if (found == m_pending.end())
    {
        return;
    }
    // The ticket is held in a local because erasing the entry releases the entry's copy. The entry
    // is removed before cancelling, so a completion run by the cancellation finds nothing to
    // erase.
    std::shared_ptr<QRNServiceTicket> ticket = found->second.ticket;
    m_pending.erase(found);
    if (ticket)
    {
        ticket->cancelTicket();
    }
}

namespace
{
std::once_flag s_registerOnce;
// Made once and never released: the backend is reached until the process ends.
ShowListingBackendClient* s_client = nullptr;
} // namespace

bool registerShowListingBackend(const ShowListingBackendConfig& config)
{
    bool made = false;
    // call_once runs the creation once even when callers race; only the call that ran it sees made
    // set.
    std::call_once(s_registerOnce,
                   [&]
                   {
                       s_client = new ShowListingBackendClient(config);
                       ShowListingHooks::registered().backend = s_client;
                       made = true;
                   });
    // Every later call keeps the first client and its configuration, and returns false.
    if (!made)
    {
        Log::warning("show listing backend: registered already; the new configuration is ignored");
    }
    return made;
}

IShowListingBackend::CallId getRequiredAppVersion(RequiredAppVersionCallback callback, void* userData)
{
    // Routed to whichever backend the hooks hold, which registerShowListingBackend sets.
    if (IShowListingBackend* backend = ShowListingHooks::registered().backend)
    {
        return backend->getRequiredAppVersion(callback, userData);
    }
    // With no backend, the failure is still answered, through a task posted to the current run
    // loop, and the call id returned is 0.
    RunLoop::current().post(
        [callback, userData]
        {
            if (callback)
            {
                callback(String(), endpoint_status{-1, APP_VERSION_ERROR_MESSAGE}, userData);
            }
        });
    return 0;
}

IShowListingBackend::CallId getFullShowInventory(ShowInventoryCallback callback, void* userData)
{
    if (IShowListingBackend* backend = ShowListingHooks::registered().backend)
    {
        return backend->getFullShowInventory(callback, userData);
    }
    // Same as for the app version: an empty inventory with code -1, posted to the current run
    // loop, and call id 0.
    RunLoop::current().post(
        [callback, userData]
        {
            if (callback)
            {
                callback(TArray<glintway_show>(), endpoint_status{-1, SHOW_INVENTORY_ERROR_MESSAGE},
                         userData);
            }
        });
    return 0;
}

} // namespace ZORBEL
