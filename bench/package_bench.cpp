// Signed packages and the catalogue server, each beside a reference measured in the same run:
// verify-and-unpack of a 50 MB package into the store's staging beside "unzip -qo" of the same
// archive (with the digest pass and the two signature checks alone), and getFullInventory over 500
// shows through libcurl beside a GET of a static file of the answer's size.

#include "catalogue/CatalogueServer.h"
#include "libcontent/ArchiveSignature.h"
#include "libcontent/Store.h"
#include "packaging/Packager.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace ZORBEL;
using test::TempDir;

// 50 files of 1 MiB, so each package carries 52,428,800 payload bytes, which is the figure
// SetBytesProcessed uses.
constexpr size_t PACKAGE_FILES = 50;
constexpr size_t FILE_BYTES = 1024 * 1024;
// Requests per timed iteration in measureCalls.
constexpr int CALLS = 1000;
constexpr int SHOWS = 500;

// A 50 MB story (half incompressible, half patterned, as textures and sounds beside scripts and
// models), packed and signed once per process.
struct PackageFixture
{
    TempDir dir;
    std::string archive;
    std::string certificateUri;
    std::string signatureFile;
    std::string block;

    PackageFixture()
    {
        packaging::Signer signer;
        std::string error;
        signer.key = packaging::generateKey(error);
        packaging::makeCertificate(signer.key.get(), "bench", 1, 1, signer.certificate, error);
        TempDir::write(dir.file("signer.der"),
                       std::string(signer.certificate.begin(), signer.certificate.end()));
        certificateUri = "file://" + dir.file("signer.der");
        std::vector<packaging::Member> members;
        // One generator state carried across all files and advanced for every byte, even on
        // patterned files, so the content is fixed for each run.
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < PACKAGE_FILES; ++i)
        {
            packaging::Member member;
            member.name = "bench/assets/file" + std::to_string(i) + ".bin";
            member.data.resize(FILE_BYTES);
            for (size_t b = 0; b < FILE_BYTES; ++b)
            {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                // Odd files take the generator's top byte. Even files take b*31/97 truncated to a
                // byte, for example b = 100 gives 31.
                member.data[b] =
                    i % 2 ? static_cast<uint8_t>(state >> 56) : static_cast<uint8_t>(b * 31 / 97);
            }
            members.push_back(std::move(member));
        }
        packaging::Bytes file;
        packaging::Bytes laidOut;
        // Built over the 50 data members before the two signature members are appended, so it
        // never covers itself.
        packaging::makeSignatureFile(1, "bench", "1.0.0", members, file, error);
        packaging::makeSignatureBlock(signer, file, laidOut, error);
        // Copies kept for BM_SignatureChecks, which checks them without opening the archive.
        signatureFile.assign(file.begin(), file.end());
        block.assign(laidOut.begin(), laidOut.end());
        members.push_back({"CERT.SF", file});
        members.push_back({"CERT.RSA", laidOut});
        archive = dir.file("bench.zip");
        // Without the archive no benchmark can run, so a write failure ends the process.
        if (!packaging::writeArchive(archive, members, "", error))
            std::abort();
    }
};

PackageFixture& package()
{
    // Built on first use, before that benchmark's timing loop, and shared by the four package
    // benchmarks.
    static PackageFixture s_fixture;
    return s_fixture;
}

void BM_VerifyAndUnpack50MB(benchmark::State& state)
{
    PackageFixture& fixture = package();
    Store store{String(fixture.dir.file("store").c_str())};
    const Uri trusted(fixture.certificateUri.c_str());
    for (auto _ : state)
    {
        String staging;
        if (!verifyAndUnpack(trusted, String(), String(fixture.archive.c_str()), store, String("1"), 1,
                             nullptr, staging))
            state.SkipWithError("refused");
        // Discarding the staging outside the timed region lets every iteration unpack into fresh
        // staging.
        state.PauseTiming();
        store.abort(staging);
        state.ResumeTiming();
    }
    // Counts only the payload bytes, not the signature members or the archive's own overhead.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PACKAGE_FILES * FILE_BYTES));
}
BENCHMARK(BM_VerifyAndUnpack50MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_UnzipReference50MB(benchmark::State& state)
{
    PackageFixture& fixture = package();
    const std::string target = fixture.dir.file("unzipped");
    // -q keeps unzip quiet and -o overwrites without prompting. The untimed remove_all below makes
    // every run write all files again.
    const std::string command = "unzip -qo " + fixture.archive + " -d " + target;
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("unzip failed");
        state.PauseTiming();
        std::filesystem::remove_all(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PACKAGE_FILES * FILE_BYTES));
}
BENCHMARK(BM_UnzipReference50MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The digest pass alone: every member read and hashed, nothing written.
void BM_DigestPass50MB(benchmark::State& state)
{
    PackageFixture& fixture = package();
    const Uri trusted(fixture.certificateUri.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(verifyArchive(trusted, String(), String(fixture.archive.c_str())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PACKAGE_FILES * FILE_BYTES));
}
BENCHMARK(BM_DigestPass50MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The two signature checks alone (with the certificate read and the listing parsed).
void BM_SignatureChecks(benchmark::State& state)
{
    PackageFixture& fixture = package();
    const Uri trusted(fixture.certificateUri.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(verifySignatureMembers(
            trusted, reinterpret_cast<const u8*>(fixture.signatureFile.data()), fixture.signatureFile.size(),
            reinterpret_cast<const u8*>(fixture.block.data()), fixture.block.size(), nullptr));
}
BENCHMARK(BM_SignatureChecks)->Unit(benchmark::kMicrosecond);

// The libcurl write callback adds the bytes to the size_t behind user. Returning the full size
// matters, because a shorter return makes libcurl abort the transfer.
size_t discard(char*, size_t size, size_t count, void* user)
{
    *static_cast<size_t*>(user) += size * count;
    return size * count;
}

// A catalogue of 500 shows, and a static file as large as their inventory answer.
struct ServerFixture
{
    TempDir dir;
    std::unique_ptr<catalogue::CatalogueServer> server;
    std::string request =
        R"({"jsonrpc":"2.0","id":"qrn_1","method":"showListingAPI.getFullInventory","params":{"page":1}})";

    ServerFixture()
    {
        std::filesystem::create_directories(dir.file("catalogue/files"));
        nlohmann::json shows = nlohmann::json::array();
        for (int i = 1; i <= SHOWS; ++i)
            shows.push_back({{"showID", i},
                             {"showName", "show" + std::to_string(i)},
                             {"releaseDate", "2026-12-01T00:00:00Z"},
                             {"specialBitFlags", i},
                             {"colorScheme",
                              {{"accent", i}, {"credits", 2}, {"highlight", 3}, {"primary", 4}, {"text", 5}}},
                             {"package",
                              {{"file", "show" + std::to_string(i) + ".zip"},
                               {"assetVersion", "1.0.0"},
                               {"sizeInBytes", 1000000},
                               {"sizeInBytesUnpacked", 3000000}}},
                             {"poster", "show" + std::to_string(i) + ".png"}});
        TempDir::write(dir.file("catalogue/catalogue.json"),
                       nlohmann::json{{"latestVersion", "1.0.0"}, {"shows", shows}}.dump());
        catalogue::ServerOptions options;
        options.catalogueDirectory = dir.file("catalogue");
        server = std::make_unique<catalogue::CatalogueServer>(options);
        std::string error;
        if (!server->start(error))
            std::abort();
        // The static file is the server's own answer to the same request, so both benchmarks move
        // the same number of bytes. It sits under catalogue/files, which the static benchmark
        // fetches as /files/static.json.
        TempDir::write(dir.file("catalogue/files/static.json"), server->handleRpc(request));
    }
};

ServerFixture& serverFixture()
{
    static ServerFixture s_fixture;
    return s_fixture;
}

// CALLS requests on one connection; the median latency in microseconds goes to a counter.
void measureCalls(benchmark::State& state, const std::string& url, const std::string* body)
{
    // One easy handle reused for every request lets libcurl keep the connection between calls.
    CURL* curl = curl_easy_init();
    size_t received = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    if (body)
    {
        // Setting POSTFIELDS makes each request a POST with the JSON-RPC body. Without a body the
        // handle sends a GET.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    std::vector<double> latencies;
    for (auto _ : state)
    {
        // Only the last state iteration's samples survive, and with Iterations(1) that is the only
        // iteration.
        latencies.clear();
        for (int i = 0; i < CALLS; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            if (curl_easy_perform(curl) != CURLE_OK)
                state.SkipWithError("request failed");
            latencies.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::sort(latencies.begin(), latencies.end());
    // With 1,000 sorted samples this picks element 500, the upper of the two middle values.
    state.counters["median_us"] = latencies.empty() ? 0.0 : latencies[latencies.size() / 2];
    // Total bytes received divided by every request made, for example 1 iteration times 1,000
    // calls.
    state.counters["bytes_per_call"] =
        static_cast<double>(received) / (static_cast<double>(state.iterations()) * CALLS);
    curl_easy_cleanup(curl);
}

void BM_GetFullInventory500Shows(benchmark::State& state)
{
    ServerFixture& fixture = serverFixture();
    measureCalls(state, fixture.server->url() + "/api/rpc?prettyPrint=false", &fixture.request);
}
// One state iteration, holding all CALLS requests, so the reported time covers all 1,000.
BENCHMARK(BM_GetFullInventory500Shows)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StaticFileOfTheSameSize(benchmark::State& state)
{
    ServerFixture& fixture = serverFixture();
    measureCalls(state, fixture.server->url() + "/files/static.json", nullptr);
}
BENCHMARK(BM_StaticFileOfTheSameSize)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
