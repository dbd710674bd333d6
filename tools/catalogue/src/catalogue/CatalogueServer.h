#pragma once

// The catalogue server: the show-listing backend's JSON-RPC methods over a catalogue directory made
// by "zorbel_package catalogue", and the directory's files with lengths, entity tags and ranges.
// Tests script failures through the fault rules and read back what clients sent; neither is
// reachable from the network.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib
{
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace ZORBEL::catalogue
{
struct ServerOptions
{
    std::string catalogueDirectory;
    std::string bind = "127.0.0.1";
    // 0 picks a free port.
    int port = 0;
    // Base of the URIs in answers; "" uses the bound address.
    std::string publicUrl;
    // Both set: HTTPS with this certificate chain and key (PEM).
    std::string tlsCertificate;
    std::string tlsKey;
    // Not empty: each hit posted to the collection routes is appended here as one JSON line.
    std::string collectLog;
};

// What the server does instead of its normal answer on one path.
struct FaultRule
{
    // Not 0: answer with this status and body instead.
    int status = 0;
    std::string body;
    // Not empty: the answer's Content-Type.
    std::string contentType;
    // Not negative: close the connection after this many body bytes.
    int64_t closeAfterBytes = -1;
    // Wait this long before each chunk of the body (chunks are then 4 KiB).
    int chunkDelayMilliseconds = 0;
    // Answer range requests with the whole file.
    bool ignoreRange = false;
    // Answer range requests with the whole file under 206, with the headers below only.
    bool wholeAsPartial = false;
    // Extra headers of the answer ("Retry-After", "Location").
    std::vector<std::pair<std::string, std::string>> headers;
};

// One hit received on a collection route ("/collect", "/batch").
struct CollectedHit
{
    std::string method;
    std::string path;
    // The request's Content-Encoding ("" when plain).
    std::string encoding;
    std::vector<std::pair<std::string, std::string>> parameters;

    // The first value of a parameter, or "".
    std::string parameter(const std::string& name) const;
};

struct LoggedRequest
{
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of a header (names compared without case), or "".
    std::string header(const std::string& name) const;
};

class CatalogueServer
{
public:
    static constexpr size_t MAX_BODY_BYTES = 1024 * 1024;
    static constexpr int READ_TIMEOUT_SECONDS = 10;

    explicit CatalogueServer(ServerOptions options);
    ~CatalogueServer();
    CatalogueServer(const CatalogueServer&) = delete;
    CatalogueServer& operator=(const CatalogueServer&) = delete;

    // Reads the catalogue, binds and starts serving on a thread of its own.
    bool start(std::string& error);
    // Stops serving and joins the thread; also done by the destructor.
    void stop();

    int port() const { return m_port; }
    // The base URL ("http://127.0.0.1:PORT" or the public URL), without a final "/".
    const std::string& url() const { return m_url; }

    // A JSON-RPC request body (single or batch) and its answer; "" when nothing is to be answered
    // (only notifications). Needs a loaded catalogue (start, or loadCatalogue).
    std::string handleRpc(const std::string& body) const;
    bool loadCatalogue(std::string& error);

    // Form-encoded hits, one per line ("a=1&b=2\nc=3"), "+" and percent escapes decoded. False
    // for a malformed escape or an empty line; hits is then left partly filled.
    static bool parseCollectBody(const std::string& body,
                                 std::vector<std::vector<std::pair<std::string, std::string>>>& hits);
    std::vector<CollectedHit> collectedHits() const;

    void setFaultRule(const std::string& path, const FaultRule& rule);
    void clearFaultRules();
    std::vector<LoggedRequest> requests() const;
    void clearRequests();

private:
    // The loaded catalogue (JSON), kept out of this header.
    struct Catalogue;

    // The rule for a path, if any.
    bool faultFor(const std::string& path, FaultRule& rule) const;
    void record(const httplib::Request& request);
    void serveRpc(const httplib::Request& request, httplib::Response& response);
    void serveFile(const httplib::Request& request, httplib::Response& response);
    void serveCollect(const httplib::Request& request, const std::string& body, httplib::Response& response);

    ServerOptions m_options;
    std::string m_url;
    int m_port = 0;
    std::unique_ptr<Catalogue> m_catalogue;

    mutable std::mutex m_mutex;
    std::map<std::string, FaultRule> m_faults;
    std::vector<LoggedRequest> m_requests;
    std::vector<CollectedHit> m_collected;

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
};
} // namespace ZORBEL::catalogue
