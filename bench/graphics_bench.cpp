// Texture uploads on a headless OpenGL ES context, each beside the bare API call it wraps:
// - a 2048 x 2048 mip-mapped RGBA8 DDS read from memory and created as a texture, against
//   glTexImage2D of the same levels;
// - per MiB, an upload of every format the driver has through the device, against the raw
//   glTexImage2D / glCompressedTexImage2D of the same bytes.
// Every iteration ends with glFinish so that the driver's copy is measured, not deferred.
#include "graphics/RenderDevice.h"
#include "graphics/Surface.h"
#include "graphics/egl/HeadlessEGL.h"
#include "graphics/gl/GLHeaders.h"
#include "graphics/gl/RenderDeviceGL.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace ZORBEL;

namespace
{
struct Context
{
    // Declared before device, so it is created first. The device is made only when a headless EGL
    // context came up, and stays null otherwise; every benchmark below checks for that null to
    // skip.
    std::unique_ptr<HeadlessEGL> egl = HeadlessEGL::create();
    RenderDeviceGL* device = egl ? static_cast<RenderDeviceGL*>(RenderDevice::create()) : nullptr;
};

// One context for the whole run, created by the first benchmark that asks for it, so every upload
// shares the same EGL setup.
Context& context()
{
    static Context s_context;
    return s_context;
}

constexpr u32 DDS_SIZE = 2048;
constexpr u32 DDS_LEVELS = 12;

// Builds a 128-byte header followed by every mip level as tightly packed 4-byte pixels. The
// benchmarks skip those 128 bytes to reach the pixel data.
std::vector<u8> makeDds()
{
    std::vector<u8> file(128, 0);
    auto put = [&file](size_t at, u32 value) { std::memcpy(file.data() + at, &value, 4); };
    std::memcpy(file.data(), "DDS ", 4);
    put(4, 124);
    put(8, 0x1007 | 0x20000);
    put(12, DDS_SIZE);
    put(16, DDS_SIZE);
    put(28, DDS_LEVELS);
    put(76, 32);
    put(80, 0x41);
    put(88, 32);
    put(108, 0x1000);
    // The seed is fixed, so every run builds identical bytes. Each byte is the top eight bits of
    // the next state of a linear congruential generator.
    u32 state = 0x12345678u;
    for (u32 level = 0; level < DDS_LEVELS; ++level)
    {
        // Levels halve from 2048 down to 1 at level 11. Level 0 alone is 2048 * 2048 * 4 =
        // 16,777,216 bytes, and the whole chain is 4 * (4^12 - 1) / 3 = 22,369,620 bytes.
        const u32 side = DDS_SIZE >> level;
        for (u64 i = 0; i < u64(side) * side * 4; ++i)
        {
            state = state * 1664525u + 1013904223u;
            file.push_back(u8(state >> 24));
        }
    }
    return file;
}

const std::vector<u8>& ddsFile()
{
    // Generated once and kept for the whole run, so its cost never falls inside a timed loop.
    static const std::vector<u8> s_file = makeDds();
    return s_file;
}

void BM_DdsLoadToTexture(benchmark::State& state)
{
    RenderDeviceGL* device = context().device;
    if (!device)
    {
        state.SkipWithError("no EGL display");
        return;
    }
    const std::vector<u8>& file = ddsFile();
    for (auto _ : state)
    {
        // A fresh Surface per iteration, so parsing the file from memory is timed along with the
        // upload.
        Surface surface;
        if (!surface.loadUsingInternalFormats("bench.dds", file.data(), u32(file.size())))
        {
            state.SkipWithError("the DDS did not load");
            return;
        }
        Texture* texture = device->createTexture(surface);
        // Waits for the driver to finish the upload before the texture is destroyed, so the copy
        // is counted in this iteration.
        glFinish();
        benchmark::DoNotOptimize(texture);
        device->destroyTexture(texture);
    }
    // The header is excluded, so the byte rate counts only pixel data, the same amount the raw
    // reference reports.
    state.SetBytesProcessed(i64(state.iterations()) * i64(file.size() - 128));
}
BENCHMARK(BM_DdsLoadToTexture)->Unit(benchmark::kMillisecond);

// The floor: the same levels, already in memory, handed straight to the API.
void BM_DdsLevelsRawTexImage(benchmark::State& state)
{
    if (!context().device)
    {
        state.SkipWithError("no EGL display");
        return;
    }
    const u8* levels = ddsFile().data() + 128;
    for (auto _ : state)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // Rows are read with no padding, as makeDds packed them. The default of 4 is restored
        // after the levels, so later GL calls see the usual state.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        const u8* at = levels;
        for (u32 level = 0; level < DDS_LEVELS; ++level)
        {
            const u32 side = DDS_SIZE >> level;
            glTexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGBA8, GLsizei(side), GLsizei(side), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, at);
            // Steps over this level's bytes to the next level, in the same order makeDds appended
            // them.
            at += size_t(side) * side * 4;
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glFinish();
        glDeleteTextures(1, &name);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(ddsFile().size() - 128));
}
BENCHMARK(BM_DdsLevelsRawTexImage)->Unit(benchmark::kMillisecond);

// Every format is uploaded at 512 x 512; for 4-byte pixels that is 512 * 512 * 4 = 1,048,576
// bytes, exactly 1 MiB.
constexpr u32 UPLOAD_SIDE = 512;

// One image of the format at 512 x 512, with the bytes the API reads for it.
std::vector<u8> imageOf(const TextureFormatRow& row, EPixelFormat format)
{
    // Compressed formats are sized from the pixel format's image size, and others from the row's
    // upload size, so the buffer holds what the API call will read.
    const u64 bytes = TextureFormat::isCompressed(row.internalFormat)
                          ? PixelFormat::imageSize(UPLOAD_SIDE, UPLOAD_SIDE, format)
                          : TextureFormat::uploadSize(row, UPLOAD_SIDE, UPLOAD_SIDE);
    // Zeroed blocks are valid in every compressed format measured here.
    return std::vector<u8>(size_t(bytes), 0);
}

void uploadArguments(benchmark::internal::Benchmark* bench)
{
    // Registers one benchmark instance per row of the format table, keyed by the row's value. Rows
    // the driver lacks are skipped when they run, not here.
    for (const TextureFormatRow& row : TextureFormat::s_formats)
        bench->Arg(row.value);
}

void BM_UploadThroughDevice(benchmark::State& state)
{
    RenderDeviceGL* device = context().device;
    // The argument is the format value that uploadArguments registered.
    const EPixelFormat format = EPixelFormat(state.range(0));
    if (!device || !device->isFormatSupported(format))
    {
        state.SkipWithError("format not available on this driver");
        return;
    }
    std::vector<u8> image = imageOf(*device->findFormat(format), format);
    state.SetLabel(std::to_string(format));
    for (auto _ : state)
    {
        // Wraps the same zeroed image on each pass, with one level and one layer. Only the
        // device's texture creation separates this path from the raw one.
        Surface surface(UPLOAD_SIDE, UPLOAD_SIDE, 0, format, TT_2D, 1, 1, image.data(), u32(image.size()));
        Texture* texture = device->createTexture(surface);
        glFinish();
        // A null texture means the device refused the format, and the whole benchmark is marked
        // failed.
        if (!texture)
        {
            state.SkipWithError("upload refused");
            return;
        }
        device->destroyTexture(texture);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(image.size()));
}
BENCHMARK(BM_UploadThroughDevice)->Apply(uploadArguments)->Unit(benchmark::kMicrosecond);

void BM_UploadRaw(benchmark::State& state)
{
    RenderDeviceGL* device = context().device;
    const EPixelFormat format = EPixelFormat(state.range(0));
    if (!device || !device->isFormatSupported(format))
    {
        state.SkipWithError("format not available on this driver");
        return;
    }
    const TextureFormatRow& row = *device->findFormat(format);
    std::vector<u8> image = imageOf(row, format);
    const bool compressed = TextureFormat::isCompressed(row.internalFormat);
    state.SetLabel(std::to_string(format));
    for (auto _ : state)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Compressed data goes through the compressed entry point with its byte count. Other
        // formats go through glTexImage2D with the row's storage format, format and type.
        if (compressed)
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, row.internalFormat, UPLOAD_SIDE, UPLOAD_SIDE, 0,
                                   GLsizei(image.size()), image.data());
        else
            glTexImage2D(GL_TEXTURE_2D, 0, GLint(TextureFormat::storageFormat(row)), UPLOAD_SIDE, UPLOAD_SIDE,
                         0, row.format, row.type, image.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glFinish();
        glDeleteTextures(1, &name);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(image.size()));
}
BENCHMARK(BM_UploadRaw)->Apply(uploadArguments)->Unit(benchmark::kMicrosecond);
} // namespace
