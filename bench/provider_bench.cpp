// Content item installs and downloads, each beside a reference measured in the same run: the install
// of a 50 MB package from a local file (verify, unpack, commit with fsync) beside "unzip -qo" of the
// same archive, and a download from the catalogue server on 127.0.0.1 with its install beside
// "curl -o" of the same file followed by "unzip -qo".

#include "catalogue/CatalogueServer.h"
#include "core/network/HTTPDownloader.h"
#include "packaging/Packager.h"
#include "provider/ItemProvider.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace
{
using namespace ZORBEL;
using test::TempDir;

// 50 members of 1 MiB each, 50 × 1,048,576 = 52,428,800 bytes; the same product sets the show's
// size and every benchmark's bytes processed, so changing either constant changes the reported
// rates.
constexpr size_t PACKAGE_FILES = 50;
constexpr size_t FILE_BYTES = 1024 * 1024;

// Waits for the end of each install.
class EndListener : public IContentListener
{
public:
    // Only the installed reason ends a wait; any other reason passes without waking the benchmark.
    void onDownload(Reason reason, ContentProvider*, long, const ContentResource&) override
    {
        if (reason == download::REASON_INSTALLED)
            finish(true);
    }
    void onDownloadProgress(ContentProvider*, long, const ContentResource&, float) override {}
    // An error ends the wait with false, so the iteration is reported as failed instead of
    // blocking forever.
    void onDownloadError(ContentProvider*, long, const ContentResource&, const char*, Status,
                         const char*) override
    {
        finish(false);
    }
    void onMetaDataUpdated(long, const StoryMetaData&) override {}
    void onResourceUpdated(long, const ContentResource&) override {}

    // Blocks until finish has run, then clears m_ended so the next iteration's wait blocks again.
    // If finish came first, the predicate already sees true and returns at once, so an early
    // notification is not lost.
    bool wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_ended; });
        m_ended = false;
        return m_ok;
    }

private:
    // Both flags are set under the mutex before notifying, so wait reads a matching pair.
    void finish(bool ok)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_ok = ok;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Set by finish and cleared by wait; one listener serves every iteration of every benchmark in
    // turn.
    bool m_ended = false;
    bool m_ok = false;
};

// A 50 MB story (half incompressible, half patterned), signed once per process and served by the
// catalogue server; a provider with the story and its package resource.
struct Fixture
{
    TempDir dir;
    std::string archive;
    std::unique_ptr<catalogue::CatalogueServer> server;
    std::unique_ptr<test::ItemProvider> provider;
    StoryContent* story = nullptr;
    EndListener listener;

    Fixture()
    {
        ::mkdir(dir.file("catalogue").c_str(), 0755);
        ::mkdir(dir.file("catalogue/files").c_str(), 0755);
        ::mkdir(dir.file("root").c_str(), 0755);
        packaging::Signer signer;
        std::string error;
        signer.key = packaging::generateKey(error);
        packaging::makeCertificate(signer.key.get(), "bench", 1, 1, signer.certificate, error);
        TempDir::write(dir.file("signer.der"),
                       std::string(signer.certificate.begin(), signer.certificate.end()));
        std::vector<packaging::Member> members;
        // A 64-bit linear congruential step per byte: odd members take its top byte
        // (incompressible), even members take b * 31 / 97 truncated to a byte, e.g. b = 100 gives
        // 3100 / 97 = 31.
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < PACKAGE_FILES; ++i)
        {
            packaging::Member member;
            member.name = "bench/assets/file" + std::to_string(i) + ".bin";
            member.data.resize(FILE_BYTES);
            for (size_t b = 0; b < FILE_BYTES; ++b)
            {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                member.data[b] =
                    i % 2 ? static_cast<uint8_t>(state >> 56) : static_cast<uint8_t>(b * 31 / 97);
            }
            members.push_back(std::move(member));
        }
        // The signature file is made from the 50 members already built, then it and its block are
        // appended last, giving 52 archive entries.
        packaging::Member signatureFile{"CERT.SF", {}};
        packaging::Member block{"CERT.RSA", {}};
        packaging::makeSignatureFile(1, "bench", "1.0.0", members, signatureFile.data, error);
        packaging::makeSignatureBlock(signer, signatureFile.data, block.data, error);
        members.push_back(std::move(signatureFile));
        members.push_back(std::move(block));
        archive = dir.file("catalogue/files/bench.zip");
        // Every benchmark depends on this archive, so failing to write it ends the process.
        if (!packaging::writeArchive(archive, members, "", error))
            std::abort();
        // Maps showID 1 to bench.zip, the same ID the story and its ShowId(1) resource use.
        TempDir::write(dir.file("catalogue/catalogue.json"),
                       R"({"shows":[{"showID":1,"package":{"file":"bench.zip"}}]})");
        catalogue::ServerOptions options;
        options.catalogueDirectory = dir.file("catalogue");
        server = std::make_unique<catalogue::CatalogueServer>(options);
        if (!server->start(error))
            std::abort();

        ContentConfig config;
        config.passwordSource = ArchivePasswordSource();
        provider = std::make_unique<test::ItemProvider>(
            dir.file("root").c_str(), Uri(("file://" + dir.file("signer.der")).c_str()), config);
        glintway_show show;
        show.name = "bench";
        show.size = PACKAGE_FILES * FILE_BYTES;
        story = provider->addStory(1, StoryMetaData(show));
        const std::string url = server->url() + "/files/bench.zip";
        // The resource points at the server's /files/bench.zip, and the listener is attached to
        // the story so installs from either source report to it.
        provider->call(
            [&]
            {
                story->addResource(ContentResource(ShowId(1), ContentResource::TYPE_PACKAGE, "bench",
                                                   Version(String("1.0.0")), Uri(url.c_str()), 0));
                story->addListener(&listener);
            });
    }

    // Removes the installed package and flushes, so the next iteration installs from scratch;
    // callers run it with timing paused.
    void unload()
    {
        provider->unloadContentResource(story->contentId(), ContentResource::TYPE_PACKAGE, 0);
        provider->flush();
    }
};

// Built once per process on first use, outside any timed loop, so key generation, 50 MB of data
// and signing are never measured; all four benchmarks share it.
Fixture& fixture()
{
    static Fixture s_fixture;
    return s_fixture;
}

void BM_ProviderInstall50MB(benchmark::State& state)
{
    Fixture& f = fixture();
    const Uri local(("file://" + f.archive).c_str());
    for (auto _ : state)
    {
        // The source is the local archive, not the server URL, so this measures verify, unpack and
        // commit without the network.
        f.provider->loadContentResource(f.story->contentId(), ContentResource::TYPE_PACKAGE, 0, local, Uri(),
                                        false);
        if (!f.listener.wait())
            state.SkipWithError("install failed");
        state.PauseTiming();
        f.unload();
        state.ResumeTiming();
    }
    // E.g. 10 iterations report 524,288,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PACKAGE_FILES * FILE_BYTES));
}
// Wall-clock time, since the install completes on another thread (hence the listener's mutex) and
// the references run in child processes.
BENCHMARK(BM_ProviderInstall50MB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_UnzipReference50MB(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string target = f.dir.file("unzipped");
    // -o overwrites without asking; the target is removed outside timing so each run unpacks into
    // an empty directory.
    const std::string command = "unzip -qo " + f.archive + " -d " + target;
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
BENCHMARK(BM_UnzipReference50MB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_ProviderDownloadAndInstall50MB(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
    {
        // No source Uri is given here, unlike the install, so the package is fetched from the
        // server the fixture's resource points at.
        f.provider->downloadContentResource(f.story->contentId(), ContentResource::TYPE_PACKAGE, 0, Uri());
        if (!f.listener.wait())
            state.SkipWithError("download failed");
        state.PauseTiming();
        f.unload();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PACKAGE_FILES * FILE_BYTES));
}
BENCHMARK(BM_ProviderDownloadAndInstall50MB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_CurlThenUnzipReference50MB(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string file = f.dir.file("fetched.zip");
    const std::string target = f.dir.file("fetched");
    // && runs unzip only after curl succeeded; std::system returns non-zero if either step fails.
    const std::string command = "curl -s -o " + file + " " + f.server->url() +
                                "/files/bench.zip && unzip -qo " + file + " -d " + target;
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("curl or unzip failed");
        state.PauseTiming();
        // Both the extracted tree and the fetched file go, so every iteration downloads and
        // unpacks afresh.
        std::filesystem::remove_all(target);
        std::filesystem::remove(file);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PACKAGE_FILES * FILE_BYTES));
}
BENCHMARK(BM_CurlThenUnzipReference50MB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
} // namespace
