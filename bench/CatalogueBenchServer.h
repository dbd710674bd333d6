#pragma once

// The catalogue server on 127.0.0.1 over a catalogue of the benchmark's own shows, and the curl
// tool's command for the inventory request, the network floor the client benchmarks stand beside.

#include "catalogue/CatalogueServer.h"
#include "support/TempDir.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace ZORBEL::bench
{
struct CatalogueBenchServer
{
    test::TempDir dir;
    std::unique_ptr<catalogue::CatalogueServer> server;

    // Null server when it did not start.
    explicit CatalogueBenchServer(const nlohmann::json& catalogue)
    {
        std::filesystem::create_directories(dir.file("catalogue/files"));
        test::TempDir::write(dir.file("catalogue/catalogue.json"), catalogue.dump());
        catalogue::ServerOptions options;
        options.catalogueDirectory = dir.file("catalogue");
        server = std::make_unique<catalogue::CatalogueServer>(options);
        std::string error;
        if (!server->start(error))
            server.reset();
    }

    // A curl command POSTing page 1 of the inventory as the client does, its answer discarded.
    std::string curlInventoryCommand()
    {
        const std::string bodyFile = dir.file("body.json");
        test::TempDir::write(bodyFile,
                             R"({"jsonrpc":"2.0","method":"showListingAPI.getFullInventory","id":"qrn_1",)"
                             R"("apiVersion":"v1","params":{"page":1}})");
        return "curl -s -o /dev/null -X POST -H 'Content-Type: application/json-rpc; charset=utf-8' "
               "--data-binary @" +
               bodyFile + " '" + server->url() + "/api/rpc?prettyPrint=false'";
    }
};
} // namespace ZORBEL::bench
