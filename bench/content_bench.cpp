// The content library on disk: unpacking a 50 MB package beside the unzip tool on the same file
// (goal: at most 1.3 times its wall time), committing that unpacked package into a store, and
// synchronising a store of 200 items.
#include "libcontent/File.h"
#include "libcontent/Store.h"

#include "support/TempDir.h"
#include "support/ZipWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
// 25 members of 2 MiB each make the 50 MiB package.
constexpr size_t MEMBER_COUNT = 25;
constexpr size_t MEMBER_SIZE = 2u * 1024u * 1024u;
constexpr int STORE_ITEMS = 200;

// ready stays false if the temporary directory is invalid or the zip cannot be written; every
// benchmark then skips.
struct Fixture
{
    test::TempDir dir;
    std::string archive;
    bool ready = false;

    Fixture()
    {
        if (!dir.isValid())
            return;
        archive = dir.file("package.zip");
        std::vector<test::ZipMember> members;
        for (size_t i = 0; i < MEMBER_COUNT; ++i)
            members.push_back(
                {"story/asset" + std::to_string(i) + ".bin", test::patternBytes(MEMBER_SIZE, unsigned(i))});
        ready = test::writeZip(archive, members);
    }
};

Fixture& fixture()
{
    // Built once, so the package is written a single time for all benchmarks.
    static Fixture s_fixture;
    return s_fixture;
}

void BM_Unzip50MB(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready)
        return state.SkipWithError("cannot write the package");
    const String target(f.dir.file("unzipped").c_str());
    for (auto _ : state)
    {
        if (!file::unzip(String(f.archive.c_str()), target, nullptr))
            return state.SkipWithError("unzip failed");
        // Removing the output is not timed, so each pass unpacks into an empty directory.
        state.PauseTiming();
        file::remove(target, true);
        state.ResumeTiming();
    }
    // Counts uncompressed bytes: each iteration produces 25 × 2 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MEMBER_COUNT * MEMBER_SIZE));
}
// Wall time, the same measure the unzip tool is compared by.
BENCHMARK(BM_Unzip50MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The reference: the Info-ZIP tool on the same file, into a fresh directory.
void BM_UnzipTool50MB(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready)
        return state.SkipWithError("cannot write the package");
    // Asks the shell whether unzip is on the path, and skips rather than failing when it is not.
    if (std::system("command -v unzip >/dev/null 2>&1") != 0)
        return state.SkipWithError("the unzip tool is not installed");
    const std::string target = f.dir.file("tool");
    // Paths are single-quoted for the shell; -q silences the listing, and -o overwrites without
    // prompting.
    const std::string command = "unzip -qo '" + f.archive + "' -d '" + target + "'";
    for (auto _ : state)
    {
        if (std::system(command.c_str()) != 0)
            return state.SkipWithError("unzip tool failed");
        state.PauseTiming();
        file::remove(String(target.c_str()), true);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MEMBER_COUNT * MEMBER_SIZE));
}
BENCHMARK(BM_UnzipTool50MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Committing the unpacked package: syncing its files and moving it into place, manifest included.
void BM_StoreCommit50MB(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!f.ready)
        return state.SkipWithError("cannot write the package");
    Store store(String(f.dir.file("store").c_str()));
    for (auto _ : state)
    {
        // Staging and unpacking are not timed, so only commit is measured.
        state.PauseTiming();
        const String staged = store.stage(String("42"), 1);
        if (!file::unzip(String(f.archive.c_str()), staged, nullptr))
            return state.SkipWithError("unzip failed");
        state.ResumeTiming();
        if (!store.commit(staged, String("42"), String("1.0.0"), 1))
            return state.SkipWithError("commit failed");
        // Removing item 42 is not timed and lets the next pass commit the same id and version
        // again.
        state.PauseTiming();
        store.remove(String("42"), 1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreCommit50MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StoreSync200Items(benchmark::State& state)
{
    test::TempDir dir;
    Store store(String(dir.file("store").c_str()));
    // A single 1000-byte file is added under 200 ids, from "0" to "199".
    test::TempDir::write(dir.file("poster.png"), std::string(1000, 'p'));
    for (int i = 0; i < STORE_ITEMS; ++i)
    {
        if (!store.add(String(dir.file("poster.png").c_str()), String(std::to_string(i).c_str()),
                       String("1.0.0"), 2, true))
            return state.SkipWithError("add failed");
    }
    for (auto _ : state)
    {
        store.sync();
        benchmark::DoNotOptimize(store.items().count());
    }
    // Checked after timing, so a sync that loses items marks the run as failed.
    if (store.items().count() != STORE_ITEMS)
        state.SkipWithError("sync dropped items");
}
BENCHMARK(BM_StoreSync200Items)->Unit(benchmark::kMicrosecond);
} // namespace
