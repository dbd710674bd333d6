// The engine's CPU time per draw, apart from the driver's: while measuring, the OpenGL ES entry
// points the draw path uses are replaced by counters (this program defines them, so the engine's
// calls bind here first); outside the measurement they forward to the driver.
// - 1,000 small batches a frame: alternating render states (diffed), two effects (program
//   binds), two textures (texture binds), one indexed draw each; GL calls per draw reported.
// - Text: 10,000 glyphs a frame in drawText calls of 250 characters.
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/FontMap.h"
#include "graphics/RenderDevice.h"
#include "graphics/ShaderFx.h"
#include "graphics/Surface.h"
#include "graphics/VertexData.h"
#include "graphics/egl/HeadlessEGL.h"
#include "graphics/gl/RenderDeviceGL.h"
#include "core/MemoryStream.h"

#include "GLCallCounter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace ZORBEL;

namespace
{
struct Context
{
    std::unique_ptr<HeadlessEGL> egl = HeadlessEGL::create();
    RenderDeviceGL* device = egl ? static_cast<RenderDeviceGL*>(RenderDevice::create()) : nullptr;
};

Context& context()
{
    static Context s_context;
    return s_context;
}

void BM_SmallBatches(benchmark::State& state)
{
    RenderDeviceGL* device = context().device;
    if (!device)
    {
        state.SkipWithError("no EGL display");
        return;
    }
    ShaderFx* effects[2] = {device->getTextEffect(), device->getFullscreenEffect()};
    const u8 white[4] = {255, 255, 255, 255};
    Surface surface(1, 1, 0, PF_RGBA8, TT_2D, 1, 1, const_cast<u8*>(white), 4);
    Texture* textures[2] = {device->createTexture(surface), device->createTexture(surface)};
    VertexData data;
    data.createVertexBuffer(device, VAF_POSITION | VAF_TEXCOORD0 | VAF_COLOR, 4);
    const u16 quad[6] = {0, 1, 2, 0, 3, 2};
    data.createIndexBuffer(device, 2, 6);
    data.updateIndexBuffer(device, quad, 6, 0);
    RenderState states[3] = {RenderState::DEFAULT, RenderState::DEFAULT, RenderState::DEFAULT};
    states[1].blendEnable = true;
    states[2].depthEnable = true;
    states[2].depthFunc = RSV_GREATER;
    constexpr u32 BATCHES = 1000;
    u64 calls = 0;
    u64 draws = 0;
    {
        Counting counting;
        for (auto _ : state)
        {
            s_calls = 0;
            for (u32 i = 0; i < BATCHES; ++i)
            {
                device->setRenderState(states[i % 3], false);
                ShaderFx& fx = *effects[(i / 2) & 1];
                fx.setTexture(0, textures[(i / 4) & 1]);
                fx.setVertexData(data);
                fx.set(0, 0);
                device->drawPrimitive(PT_TRIANGLES, data.getIndexBuffer(), 0, 6);
            }
            calls += s_calls;
            draws += BATCHES;
        }
    }
    state.counters["gl_calls_per_draw"] = draws ? double(calls) / double(draws) : 0.0;
    state.counters["ns_per_draw"] = benchmark::Counter(
        double(BATCHES), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    device->setRenderState(RenderState::DEFAULT, true);
    data.destroy(device);
    device->destroyTexture(textures[0]);
    device->destroyTexture(textures[1]);
}
BENCHMARK(BM_SmallBatches)->Unit(benchmark::kMicrosecond);

void BM_TextGlyphs(benchmark::State& state)
{
    RenderDeviceGL* device = context().device;
    if (!device)
    {
        state.SkipWithError("no EGL display");
        return;
    }
    // A 95-glyph font of 8 x 8 cells in a 128 x 64 bitmap.
    std::vector<u8> file;
    auto put32 = [&file](u32 v)
    {
        for (int i = 0; i < 4; ++i)
            file.push_back(u8(v >> (8 * i)));
    };
    auto put16 = [&file](u16 v)
    {
        file.push_back(u8(v));
        file.push_back(u8(v >> 8));
    };
    put32(0);
    put32(0);
    put32(95);
    for (u16 g = 0; g < 95; ++g)
    {
        const u16 record[7] = {0, u16((g % 16) * 8), u16((g / 16) * 8), 8, 8, 0, 9};
        for (u16 v : record)
            put16(v);
    }
    put32(128);
    put32(64);
    put32(32);
    file.resize(file.size() + 128 * 64 * 4, 255);
    MemoryStream stream;
    stream.writeBuffer(file.data(), 1, u32(file.size()));
    stream.setPosition(0);
    FontMap map;
    map.read(&stream);
    Font* font = device->createFont(&map);
    std::string line;
    for (int i = 0; i < 250; ++i)
        line.push_back(char(' ' + i % 95));
    const Viewport viewport{0, 0, 1280, 720};
    constexpr u32 GLYPHS = 10000;
    {
        Counting counting;
        for (auto _ : state)
        {
            for (u32 i = 0; i < GLYPHS / 250; ++i)
                device->drawText(viewport, 0, int(i * 10), font, line.c_str(), 0, 250, Color::WHITE, 1.0f, 0,
                                 0, 0, 0);
        }
    }
    state.counters["ns_per_glyph"] = benchmark::Counter(
        double(GLYPHS), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    device->destroyFont(font);
}
BENCHMARK(BM_TextGlyphs)->Unit(benchmark::kMicrosecond);
} // namespace
