// Flipbook frames: decoding one 1024 x 1024 RGBA8 frame into the pool buffer against
// LZ4_decompress_safe alone (and a memcpy of the same size as the ceiling), decoding plus upload
// against the raw calls on the same context, and a 60 fps playback measuring how long the main
// thread waits in the sampler.
#include "HeadlessResources.h"

#include "core/Locator.h"
#include "core/MemoryStream.h"
#include "core/Uri.h"
#include "engine/EngineLocator.h"
#include "engine/flipbooks/Flipbook.h"
#include "engine/flipbooks/FlipbookManager.h"
#include "engine/flipbooks/FlipbookResource.h"
#include "engine/flipbooks/FlipbookSampler.h"
#include "graphics/gl/GLHeaders.h"
#include "graphics/gl/Texture2DGL.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace ZORBEL::bench
{
namespace
{
constexpr u32 SIZE = 1024;
// 1024 × 1024 × 4 = 4,194,304 bytes, 4 MiB per uncompressed frame.
constexpr u64 FRAME_BYTES = u64(SIZE) * SIZE * 4;

// A realistically compressible picture: smooth gradients with a little noise and flat areas.
std::vector<u8> picture(u32 seed)
{
    std::vector<u8> pixels(FRAME_BYTES);
    // The seed is mixed into the generator state, so each frame has different noise.
    u32 state = 0x9E3779B9u ^ seed;
    for (u32 y = 0; y < SIZE; ++y)
    {
        for (u32 x = 0; x < SIZE; ++x)
        {
            // One generator step per pixel. Bit 28 adds a 0 or 1 of noise to green.
            state = state * 1664525u + 1013904223u;
            u8* p = &pixels[(u64(y) * SIZE + x) * 4];
            // The image is split into 128-pixel tiles. With seed 0, the tile at (0, 0) is flat
            // because (0 + 0 + 0) % 3 == 0, while the tile at (1, 0) is not. One diagonal in three
            // is flat, and the seed shifts which diagonals those are.
            const bool flat = ((x / 128) + (y / 128) + seed) % 3 == 0;
            p[0] = flat ? 40 : u8((x + seed * 8) / 4);
            p[1] = flat ? 90 : u8(y / 4 + ((state >> 28) & 1));
            p[2] = flat ? 160 : u8((x + y) / 8);
            p[3] = 255;
        }
    }
    return pixels;
}

// Writes the value little-endian, lowest byte first.
void appendU32(std::vector<u8>& out, u32 value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(u8(value >> (8 * i)));
}

// A flipbook file of frames RGBA8 frames (format code 5), each one LZ4 block.
std::vector<u8> flipbookFile(u32 frames, std::vector<char>* firstBlock = nullptr)
{
    std::vector<u8> out;
    // Eight header words. SIZE, SIZE and the frame count sit in the fifth to seventh words.
    for (u32 word : {0u, 0x30001u, 5u, 0u, SIZE, SIZE, frames, 0u})
        appendU32(out, word);
    const float fps = 60.0f;
    u32 bits = 0;
    // memcpy copies the float's bit pattern into a u32 without breaking aliasing rules.
    std::memcpy(&bits, &fps, 4);
    appendU32(out, bits);
    for (u32 f = 0; f < frames; ++f)
    {
        const std::vector<u8> pixels = picture(f);
        // The buffer is sized to LZ4_compressBound and then shrunk to the byte count that
        // LZ4_compress_default returns.
        std::vector<char> block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(FRAME_BYTES))));
        block.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(pixels.data()), block.data(),
                                                 int(FRAME_BYTES), int(block.size()))));
        if (f == 0 && firstBlock)
            *firstBlock = block;
        // Each frame record is the uncompressed size, four more words, the compressed size, and
        // then the block.
        appendU32(out, u32(FRAME_BYTES));
        for (u32 k : {0x3F800000u, 0x3F800000u, 0u, 0u})
            appendU32(out, k);
        appendU32(out, u32(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

bool readInto(Flipbook& flipbook, const std::vector<u8>& bytes)
{
    MemoryStream stream;
    stream.writeBuffer(bytes.data(), 1, u32(bytes.size()));
    // The position is rewound after writing so that read starts at the header.
    stream.setPosition(0);
    return flipbook.read(&stream, "bench.fbk", false);
}

const std::vector<u8>& oneFrameFile()
{
    // Built once and shared, so the 4 MiB frame is compressed only on the first call.
    static const std::vector<u8> s_file = flipbookFile(1);
    return s_file;
}

std::vector<char> oneFrameBlock()
{
    std::vector<char> block;
    // picture(0) is deterministic and LZ4 gives the same block for the same input, so this matches
    // frame 0 of oneFrameFile.
    flipbookFile(1, &block);
    return block;
}
} // namespace

void BM_FlipbookDecodeIntoPoolBuffer(benchmark::State& state)
{
    EngineLocator::m_cachedFlipbookMgr = nullptr;
    EngineLocator::m_cachedRenderDevice = nullptr;
    Flipbook flipbook;
    if (!readInto(flipbook, oneFrameFile()))
    {
        state.SkipWithError("flipbook refused");
        return;
    }
    FlipbookTexturePool& pool = flipbook.getPool();
    for (auto _ : state)
    {
        // Decodes straight into the pool's buffer, with the buffer's size as the bound. Reading
        // the last byte keeps the writes from being optimized away.
        flipbook.decodeFrame(0, pool.getBuffer(), pool.getBufferSize());
        benchmark::DoNotOptimize(pool.getBuffer()[FRAME_BYTES - 1]);
    }
    // Counting 4 MiB per iteration makes the byte rate comparable with the LZ4 and memcpy
    // references.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_BYTES));
}
BENCHMARK(BM_FlipbookDecodeIntoPoolBuffer)->Unit(benchmark::kMicrosecond);

void BM_LZ4DecompressSafeReference(benchmark::State& state)
{
    const std::vector<char> block = oneFrameBlock();
    std::vector<char> out(FRAME_BYTES);
    for (auto _ : state)
    {
        // The destination capacity is passed so the decode is bounds-checked, as the flipbook path
        // is.
        benchmark::DoNotOptimize(
            LZ4_decompress_safe(block.data(), out.data(), int(block.size()), int(out.size())));
        benchmark::DoNotOptimize(out[FRAME_BYTES - 1]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_BYTES));
}
BENCHMARK(BM_LZ4DecompressSafeReference)->Unit(benchmark::kMicrosecond);

void BM_Memcpy4MiBCeiling(benchmark::State& state)
{
    const std::vector<u8> in = picture(0);
    std::vector<u8> out(FRAME_BYTES);
    for (auto _ : state)
    {
        // A plain copy of the same 4 MiB is the upper limit any decode into memory can reach.
        std::memcpy(out.data(), in.data(), FRAME_BYTES);
        benchmark::DoNotOptimize(out[FRAME_BYTES - 1]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_BYTES));
}
BENCHMARK(BM_Memcpy4MiBCeiling)->Unit(benchmark::kMicrosecond);

// Six frames so that the pool streams (five textures): every decode goes into a slot and is
// uploaded and synced, as on "flipbook", here on the calling thread's context.
void BM_FlipbookDecodeAndUpload(benchmark::State& state)
{
    HeadlessResources resources([](const std::string&) {});
    if (!resources.device)
    {
        state.SkipWithError("no EGL display");
        return;
    }
    EngineLocator::m_cachedFlipbookMgr = nullptr;
    // The six frames are compressed once and reused across runs of this benchmark.
    static const std::vector<u8> s_six = flipbookFile(6);
    Flipbook flipbook;
    if (!readInto(flipbook, s_six))
    {
        state.SkipWithError("flipbook refused");
        return;
    }
    u32 frame = 0;
    for (auto _ : state)
    {
        // The frame cycles 0 to 5. With six frames and five textures, each decode goes into a pool
        // slot, as the comment above describes.
        flipbook.enqueue(frame);
        flipbook.decompressFrame(frame, true);
        frame = (frame + 1) % 6;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_BYTES));
}
BENCHMARK(BM_FlipbookDecodeAndUpload)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LZ4PlusTexSubImageReference(benchmark::State& state)
{
    HeadlessResources resources([](const std::string&) {});
    if (!resources.device)
    {
        state.SkipWithError("no EGL display");
        return;
    }
    const std::vector<char> block = oneFrameBlock();
    std::vector<char> out(FRAME_BYTES);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Storage is allocated once with no data, so the loop times only the decode and the sub-image
    // update.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, SIZE, SIZE, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    for (auto _ : state)
    {
        LZ4_decompress_safe(block.data(), out.data(), int(block.size()), int(out.size()));
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        // glFinish waits until the upload has completed, to match the synced upload the engine
        // path performs.
        glFinish();
    }
    glDeleteTextures(1, &texture);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FRAME_BYTES));
}
BENCHMARK(BM_LZ4PlusTexSubImageReference)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 120 frames sampled one per simulated 60 fps frame: the sampler's time on the main thread
// (prefetch, the wait for the decode, the binding) per frame, average and worst, in ms.
void BM_PlaybackAt60Fps(benchmark::State& state)
{
    // Writes a 12-frame book to root/bench/book.fbk, the file the sampler later requests as
    // "bench:book.fbk".
    HeadlessResources resources(
        [](const std::string& root)
        {
            const std::vector<u8> file = flipbookFile(12);
            std::filesystem::create_directories(root + "/bench");
            FILE* out = std::fopen((root + "/bench/book.fbk").c_str(), "wb");
            if (out)
            {
                std::fwrite(file.data(), 1, file.size(), out);
                std::fclose(out);
            }
        });
    if (!resources.device)
    {
        state.SkipWithError("no EGL display");
        return;
    }
    FlipbookManager* manager = Locator::getGeneric<FlipbookManager>();
    double total = 0.0;
    double worst = 0.0;
    double first = 0.0;
    u32 samples = 0;
    u32 slow = 0;
    for (auto _ : state)
    {
        // A new sampler for each iteration, so every playback starts with the load. Iterations(1)
        // gives one playback.
        FlipbookSampler sampler;
        sampler.setFlipbookHandle(
            resources.manager->make(Uri("bench:book.fbk"), FlipbookResource::_RTTI()->hash));
        if (!sampler.getFlipbook())
        {
            state.SkipWithError("flipbook did not load");
            break;
        }
        for (u32 frame = 0; frame < 120; ++frame)
        {
            const auto start = std::chrono::steady_clock::now();
            // frame % 12 plays the 12-frame book ten times over the 120 samples.
            sampler.sampleByFrame(frame % 12);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            total += ms;
            worst = ms > worst ? ms : worst;
            // Only the frame-0 sample of each playback is added to first.
            first = frame == 0 ? first + ms : first;
            slow += ms > 0.1 ? 1 : 0;
            ++samples;
            manager->onUpdate();
            // Sleeps 16,700 µs minus the sample time. A 0.3 ms sample leads to a 16,400 µs sleep,
            // and a sample over 16.7 ms gives a negative duration, for which sleep_for returns at
            // once.
            std::this_thread::sleep_for(std::chrono::microseconds(16700) -
                                        std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::duration<double, std::milli>(ms)));
        }
    }
    manager->onShutdown();
    state.counters["blocked_avg_ms"] = samples ? total / samples : 0.0;
    state.counters["blocked_worst_ms"] = worst;
    // The first sample of a playback waits for the decode that the load started; the rest show
    // whether decoding keeps one frame ahead.
    state.counters["blocked_first_ms"] = state.iterations() ? first / f64(state.iterations()) : 0.0;
    // With one iteration and 120 samples, this is (total − first) / 119.
    state.counters["blocked_avg_after_first_ms"] =
        samples > state.iterations() ? (total - first) / f64(samples - state.iterations()) : 0.0;
    state.counters["samples_over_0.1ms"] = slow;
}
BENCHMARK(BM_PlaybackAt60Fps)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace ZORBEL::bench
