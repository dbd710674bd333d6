#pragma once

// The catalogue server on a small hand-written catalogue, scripted cpp-httplib servers for replies
// the catalogue server cannot give, and what a JSON-RPC completion reported.

#include "catalogue/CatalogueServer.h"
#include "http/HttpTestSupport.h"
#include "libbackend/rpc/QRNService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace ZORBEL::test
{

using Json = nlohmann::json;

// A catalogue of two shows served on 127.0.0.1 port 0.
struct Catalogue
{
    TempDir dir;
    std::unique_ptr<catalogue::CatalogueServer> server;

    bool start()
    {
        std::filesystem::create_directories(dir.file("catalogue/files"));
        TempDir::write(dir.file("catalogue/files/show-1.zip"), "zip");
        const Json catalogue = {
            {"latestVersion", "2.1.0"},
            {"shows",
             {{{"showID", 1},
               {"showName", "first"},
               {"releaseDate", "2026-12-01T00:00:00Z"},
               {"package", {{"file", "show-1.zip"}, {"assetVersion", "1.0.0"}, {"sizeInBytes", 3}}}},
              {{"showID", 2},
               {"showName", "second"},
               {"releaseDate", "2026-12-02T00:00:00Z"},
               {"package", {{"file", "show-1.zip"}, {"assetVersion", "0.9.0"}}}}}},
        };
        TempDir::write(dir.file("catalogue/catalogue.json"), catalogue.dump());
        catalogue::ServerOptions options;
        options.catalogueDirectory = dir.file("catalogue");
        server = std::make_unique<catalogue::CatalogueServer>(options);
        std::string error;
        return server->start(error);
    }
    std::string rpcURL() const { return server->url() + "/api/rpc?prettyPrint=false"; }
};

// A service that may speak plain http to the loopback servers, without cookies.
inline std::shared_ptr<QRNService> loopbackService(const std::string& rpcURL)
{
    std::shared_ptr<QRNService> service = QRNService::create();
    service->setRpcURL(rpcURL);
    service->setAllowInsecureQueries(true);
    service->setCookieStorageMethod(kQRZHTTPFetcherCookieStorageMethodNone);
    return service;
}

// What a completion reported.
struct RpcOutcome
{
    int calls = 0;
    QRNValue object;
    std::optional<Error> error;
    std::thread::id thread;

    QRNCompletionHandler handler()
    {
        return [this](QRNServiceTicket&, const QRNValue& o, const std::optional<Error>& e)
        {
            ++calls;
            object = o;
            error = e;
            thread = std::this_thread::get_id();
        };
    }
    bool runUntilCalled(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
    {
        return RunLoop::current().runUntil([this] { return calls > 0; }, timeout);
    }
};

// A reply member of the JSON text, for short assertions.
inline Json parsed(const std::string& body)
{
    return Json::parse(body, nullptr, false);
}

} // namespace ZORBEL::test
