// The show inventory's reply: (a) parsed and built as the parse queue does, (b) mapped into show
// records on the calling thread, beside nlohmann-json parsing the same bytes plus a hand-written
// extraction; and a getFullInventory round trip to the catalogue server on loopback beside the
// curl tool POSTing the same body.

#include "CatalogueBenchServer.h"
#include "catalogue/CatalogueServer.h"
#include "libbackend/base/RunLoop.h"
#include "libbackend/rpc/QRNReply.h"
#include "libcontent/hostfarm/showListingAPI/ShowListingBackendClient.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace ZORBEL;
using Json = nlohmann::json;

namespace
{
// Builds a JSON-RPC 2.0 reply listing the given number of shows, with ids counting up from 1000.
// Fields other than the index-dependent ones are the same for every show, so the body grows
// linearly with the count. dump() returns compact text with no indentation.
std::string inventoryReply(int shows)
{
    Json listings = Json::array();
    for (int i = 0; i < shows; ++i)
    {
        // specialBitFlags starts at 5000000000, above the 32-bit maximum of 4294967295, so each
        // parser must keep 64-bit integers. pelluxAssets is left empty, and iosAssets holds a
        // single entry.
        listings.push_back(
            {{"showID", 1000 + i},
             {"showName", "Show number " + std::to_string(i)},
             {"releaseDate", "2015-06-30T12:34:56.789Z"},
             {"specialBitFlags", 5000000000LL + i},
             {"colorScheme", {{"accent", 1}, {"credits", 2}, {"highlight", 3}, {"primary", 4}, {"text", 5}}},
             {"iosAssets",
              {{{"URI", "https://cdn.example.com/packages/show-" + std::to_string(i) + ".zip"},
                {"assetVersion", "1.2.3"},
                {"sizeInBytes", 123456789},
                {"sizeInBytesUnpacked", 987654321}}}},
             {"pelluxAssets", Json::array()},
             {"posterImageURI", "https://cdn.example.com/posters/" + std::to_string(i) + ".png"},
             {"resumePosterURI", "https://cdn.example.com/resume/" + std::to_string(i) + ".png"},
             {"stringLocalizationURI", "https://cdn.example.com/strings/" + std::to_string(i) + ".json"}});
    }
    // The listings go under result.showListings, which is where the reference extraction reads
    // them.
    return Json({{"jsonrpc", "2.0"},
                 {"id", "qrn_1"},
                 {"result",
                  {{"showListings", listings},
                   {"lastiOSVersion", {{"version", "2.1.0"}}},
                   {"nextCheckBackDate", "2026-12-14T00:00:00Z"}}}})
        .dump();
}

// Runs the engine's body parser with the full show listing class as the expected type. object
// receives the built value. error is filled in but not read here, so this returns whatever object
// holds afterwards.
QRNValue parsed(const std::string& body)
{
    QRNValue object;
    std::optional<Error> error;
    QRNReply::parseBody(body, "application/json", false, false,
                        &QRNShowListingAPIFullShowListing::staticClass(), nullptr, nullptr, &object, &error);
    return object;
}

void ParseAndBuild(benchmark::State& state)
{
    // The body is built once per run, outside the loop. Arg(50) and Arg(500) below set the show
    // count.
    const std::string body = inventoryReply(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(parsed(body));
    }
    // Bytes processed is the iteration count times the body length, so the report shows parse
    // throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(ParseAndBuild)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

void MapShows(benchmark::State& state)
{
    const std::string body = inventoryReply(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        // Parsing and creating the empty array are paused out, so only mapShowInventory is timed.
        // The pause and resume calls themselves still add a little time to each iteration.
        state.PauseTiming();
        const QRNValue result = parsed(body);
        TArray<glintway_show> shows;
        state.ResumeTiming();
        // Uses default-constructed rules; shows receives the mapped records.
        mapShowInventory(result, ShowMappingRules(), shows);
        benchmark::DoNotOptimize(shows.count());
    }
}
BENCHMARK(MapShows)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

// The reference: nlohmann-json's parse and a hand-written extraction, reversed as the mapping does.
void ReferenceParseAndExtract(benchmark::State& state)
{
    const std::string body = inventoryReply(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        // Parsing and extraction are timed together here, so this compares with ParseAndBuild and
        // MapShows combined.
        const Json reply = Json::parse(body);
        const Json& listings = reply["result"]["showListings"];
        TArray<glintway_show> shows;
        for (auto it = listings.rbegin(); it != listings.rend(); ++it)
        {
            glintway_show show;
            // showID is read as unsigned long long and wrapped in ShowId.
            show.id = ShowId((*it)["showID"].get<unsigned long long>());
            show.name = String((*it)["showName"].get<std::string>().c_str());
            // Reading as u64 keeps 5000000000 + i, which a u32 could not hold.
            show.flags = (*it)["specialBitFlags"].get<u64>();
            const Json& colors = (*it)["colorScheme"];
            // Only accent and primary are read, out of the five colours.
            show.style.accent = colors["accent"].get<u32>();
            show.style.primary = colors["primary"].get<u32>();
            // Only the first iosAssets entry is read. Its sizeInBytesUnpacked becomes size and its
            // sizeInBytes becomes downloadSize.
            const Json& asset = (*it)["iosAssets"][0];
            show.packages.pushBack(Uri(asset["URI"].get<std::string>().c_str()));
            show.version = String(asset["assetVersion"].get<std::string>().c_str());
            show.size = asset["sizeInBytesUnpacked"].get<u64>();
            show.downloadSize = asset["sizeInBytes"].get<u64>();
            show.poster = Uri((*it)["posterImageURI"].get<std::string>().c_str());
            show.resumeBanner = Uri((*it)["resumePosterURI"].get<std::string>().c_str());
            show.strings = Uri((*it)["stringLocalizationURI"].get<std::string>().c_str());
            shows.pushBack(show);
        }
        benchmark::DoNotOptimize(shows.count());
    }
}
BENCHMARK(ReferenceParseAndExtract)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

// The benchmark's catalogue on the shared bench server.
struct Server : bench::CatalogueBenchServer
{
    // Hands the catalogue JSON to the shared bench server on construction.
    Server() : bench::CatalogueBenchServer(catalogue()) {}

    // Fifty shows with ids 1 to 50; RoundTripClient checks that all 50 arrive.
    static Json catalogue()
    {
        Json shows = Json::array();
        for (int i = 1; i <= 50; ++i)
            shows.push_back({{"showID", i},
                             {"showName", "show " + std::to_string(i)},
                             {"releaseDate", "2026-12-01T00:00:00Z"},
                             {"package", {{"file", "p.zip"}, {"assetVersion", "1.0.0"}}}});
        return Json({{"latestVersion", "2.1.0"}, {"shows", shows}});
    }
};

void RoundTripClient(benchmark::State& state)
{
    // A new server is started for each benchmark run. A null server member means it did not start,
    // and the run is skipped.
    Server server;
    if (!server.server)
    {
        state.SkipWithError("the catalogue server did not start");
        return;
    }
    ShowListingBackendConfig config;
    config.baseURL = server.server->url();
    config.allowInsecureQueries = true;
    ShowListingBackendClient client(config);
    // The callback reaches this through the void* user argument, because the lambda captures
    // nothing.
    struct Heard
    {
        int calls = 0;
        u32 shows = 0;
    } heard;
    for (auto _ : state)
    {
        // Snapshot of the call count. The wait below ends once the callback has run for this
        // iteration's request, or after 30 seconds.
        const int before = heard.calls;
        client.getFullShowInventory(
            [](TArray<glintway_show>&& shows, const endpoint_status&, void* user)
            {
                auto* h = static_cast<Heard*>(user);
                ++h->calls;
                h->shows = shows.count();
            },
            &heard);
        // Drives the main run loop until the condition holds, so each timed iteration covers the
        // whole request and reply.
        RunLoop::main().runUntil([&] { return heard.calls > before; }, std::chrono::seconds(30));
    }
    // Checked once, after the loop, against the last reply's show count.
    if (heard.shows != 50)
        state.SkipWithError("the inventory did not arrive whole");
}
// Real time is measured because the iteration mostly waits in the run loop, which uses little CPU
// time on this thread.
BENCHMARK(RoundTripClient)->Unit(benchmark::kMicrosecond)->UseRealTime();

void RoundTripCurlTool(benchmark::State& state)
{
    Server server;
    if (!server.server)
    {
        state.SkipWithError("the catalogue server did not start");
        return;
    }
    // The command is built once. Each iteration runs it through std::system, so process start-up
    // is timed along with the request.
    const std::string command = server.curlInventoryCommand();
    for (auto _ : state)
    {
        // A nonzero status marks the run as failed and stops the loop.
        if (std::system(command.c_str()) != 0)
        {
            state.SkipWithError("curl failed");
            break;
        }
    }
}
BENCHMARK(RoundTripCurlTool)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace
