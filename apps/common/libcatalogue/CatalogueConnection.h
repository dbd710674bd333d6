#pragma once

// Reaching a catalogue as the content library's backend: a show-listing server's endpoint URL, or
// "local" for the catalogue server run inside this process on 127.0.0.1 (a free port) over a
// catalogue directory. The desktop host and the application shell both open theirs through it.

#include <memory>
#include <string>

namespace ZORBEL
{
class IShowListingBackend;
class ShowListingBackendClient;
namespace catalogue
{
class CatalogueServer;
}

class CatalogueConnection
{
public:
    static constexpr const char* LOCAL = "local";
    // The JSON-RPC path below the catalogue server's base URL.
    static constexpr const char* RPC_PATH = "/api/rpc?prettyPrint=false";
    // Retries of a backend call stop once their interval would pass this; callers wait for the
    // answer themselves and then go on with the stored catalogue.
    static constexpr double MAX_RETRY_INTERVAL_SECONDS = 4.0;

    CatalogueConnection();
    // Stops the local server.
    ~CatalogueConnection();

    CatalogueConnection(const CatalogueConnection&) = delete;
    CatalogueConnection& operator=(const CatalogueConnection&) = delete;

    // For "local", starts the catalogue server over catalogueDirectory; false with the reason in
    // error when it cannot (the endpoint is then empty). Otherwise catalogue is the endpoint.
    bool open(const std::string& catalogue, const std::string& catalogueDirectory, std::string& error);
    // Registers the process's show-listing client for the endpoint (plain http is honoured for a
    // loopback host only). Nothing without an endpoint. Once per process.
    void registerBackend(const std::string& caFile) const;
    // The same with a client of this connection's own, set as the content library's backend hook
    // until stop (which puts the previous one back): a process may open several connections one
    // after another. Story providers made meanwhile must be gone before stop.
    void useOwnBackend(const std::string& caFile);
    ShowListingBackendClient* ownBackend() const { return m_client.get(); }
    void stop();

    bool isLocal() const { return m_local; }
    const std::string& endpoint() const { return m_endpoint; }
    // The local server while it runs (tests script its faults), else null.
    catalogue::CatalogueServer* server() const { return m_server.get(); }

    // The trusted signer a local catalogue is made with, when no other is given.
    static std::string localCertificate(const std::string& catalogueDirectory);

private:
    bool m_local = false;
    std::string m_endpoint;
    std::unique_ptr<catalogue::CatalogueServer> m_server;
    std::unique_ptr<ShowListingBackendClient> m_client;
    IShowListingBackend* m_previousBackend = nullptr;
};

} // namespace ZORBEL
