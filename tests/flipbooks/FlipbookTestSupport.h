#pragma once

// Flipbooks on the resource fixture: files written by the asset tool's writer, the flipbook
// manager running, and the program's headless device where EGL opens.
#include "assetgen/FlipbookWriter.h"
#include "core/Locator.h"
#include "core/MemoryStream.h"
#include "engine/EngineLocator.h"
#include "engine/flipbooks/Flipbook.h"
#include "engine/flipbooks/FlipbookManager.h"
#include "engine/flipbooks/FlipbookResource.h"
#include "graphics/gl/Texture2DGL.h"
#include "resources/ResourceTestSupport.h"

#include <vector>

namespace ZORBEL::test
{
// A solid RGBA8 frame of one colour per frame index, easy to tell apart on read-back.
inline std::vector<u8> frameColour(u32 index)
{
    return {u8(10 + 12 * index), u8(200 - 7 * index), u8(index * 31), 255};
}

inline FlipbookSource solidFlipbook(u32 frames, u32 size = 4, u32 exposures = 0)
{
    FlipbookSource source;
    source.width = size;
    source.height = size;
    source.framesPerSecond = 24.0f;
    for (u32 i = 0; i < frames; ++i)
    {
        FlipbookFrameSource frame;
        const std::vector<u8> colour = frameColour(i);
        for (u32 p = 0; p < size * size; ++p)
            frame.pixels.insert(frame.pixels.end(), colour.begin(), colour.end());
        frame.scaleBias[2] = float(i);
        source.frames.push_back(frame);
    }
    for (u32 e = 0; e < exposures; ++e)
        source.exposures.push_back(e % frames);
    return source;
}

inline bool readInto(Flipbook& flipbook, const std::vector<u8>& bytes, bool forceResident = false)
{
    MemoryStream stream;
    stream.writeBuffer(bytes.data(), 1, u32(bytes.size()));
    stream.setPosition(0);
    return flipbook.read(&stream, "test.fbk", forceResident);
}

inline Rgba centreOf(const Texture* texture)
{
    if (!texture)
        return Rgba{-1, -1, -1, -1};
    // One reader for the program, as the context it compiles its programs on is.
    static TextureReader s_reader;
    TextureReader& reader = s_reader;
    GLTest::device()->renderBegin();
    const std::vector<Rgba> pixels = reader.read2D(static_cast<const Texture2DGL*>(texture)->id(),
                                                   texture->getWidth(), texture->getHeight());
    GLTest::device()->renderEnd();
    return pixels.empty() ? Rgba{-1, -1, -1, -1} : pixels[pixels.size() / 2];
}

inline Rgba rgbaOf(const std::vector<u8>& c)
{
    return Rgba{c[0], c[1], c[2], c[3]};
}

class FlipbookFixture : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ResourceFixture::SetUp();
        m_flipbooks = Locator::getGeneric<FlipbookManager>();
        ASSERT_NE(m_flipbooks, nullptr);
        ASSERT_EQ(EngineLocator::m_cachedFlipbookMgr, m_flipbooks);
    }
    void TearDown() override
    {
        if (m_flipbooks)
            m_flipbooks->onShutdown();
        ResourceFixture::TearDown();
    }
    ResourceHandle makeFlipbook(const char* uri)
    {
        return m_manager->make(Uri(uri), FlipbookResource::_RTTI()->hash);
    }

    FlipbookManager* m_flipbooks = nullptr;
};
} // namespace ZORBEL::test
