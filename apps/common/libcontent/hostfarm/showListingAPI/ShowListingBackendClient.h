#pragma once

// The two backend calls of the content library over the show-listing API, and the mapping of the
// listing into show records. One process-wide client is registered at start
// (registerShowListingBackend); tests make clients of their own.

#include "libbackend/model/QRNValue.h"
#include "libcontent/ContentRecords.h"
#include "libcontent/ShowListingBackend.h"
#include "libcontent/hostfarm/showListingAPI/QRNShowListingAPI.h"

#include <map>
#include <memory>
#include <string>

namespace ZORBEL
{

struct ShowListingBackendConfig
{
    // The full endpoint URL; when empty, baseURL + "/api/rpc?prettyPrint=false".
    std::string rpcURL;
    std::string baseURL;
    // Trusted certificates for https (PEM); empty: the system's.
    std::string caFile;
    // Plain http to the backend: honoured only for a loopback host.
    bool allowInsecureQueries = false;

    // The endpoint URL; empty when neither URL is set.
    std::string endpoint() const;
};

// What the inventory mapping keeps.
struct ShowMappingRules
{
    // Shows beyond this many are dropped.
    static constexpr u32 MAX_SHOWS = 10000;
    // Resource URIs over plain http are kept only when they go to a loopback host and the
    // backend is on loopback itself.
    bool allowLoopbackHttp = false;

    // https, or http to a loopback host when allowed.
    bool isAllowedURI(const std::string& text) const;
};

// The listing's shows as records, reversed; false (and no shows) when the result is no listing
// object with a "showListings" array.
bool mapShowInventory(const QRNValue& result, const ShowMappingRules& rules, TArray<glintway_show>& shows);
// The version text of the result; false when the result is no object.
bool mapRequiredAppVersion(const QRNValue& result, String& version);

class ShowListingBackendClient : public IShowListingBackend, public NonCopyable
{
public:
    explicit ShowListingBackendClient(const ShowListingBackendConfig& config);
    // Cancels the calls still waiting: none of them calls back.
    ~ShowListingBackendClient() override;

    CallId getRequiredAppVersion(RequiredAppVersionCallback callback, void* userData) override;
    CallId getFullShowInventory(ShowInventoryCallback callback, void* userData) override;
    void cancel(CallId call) override;

    const std::shared_ptr<QRNServiceShowListingAPI>& service() const { return m_service; }
    std::size_t pendingCalls() const { return m_pending.size(); }
    // Why the last call that failed did ("HTTP status 500", the transfer's own account, "the reply
    // holds no show listing"); empty while none failed.
    const std::string& lastFailure() const { return m_lastFailure; }
    // Whether the server answered that call at all, however badly (a status, a reply that is no
    // listing or too large): only a call that nothing answered means the catalogue is unreachable.
    bool lastFailureAnswered() const { return m_lastFailureAnswered; }

private:
    CallId send(const std::shared_ptr<QRNQueryShowListingAPI>& query, QRNCompletionHandler handler);
    void noteFailure(const QRNServiceTicket& ticket, const std::optional<Error>& error, const char* unmapped);

    ShowMappingRules m_rules;
    std::shared_ptr<QRNServiceShowListingAPI> m_service;
    struct Pending
    {
        std::shared_ptr<QRNServiceTicket> ticket; // null while nothing was sent
        // Expires when the call is cancelled or answered: an answer posted for later checks it.
        std::shared_ptr<bool> live = std::make_shared<bool>(true);
    };
    std::map<CallId, Pending> m_pending;
    CallId m_nextCall = 1;
    std::string m_lastFailure;
    bool m_lastFailureAnswered = false;
};

// Makes the process-wide client once (later calls change nothing and return false) and sets it as
// the content library's backend hook.
bool registerShowListingBackend(const ShowListingBackendConfig& config);

// The two calls on the registered client; without one, the callback hears the call's failure.
IShowListingBackend::CallId getRequiredAppVersion(RequiredAppVersionCallback callback, void* userData);
IShowListingBackend::CallId getFullShowInventory(ShowInventoryCallback callback, void* userData);

} // namespace ZORBEL
