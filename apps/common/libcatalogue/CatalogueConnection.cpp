/*
 * Opens a catalogue for the content library. A remote endpoint is kept as given; "local" starts an
 * in-process catalogue server on loopback and builds the endpoint from that server's URL. After
 * that, registerBackend installs the process-wide show-listing client, or useOwnBackend builds a
 * client owned by this connection and swaps it into the registered backend hook, remembering the
 * hook's previous value. stop undoes the swap before dropping the client and then stops the
 * server. open and the destructor both call stop first, so a reopen starts from nothing.
 */
#include "libcatalogue/CatalogueConnection.h"

#include "catalogue/CatalogueServer.h"
#include "libcontent/hostfarm/showListingAPI/ShowListingBackendClient.h"

namespace ZORBEL
{

namespace
{
ShowListingBackendConfig configFor(const std::string& endpoint, const std::string& caFile)
{
    ShowListingBackendConfig config;
    config.rpcURL = endpoint;
    config.caFile = caFile;
    // Honoured for a loopback host only.
    config.allowInsecureQueries = endpoint.rfind("http://", 0) == 0;
    return config;
}

void tune(ShowListingBackendClient& client, bool local)
{
    // Both the registered client and a connection's own client get the same retry cap, so every
    // backend call gives up alike.
    client.service()->setMaxRetryInterval(CatalogueConnection::MAX_RETRY_INTERVAL_SECONDS);
    // The local server stops at exit; a kept-alive connection would hold its stop.
    if (local)
    {
        client.service()->setAdditionalHTTPHeaders({{"Connection", "close"}});
    }
}
} // namespace

CatalogueConnection::CatalogueConnection() = default;

CatalogueConnection::~CatalogueConnection()
{
    stop();
}

bool CatalogueConnection::open(const std::string& catalogue, const std::string& catalogueDirectory,
                               std::string& error)
{
    // Runs before m_local is overwritten, so a reopen restores the earlier backend hook and ends
    // an earlier local server.
    stop();
    m_local = catalogue == LOCAL;
    m_endpoint.clear();
    if (!m_local)
    {
        m_endpoint = catalogue;
        return true;
    }
    catalogue::ServerOptions options;
    options.catalogueDirectory = catalogueDirectory;
    options.bind = "127.0.0.1";
    // Port 0 lets the server pick a free port; the real one is read back through url() after
    // start.
    options.port = 0;
    m_server = std::make_unique<catalogue::CatalogueServer>(options);
    if (!m_server->start(error))
    {
        // On a failed start the endpoint stays empty, so registerBackend and useOwnBackend then do
        // nothing.
        m_server.reset();
        return false;
    }
    m_endpoint = m_server->url() + RPC_PATH;
    return true;
}

void CatalogueConnection::registerBackend(const std::string& caFile) const
{
    if (m_endpoint.empty())
    {
        return;
    }
    registerShowListingBackend(configFor(m_endpoint, caFile));
    // The hook is read back and cast to the concrete client so tune can reach its service; it is
    // skipped when the hook is null.
    if (auto* client = static_cast<ShowListingBackendClient*>(ShowListingHooks::registered().backend))
    {
        tune(*client, m_local);
    }
}

void CatalogueConnection::useOwnBackend(const std::string& caFile)
{
    // A second call while a client is held does nothing, so m_previousBackend keeps the hook from
    // before the first call.
    if (m_endpoint.empty() || m_client)
    {
        return;
    }
    m_client = std::make_unique<ShowListingBackendClient>(configFor(m_endpoint, caFile));
    tune(*m_client, m_local);
    m_previousBackend = ShowListingHooks::registered().backend;
    ShowListingHooks::registered().backend = m_client.get();
}

void CatalogueConnection::stop()
{
    if (m_client)
    {
        // The hook is restored before the client is destroyed, so it never points at a freed
        // client.
        ShowListingHooks::registered().backend = m_previousBackend;
        m_client.reset();
    }
    if (m_server)
    {
        m_server->stop();
        m_server.reset();
    }
}

std::string CatalogueConnection::localCertificate(const std::string& catalogueDirectory)
{
    // Only builds the path; whether the file exists is not checked.
    return catalogueDirectory + "/package-signer.der";
}

} // namespace ZORBEL
