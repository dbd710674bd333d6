// The catalogue server on 127.0.0.1 port 0, reached through libcurl (and the curl tool for HTTPS):
// its JSON-RPC methods and errors, its files with ranges and entity tags, its limits, its bind
// address, and the fault rules and request log that tests of clients use.

#include "catalogue/CatalogueServer.h"
#include "libcontent/ArchiveSignature.h"
#include "packaging/Catalogue.h"
#include "packaging/Packager.h"
#include "support/TempDir.h"
#include "support/TlsFiles.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace ZORBEL;
using catalogue::CatalogueServer;
using catalogue::FaultRule;
using catalogue::ServerOptions;
using Json = nlohmann::json;
using test::makeTlsFiles;
using test::TempDir;

// The libcurl result code, the HTTP status (0 if no answer came), the headers keyed by lower-case
// name with the last one winning, and the body.
struct Reply
{
    CURLcode code = CURLE_OK;
    long status = 0;
    std::map<std::string, std::string> headers;
    std::string body;

    // A header's value (names in lower case), or "".
    std::string header(const std::string& name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// A libcurl write callback. Returning size * count tells libcurl every byte was taken; any other
// value aborts the transfer.
size_t collectBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// libcurl calls this once per header line, including the status line and the blank end line; both
// of those have no colon and are skipped.
size_t collectHeader(char* data, size_t size, size_t count, void* user)
{
    const std::string line(data, size * count);
    const size_t colon = line.find(':');
    if (colon != std::string::npos)
    {
        std::string name = line.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        // Strips leading spaces and the trailing CR LF; for example, "Content-Length: 1000\r\n" is
        // stored as content-length with the value "1000".
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n") + 1);
        (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
    }
    return size * count;
}

// One request; a body makes it a POST.
Reply fetch(const std::string& url, const std::string* body = nullptr,
            const std::vector<std::string>& headers = {})
{
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const std::string& header : headers)
        list = curl_slist_append(list, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps "/../" and "%2e%2e" as written; libcurl would otherwise squash dot segments, and the
    // traversal cases would never reach the server.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    // Caps a hung server at 60 s.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    if (body)
    {
        // libcurl does not copy POSTFIELDS, so body must outlive the perform. The explicit size
        // avoids strlen on a 1 MiB body.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    reply.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

// Each byte is (i * 7 + i / 251) & 0xFF: i = 1 gives 7, and i = 251 gives 1758 & 255 = 222.
// Without the i / 251 term the bytes would repeat every 256.
std::string patternBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class CatalogueServerTest : public ::testing::Test
{
protected:
    // Builds catalogue/files with a package and a poster, plus secret.txt outside the catalogue
    // directory to check that it is never served.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        std::filesystem::create_directories(m_dir.file("catalogue/files"));
        m_package = patternBytes(1000);
        TempDir::write(m_dir.file("catalogue/files/show-1.zip"), m_package);
        TempDir::write(m_dir.file("catalogue/files/poster-1.png"), "PNG");
        TempDir::write(m_dir.file("secret.txt"), "outside");
        // Show 1 fills every field; show 2 has no poster and no sizes.
        const Json catalogue = {
            {"latestVersion", "2.1.0"},
            {"shows",
             {{{"showID", 1},
               {"showName", "first"},
               {"releaseDate", "2026-12-01T00:00:00Z"},
               {"specialBitFlags", 5000000000LL},
               {"colorScheme",
                {{"accent", 1}, {"credits", 2}, {"highlight", 3}, {"primary", 4}, {"text", 5}}},
               {"package",
                {{"file", "show-1.zip"},
                 {"assetVersion", "1.0.0"},
                 {"sizeInBytes", 1000},
                 {"sizeInBytesUnpacked", 3000}}},
               {"poster", "poster-1.png"}},
              {{"showID", 2},
               {"showName", "second"},
               {"releaseDate", "2026-12-02T00:00:00Z"},
               {"package", {{"file", "show-1.zip"}, {"assetVersion", "0.9.0"}}}}}},
        };
        TempDir::write(m_dir.file("catalogue/catalogue.json"), catalogue.dump());
        startServer(ServerOptions());
    }

    void startServer(ServerOptions options)
    {
        // Reset first, so only one server exists at a time.
        m_server.reset();
        options.catalogueDirectory = m_dir.file("catalogue");
        m_server = std::make_unique<CatalogueServer>(options);
        std::string error;
        // An ASSERT in a helper returns only from the helper, so the test continues.
        ASSERT_TRUE(m_server->start(error)) << error;
    }

    Reply rpc(const std::string& body, const std::string& query = "?prettyPrint=false")
    {
        return fetch(m_server->url() + "/api/rpc" + query, &body,
                     {"Content-Type: application/json-rpc; charset=utf-8"});
    }

    Json call(const std::string& method, const Json& params = Json::object())
    {
        // The id is the string "7", and call() checks that it is echoed back.
        Json request = {{"jsonrpc", "2.0"}, {"id", "7"}, {"method", "showListingAPI." + method}};
        if (!params.empty())
            request["params"] = params;
        const Reply reply = rpc(request.dump());
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
        // With exceptions off, an unparsable body gives a discarded value instead of throwing.
        const Json answer = Json::parse(reply.body, nullptr, false);
        EXPECT_FALSE(answer.is_discarded()) << reply.body;
        EXPECT_EQ(answer.value("jsonrpc", ""), "2.0");
        EXPECT_EQ(answer.value("id", ""), "7");
        // An answer without "result" gives null, so a failing call compares unequal instead of
        // throwing.
        return answer.value("result", Json());
    }

    TempDir m_dir;
    std::string m_package;
    std::unique_ptr<CatalogueServer> m_server;
};

TEST_F(CatalogueServerTest, EveryMethodAnswersWithItsResultShape)
{
    EXPECT_EQ(call("getLatestIPAVersion"), Json({{"version", "2.1.0"}}));
    EXPECT_EQ(call("getPelluxVersion"), Json({{"version", "2.1.0"}}));
    const Json hash = call("getInventoryHash");
    EXPECT_TRUE(hash["theHash"].is_number_unsigned());
    // The hash stays the same across calls while the catalogue is unchanged.
    EXPECT_EQ(call("getInventoryHash"), hash);
    const Json date = call("getNextQueryDate");
    ASSERT_TRUE(date["date"].is_string());
    // A UTC timestamp with seconds and a trailing Z is 20 characters.
    EXPECT_EQ(date["date"].get<std::string>().size(), 20u);

    // Page 1 holds both shows; page 2 is empty.
    const Json inventory = call("getFullInventory", {{"page", 1}});
    ASSERT_EQ(inventory["showListings"].size(), 2u);
    const Json& first = inventory["showListings"][0];
    EXPECT_EQ(first["showID"], 1);
    EXPECT_EQ(first["showName"], "first");
    EXPECT_EQ(first["releaseDate"], "2026-12-01T00:00:00Z");
    // 5000000000 does not fit in 32 bits, so this checks that the full 64-bit value survives.
    EXPECT_EQ(first["specialBitFlags"], 5000000000LL);
    EXPECT_EQ(first["colorScheme"],
              Json({{"accent", 1}, {"credits", 2}, {"highlight", 3}, {"primary", 4}, {"text", 5}}));
    // File names in the catalogue become URLs under the server's /files/ path.
    EXPECT_EQ(first["posterImageURI"], m_server->url() + "/files/poster-1.png");
    ASSERT_EQ(first["iosAssets"].size(), 1u);
    EXPECT_EQ(first["iosAssets"][0], Json({{"URI", m_server->url() + "/files/show-1.zip"},
                                           {"assetVersion", "1.0.0"},
                                           {"sizeInBytes", 1000},
                                           {"sizeInBytesUnpacked", 3000}}));
    // Without a poster the key is left out, not set to null.
    EXPECT_FALSE(inventory["showListings"][1].contains("posterImageURI"));
    EXPECT_EQ(inventory["lastiOSVersion"], Json({{"version", "2.1.0"}}));
    EXPECT_EQ(call("getFullInventory", {{"page", 2}})["showListings"], Json::array());

    // The URI in the answer is one the server serves.
    const Reply package = fetch(first["iosAssets"][0]["URI"].get<std::string>());
    EXPECT_EQ(package.status, 200);
    EXPECT_EQ(package.body, m_package);
}

TEST_F(CatalogueServerTest, BadRequestsGetTheirJsonRpcErrorsAndBatchesKeepTheirIds)
{
    struct Case
    {
        const char* name;
        std::string body;
        Json expected;
    };
    const auto error = [](int code, const Json& id) { return Json{{"code", code}, {"id", id}}; };
    // These are the standard JSON-RPC 2.0 codes: -32700 parse error, -32600 invalid request,
    // -32601 method not found, -32602 invalid params. The id is null when the request could not be
    // read.
    const std::vector<Case> cases{
        {"malformed JSON", "{\"jsonrpc\": \"2.0\", ", error(-32700, nullptr)},
        {"not an object", "42", error(-32600, nullptr)},
        {"no version", R"({"id": 3, "method": "showListingAPI.getPelluxVersion"})", error(-32600, 3)},
        {"method not a text", R"({"jsonrpc": "2.0", "id": 3, "method": 5})", error(-32600, 3)},
        {"unknown method", R"({"jsonrpc": "2.0", "id": "a", "method": "getPelluxVersion"})",
         error(-32601, "a")},
        {"page not a number", R"({"jsonrpc": "2.0", "id": 4, "method": "showListingAPI.getFullInventory",
                                  "params": {"page": "one"}})",
         error(-32602, 4)},
        {"page 0",
         R"({"jsonrpc": "2.0", "id": 4, "method": "showListingAPI.getFullInventory", "params": {"page": 0}})",
         error(-32602, 4)},
        {"empty batch", "[]", error(-32600, nullptr)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Reply reply = rpc(c.body);
        // Errors still come with HTTP 200.
        EXPECT_EQ(reply.status, 200);
        const Json answer = Json::parse(reply.body, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << reply.body;
        EXPECT_EQ(answer["jsonrpc"], "2.0");
        EXPECT_EQ(answer["error"]["code"], c.expected["code"]);
        EXPECT_TRUE(answer["error"]["message"].is_string());
        EXPECT_EQ(answer["id"], c.expected["id"]);
    }

    // The third call has no id, so it is a notification and gets no answer; two entries come back,
    // in request order.
    const Reply batch =
        rpc(R"([{"jsonrpc": "2.0", "id": "qrn_1", "method": "showListingAPI.getLatestIPAVersion"},
                                {"jsonrpc": "2.0", "id": "qrn_2", "method": "showListingAPI.noSuchMethod"},
                                {"jsonrpc": "2.0", "method": "showListingAPI.getLatestIPAVersion"}])");
    const Json answers = Json::parse(batch.body, nullptr, false);
    ASSERT_TRUE(answers.is_array()) << batch.body;
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]["id"], "qrn_1");
    EXPECT_EQ(answers[0]["result"]["version"], "2.1.0");
    EXPECT_EQ(answers[1]["id"], "qrn_2");
    EXPECT_EQ(answers[1]["error"]["code"], -32601);

    // Only notifications: nothing to answer.
    const Reply notification = rpc(R"({"jsonrpc": "2.0", "method": "showListingAPI.getLatestIPAVersion"})");
    // 204 No Content, because there was nothing to answer.
    EXPECT_EQ(notification.status, 204);
    EXPECT_TRUE(notification.body.empty());
}

TEST_F(CatalogueServerTest, BodiesUpToOneMebibyteAreReadAndLargerOnesGet413)
{
    // Exactly MAX_BODY_BYTES of spaces is read whole and then fails to parse with -32700, so the
    // limit includes its own size.
    const std::string largest(CatalogueServer::MAX_BODY_BYTES, ' ');
    const Reply read = rpc(largest);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(Json::parse(read.body, nullptr, false)["error"]["code"], -32700);
    const std::string tooLarge(CatalogueServer::MAX_BODY_BYTES + 1, ' ');
    // One byte more is refused with 413 before any parsing.
    EXPECT_EQ(rpc(tooLarge).status, 413);
}

TEST_F(CatalogueServerTest, FilesAnswerRangesWithTheirBytesAndBadRangesWith416)
{
    const std::string url = m_server->url() + "/files/show-1.zip";
    const Reply whole = fetch(url);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, m_package);
    EXPECT_EQ(whole.header("content-length"), "1000");
    EXPECT_EQ(whole.header("accept-ranges"), "bytes");
    const std::string tag = whole.header("etag");
    // The entity tag is quoted, so it needs at least two quotes and one character.
    EXPECT_GE(tag.size(), 3u);
    EXPECT_EQ(tag.front(), '"');

    struct Case
    {
        const char* range;
        long status;
        std::string body;
        std::string contentRange;
    };
    const std::vector<Case> cases{
        {"bytes=0-99", 206, m_package.substr(0, 100), "bytes 0-99/1000"},
        {"bytes=100-", 206, m_package.substr(100), "bytes 100-999/1000"},
        {"bytes=-10", 206, m_package.substr(990), "bytes 990-999/1000"},
        {"bytes=990-5000", 206, m_package.substr(990), "bytes 990-999/1000"},
        {"bytes=1000-", 416, "", "bytes */1000"},
        {"bytes=5000-6000", 416, "", "bytes */1000"},
        {"bytes=0-1,5-6", 200, m_package, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.range);
        const Reply reply = fetch(url, nullptr, {std::string("Range: ") + c.range});
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.header("content-range"), c.contentRange);
        if (c.status == 206)
        {
            // Content-Length matches the slice, not the file.
            EXPECT_EQ(reply.header("content-length"), std::to_string(c.body.size()));
        }
    }

    // A matching entity tag gives 304.
    EXPECT_EQ(fetch(url, nullptr, {"If-None-Match: " + tag}).status, 304);
    // Nothing outside the files directory, and no link out of it, is served.
    std::filesystem::create_symlink(m_dir.file("secret.txt"), m_dir.file("catalogue/files/link.txt"));
    // Covers literal and percent-encoded "..", the directory itself, a missing file and a file
    // above files/; each must give 404.
    for (const char* path : {"/files/link.txt", "/files/../catalogue.json", "/files/%2e%2e/catalogue.json",
                             "/files/..%2fsecret.txt", "/files/", "/files/missing.zip", "/catalogue.json"})
    {
        SCOPED_TRACE(path);
        const Reply reply = fetch(m_server->url() + path);
        EXPECT_EQ(reply.status, 404);
        // The body never carries the text of secret.txt.
        EXPECT_EQ(reply.body.find("outside"), std::string::npos);
    }
}

TEST_F(CatalogueServerTest, TheDefaultBindIsTheLoopbackAddress)
{
    // The listening socket is one of this process's descriptors: find it by its port.
    bool found = false;
    // Lists this process's open descriptors on Linux.
    DIR* fds = ::opendir("/proc/self/fd");
    ASSERT_NE(fds, nullptr);
    while (const dirent* entry = ::readdir(fds))
    {
        // atoi turns "." and ".." into 0; that fails the fd <= 2 test, as do the standard streams.
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage address{};
        socklen_t length = sizeof(address);
        // Descriptors that are not sockets fail getsockname.
        if (fd <= 2 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            address.ss_family != AF_INET)
            continue;
        const auto* inet = reinterpret_cast<const sockaddr_in*>(&address);
        int listening = 0;
        socklen_t size = sizeof(listening);
        // Accepted connections share the port; SO_ACCEPTCONN singles out the listening socket.
        if (ntohs(inet->sin_port) == m_server->port() &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening)
        {
            // Both sides are in host order; INADDR_LOOPBACK is 127.0.0.1.
            EXPECT_EQ(ntohl(inet->sin_addr.s_addr), INADDR_LOOPBACK);
            found = true;
        }
    }
    ::closedir(fds);
    EXPECT_TRUE(found);
    EXPECT_EQ(m_server->url(), "http://127.0.0.1:" + std::to_string(m_server->port()));
}

TEST_F(CatalogueServerTest, FaultRulesChangeTheAnswerOfTheirPathOnly)
{
    const std::string url = m_server->url() + "/files/show-1.zip";
    FaultRule status;
    status.status = 503;
    status.body = "busy";
    // The rule is keyed by exact path, so the poster below still gets 200.
    m_server->setFaultRule("/files/show-1.zip", status);
    Reply reply = fetch(url);
    EXPECT_EQ(reply.status, 503);
    EXPECT_EQ(reply.body, "busy");
    EXPECT_EQ(fetch(m_server->url() + "/files/poster-1.png").status, 200);

    FaultRule html;
    html.status = 200;
    html.body = "<html>login</html>";
    html.contentType = "text/html";
    // Status, body and content type together replace the whole RPC answer.
    m_server->setFaultRule("/api/rpc", html);
    reply = rpc(R"({"jsonrpc": "2.0", "id": 1, "method": "showListingAPI.getLatestIPAVersion"})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "text/html");
    EXPECT_EQ(reply.body, "<html>login</html>");

    // With only a content type the server still answers normally, under that type.
    FaultRule type;
    type.contentType = "text/plain";
    m_server->setFaultRule("/api/rpc", type);
    reply = rpc(R"({"jsonrpc": "2.0", "id": 1, "method": "showListingAPI.getLatestIPAVersion"})");
    EXPECT_EQ(reply.header("content-type"), "text/plain");
    EXPECT_EQ(Json::parse(reply.body, nullptr, false)["result"]["version"], "2.1.0");

    FaultRule cut;
    // The connection closes after 400 body bytes of the promised 1000, so libcurl reports a
    // partial file.
    cut.closeAfterBytes = 400;
    m_server->setFaultRule("/files/show-1.zip", cut);
    reply = fetch(url);
    EXPECT_EQ(reply.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(reply.body, m_package.substr(0, 400));
    // A cut range request ends after its own first bytes.
    reply = fetch(url, nullptr, {"Range: bytes=100-"});
    EXPECT_EQ(reply.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(reply.body, m_package.substr(100, 400));

    // A cut past the end of an empty body cuts nothing: the answer comes whole, at once.
    FaultRule empty;
    empty.status = 200;
    empty.contentType = "text/html";
    empty.closeAfterBytes = 15919;
    m_server->setFaultRule("/files/show-1.zip", empty);
    reply = fetch(url);
    EXPECT_EQ(reply.code, CURLE_OK);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "text/html");
    EXPECT_EQ(reply.header("content-length"), "0");
    EXPECT_TRUE(reply.body.empty());

    FaultRule slow;
    // A 1 ms pause per chunk, and ignoreRange sends the whole file with 200 and no Content-Range.
    slow.chunkDelayMilliseconds = 1;
    slow.ignoreRange = true;
    m_server->setFaultRule("/files/show-1.zip", slow);
    reply = fetch(url, nullptr, {"Range: bytes=100-"});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, m_package);
    EXPECT_TRUE(reply.header("content-range").empty());

    // With the rules cleared, range requests get 206 again.
    m_server->clearFaultRules();
    EXPECT_EQ(fetch(url, nullptr, {"Range: bytes=100-"}).status, 206);
}

TEST_F(CatalogueServerTest, TheRequestLogKeepsMethodPathHeadersAndBody)
{
    m_server->clearRequests();
    const std::string body = R"({"jsonrpc": "2.0", "id": 1, "method": "showListingAPI.getLatestIPAVersion"})";
    fetch(m_server->url() + "/api/rpc?prettyPrint=false", &body, {"X-Test: one"});
    fetch(m_server->url() + "/files/show-1.zip", nullptr, {"Range: bytes=5-"});
    // A request for an unknown path is logged too.
    fetch(m_server->url() + "/nowhere");
    const std::vector<catalogue::LoggedRequest> requests = m_server->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/rpc");
    // Looking up "x-test" and "Range" shows that header() ignores case.
    EXPECT_EQ(requests[0].header("x-test"), "one");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/files/show-1.zip");
    EXPECT_EQ(requests[1].header("Range"), "bytes=5-");
    EXPECT_EQ(requests[2].path, "/nowhere");
    m_server->clearRequests();
    EXPECT_TRUE(m_server->requests().empty());
}

// Runs a shell command and returns its standard output; popen failure gives "", and the exit
// status is dropped.
std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof(block), pipe)) > 0)
        output.append(block, got);
    ::pclose(pipe);
    return output;
}

TEST_F(CatalogueServerTest, HttpsAnswersACurlThatTrustsTheCertificate)
{
    ASSERT_TRUE(makeTlsFiles(m_dir.file("tls.pem"), m_dir.file("tls-key.pem")));
    ServerOptions options;
    options.tlsCertificate = m_dir.file("tls.pem");
    options.tlsKey = m_dir.file("tls-key.pem");
    startServer(options);
    // rfind at position 0 checks for the https prefix.
    ASSERT_EQ(m_server->url().rfind("https://127.0.0.1:", 0), 0u);
    // Single quotes keep the JSON as one shell word.
    const std::string request =
        R"('{"jsonrpc":"2.0","id":"1","method":"showListingAPI.getFullInventory","params":{"page":1}}')";
    const Json answer = Json::parse(run("curl -s --cacert " + m_dir.file("tls.pem") + " -d " + request + " " +
                                        m_server->url() + "/api/rpc"),
                                    nullptr, false);
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer["result"]["showListings"][0]["iosAssets"][0]["URI"],
              m_server->url() + "/files/show-1.zip");
    // Without the certificate the client refuses the server.
    EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' " + m_server->url() + "/files/show-1.zip"), "000");
    EXPECT_EQ(run("curl -s --cacert " + m_dir.file("tls.pem") + " " + m_server->url() + "/files/show-1.zip"),
              m_package);

    ServerOptions broken;
    broken.tlsCertificate = m_dir.file("missing.pem");
    broken.tlsKey = m_dir.file("tls-key.pem");
    broken.catalogueDirectory = m_dir.file("catalogue");
    // A missing certificate makes start() fail with a message.
    CatalogueServer refused(broken);
    std::string error;
    EXPECT_FALSE(refused.start(error));
    EXPECT_FALSE(error.empty());
}

TEST_F(CatalogueServerTest, APackagedCatalogueServesPackagesThatVerify)
{
    const std::string story = m_dir.file("stories/demo");
    std::filesystem::create_directories(story + "/scripts");
    TempDir::write(story + "/scripts/app.lua", "Application = {}\n");
    // The source format (id, name, date, colors, story, poster size) differs from the served one;
    // writeCatalogue converts it.
    const Json source = {{"latestVersion", "1.0.0"},
                         {"shows",
                          {{{"id", 1},
                            {"name", "demo"},
                            {"version", "1.0.0"},
                            {"date", "2026-12-01T00:00:00Z"},
                            {"colors", {{"primary", 0x102030}, {"accent", 0xF0E0D0}}},
                            {"story", "demo"},
                            {"poster", {{"width", 8}, {"height", 12}}}}}}};
    TempDir::write(m_dir.file("stories/catalogue.json"), source.dump());
    packaging::Signer signer;
    std::string error;
    signer.key = packaging::generateKey(error);
    ASSERT_TRUE(signer.key);
    ASSERT_TRUE(
        packaging::makeCertificate(signer.key.get(), "catalogue test", 1, 3, signer.certificate, error));
    packaging::CatalogueOptions options;
    options.source = m_dir.file("stories/catalogue.json");
    options.output = m_dir.file("packed");
    ASSERT_TRUE(packaging::writeCatalogue(options, signer, error)) << error;

    ServerOptions serverOptions;
    serverOptions.catalogueDirectory = m_dir.file("packed");
    CatalogueServer server(serverOptions);
    ASSERT_TRUE(server.start(error)) << error;
    const std::string body =
        R"({"jsonrpc":"2.0","id":"1","method":"showListingAPI.getFullInventory","params":{"page":1}})";
    const Json answer = Json::parse(fetch(server.url() + "/api/rpc", &body).body, nullptr, false);
    const Json& show = answer["result"]["showListings"][0];
    EXPECT_EQ(show["showName"], "demo");
    const Reply package = fetch(show["iosAssets"][0]["URI"].get<std::string>());
    ASSERT_EQ(package.status, 200);
    // The downloaded size matches sizeInBytes, compared as text.
    EXPECT_EQ(std::to_string(package.body.size()), show["iosAssets"][0]["sizeInBytes"].dump());
    TempDir::write(m_dir.file("downloaded.zip"), package.body);
    // The signer certificate that writeCatalogue writes to the output serves as the trusted one.
    const std::string trusted = "file://" + m_dir.file("packed/package-signer.der");
    EXPECT_TRUE(verifyArchive(Uri(trusted.c_str()), String(), String(m_dir.file("downloaded.zip").c_str())));
    const Reply poster = fetch(show["posterImageURI"].get<std::string>());
    EXPECT_EQ(poster.status, 200);
    // A PNG file starts with one byte and then "PNG".
    EXPECT_EQ(poster.body.substr(1, 3), "PNG");
}
} // namespace
