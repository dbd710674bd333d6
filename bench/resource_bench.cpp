// Resources, each beside the reference it is measured against in the same run:
// - the per-frame path: getResource() on a loaded handle, against reading through a held
//   std::shared_ptr;
// - resolving a URI whose resource exists to a handle and letting it go (make/release), with
//   no search package and with one, against find + copy + release in a
//   std::unordered_map<std::string, std::shared_ptr<...>>;
// - 200 small textures prefetched on the "load" thread and waited for, against loading them
//   one after the other on the calling thread (headless OpenGL ES context).
#include "core/Uri.h"
#include "engine/resources/ResourceManager.h"
#include "engine/resources/TextureResource.h"
#include "graphics/RenderDevice.h"
#include "support/TempDir.h"

#include "HeadlessResources.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace ZORBEL;

namespace
{
constexpr int TEXTURE_COUNT = 200;
constexpr u32 TEXTURE_SIZE = 32;

// Builds one uncompressed DDS file in memory. The 128-byte header is zero except for the magic and
// the fields written by put. resize then appends 32 * 32 * 4 = 4096 pixel bytes, all set to shade,
// for 4224 bytes in total.
std::vector<u8> smallDds(u8 shade)
{
    std::vector<u8> file(128, 0);
    // Copies a 32-bit value into the header at a byte offset, in the host's byte order.
    auto put = [&file](size_t at, u32 value) { std::memcpy(file.data() + at, &value, 4); };
    std::memcpy(file.data(), "DDS ", 4);
    put(4, 124);
    put(8, 0x1007);
    put(12, TEXTURE_SIZE);
    put(16, TEXTURE_SIZE);
    put(76, 32);
    put(80, 0x41);
    put(88, 32);
    put(108, 0x1000);
    file.resize(128 + TEXTURE_SIZE * TEXTURE_SIZE * 4, shade);
    return file;
}

// TEXTURE_COUNT small textures under story/textures, and a text file.
void writeStoryFiles(const std::string& root)
{
    std::filesystem::create_directories(root + "/story/textures");
    for (int i = 0; i < TEXTURE_COUNT; ++i)
    {
        // The shade u8(i) runs from 0 to 199 and stays below 256, so each of the 200 files has
        // different pixel bytes.
        const std::vector<u8> bytes = smallDds(u8(i));
        test::TempDir::write(root + "/story/textures/" + std::to_string(i) + ".dds",
                             std::string(bytes.begin(), bytes.end()));
    }
    test::TempDir::write(root + "/story/a.txt", "a");
}

bench::HeadlessResources& engine()
{
    // Function-local static: it is built on the first call and shared by every benchmark in this
    // file, so its manager and device persist between runs, including any search package added to
    // the manager.
    static bench::HeadlessResources s_engine(&writeStoryFiles);
    return s_engine;
}

// Type hash passed to every make call below, so that the handles resolve as texture resources.
const u32 TEXTURE_TYPE = TextureResource::_RTTI()->hash;

void BM_HandleGetResourceLoaded(benchmark::State& state)
{
    ResourceHandle handle = engine().manager->make(Uri("story:textures/0.dds"), TEXTURE_TYPE);
    // This first getResource also pays for the load, outside the timed loop. A null result skips
    // the run instead of timing reads of nothing.
    if (!handle.getResource())
    {
        state.SkipWithError("no texture (no EGL display?)");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(handle.getResource<TextureResource>());
}
BENCHMARK(BM_HandleGetResourceLoaded);

void BM_Reference_SharedPtrRead(benchmark::State& state)
{
    auto held = std::make_shared<int>(1);
    for (auto _ : state)
    {
        // DoNotOptimize plus ClobberMemory keeps the compiler from hoisting the read out of the
        // loop, so each iteration pays for one pointer read.
        benchmark::DoNotOptimize(held.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Reference_SharedPtrRead);

void BM_MakeReleaseExisting(benchmark::State& state)
{
    ResourceManager* manager = engine().manager;
    // Arg(0) and Arg(1) below select the two variants, which differ only in the package and the
    // URI prefix.
    const bool withPackage = state.range(0) != 0;
    if (withPackage)
        manager->addSearchPackage(String("story"));
    const Uri uri(withPackage ? "*:textures/0.dds" : "story:textures/0.dds");
    // kept holds the resource for the whole loop, so each make in the loop resolves to a resource
    // that already exists. Each loop handle is released when it leaves scope at the end of its
    // iteration.
    ResourceHandle kept = manager->make(uri, TEXTURE_TYPE);
    for (auto _ : state)
    {
        ResourceHandle handle = manager->make(uri, TEXTURE_TYPE);
        benchmark::DoNotOptimize(handle.getId());
    }
    state.SetLabel(withPackage ? "one search package" : "no search package");
}
BENCHMARK(BM_MakeReleaseExisting)->Arg(0)->Arg(1);

struct Texture
{
    int value = 0;
};

void BM_Reference_UnorderedMapFindCopyRelease(benchmark::State& state)
{
    std::unordered_map<std::string, std::shared_ptr<Texture>> table;
    // The table holds 256 entries, so find runs on a populated table. The looked-up key is among
    // them, so it never equals end().
    for (int i = 0; i < 256; ++i)
        table["story:textures/" + std::to_string(i) + ".dds"] = std::make_shared<Texture>();
    const std::string key = "story:textures/0.dds";
    for (auto _ : state)
    {
        auto it = table.find(key);
        // Copying and then destroying the shared_ptr adds and removes one reference, the
        // counterpart of make and release.
        std::shared_ptr<Texture> copy = it->second;
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_Reference_UnorderedMapFindCopyRelease);

std::vector<ResourceHandle> makeTextures(ResourceManager* manager)
{
    std::vector<ResourceHandle> handles;
    // Makes one handle per file, in index order.
    for (int i = 0; i < TEXTURE_COUNT; ++i)
        handles.push_back(
            manager->make(Uri(("story:textures/" + std::to_string(i) + ".dds").c_str()), TEXTURE_TYPE));
    return handles;
}

void dropTextures(ResourceManager* manager, std::vector<ResourceHandle>& handles)
{
    handles.clear();
    // Repeats collection until a pass returns 0, so that the next iteration makes and loads every
    // texture again.
    while (manager->garbageCollect() > 0)
    {
    }
}

void BM_PrefetchTexturesOnLoadThread(benchmark::State& state)
{
    ResourceManager* manager = engine().manager;
    if (!engine().device)
    {
        state.SkipWithError("no EGL display");
        return;
    }
    // Allows the flush up to 60000 ms, one minute, for the 200 loads.
    manager->setPrefetchWaitMilliseconds(60000);
    for (auto _ : state)
    {
        // Making the handles is paused out of the timing. Only queueing the prefetches and waiting
        // for them is timed.
        state.PauseTiming();
        std::vector<ResourceHandle> handles = makeTextures(manager);
        state.ResumeTiming();
        for (const ResourceHandle& handle : handles)
            manager->prefetch(handle, 0);
        // A false result marks the run with an error.
        if (!manager->flushPendingResources())
            state.SkipWithError("prefetch did not finish");
        state.PauseTiming();
        dropTextures(manager, handles);
        state.ResumeTiming();
    }
    // Reports textures per second, at 200 per iteration.
    state.SetItemsProcessed(state.iterations() * TEXTURE_COUNT);
}
BENCHMARK(BM_PrefetchTexturesOnLoadThread)->Unit(benchmark::kMillisecond);

void BM_LoadTexturesSynchronously(benchmark::State& state)
{
    ResourceManager* manager = engine().manager;
    if (!engine().device)
    {
        state.SkipWithError("no EGL display");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<ResourceHandle> handles = makeTextures(manager);
        state.ResumeTiming();
        for (const ResourceHandle& handle : handles)
            benchmark::DoNotOptimize(handle.getResource());
        // Waits for the device, so that its queued work finishes inside the timed region.
        engine().device->sync();
        state.PauseTiming();
        dropTextures(manager, handles);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * TEXTURE_COUNT);
}
BENCHMARK(BM_LoadTexturesSynchronously)->Unit(benchmark::kMillisecond);
} // namespace
