// The resource factory and its loaders: textures, effects and fonts through the render device on
// a headless context, sounds through the audio device.
#include "audio/AudioData.h"
#include "audio/AudioDevice.h"
#include "support/SoundFileWriter.h"
#include "engine/resources/AudioResource.h"
#include "engine/resources/FontResource.h"
#include "engine/resources/ShaderFxResource.h"
#include "engine/resources/TextureResource.h"
#include "engine/resources/VideoCubeResource.h"
#include "graphics/DdsFixture.h"
#include "graphics/Font.h"
#include "graphics/FontMap.h"
#include "graphics/ShaderFx.h"
#include "graphics/gl/Texture2DGL.h"
#include "resources/ResourceTestSupport.h"

#include <gtest/gtest.h>

namespace ZORBEL::test
{
namespace
{
// A 4 x 4 RGBA8 texture of one colour.
std::vector<u8> solidDds(std::vector<u8> rgba)
{
    // The payload holds one four-byte texel for each pixel of the 4 x 4 surface: the colour
    // repeated 16 times, 64 bytes in all.
    DdsFile dds;
    dds.payload = repeat(std::move(rgba), 16);
    return dds.bytes();
}

// A font map of one glyph over an 8 x 4 bitmap.
std::vector<u8> fontFile()
{
    // The map is built word by word in a fixed order: three u32 words, seven u16 fields, three
    // more u32 words, then the pixels, 12 + 14 + 12 + 128 = 166 bytes in all.
    std::vector<u8> out;
    appendU32(out, 1);
    appendU32(out, 2);
    appendU32(out, 1);
    for (u16 v : {u16(0), u16(0), u16(0), u16(8), u16(4), u16(0), u16(8)})
        appendU16(out, v);
    appendU32(out, 8);
    appendU32(out, 4);
    // This word equals 8 x 4, the count of four-byte pixels appended below.
    appendU32(out, 32);
    const std::vector<u8> pixels = repeat({9, 8, 7, 255}, 32);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}
} // namespace

using ResourceFactoryTest = ResourceFixture;

TEST_F(ResourceFactoryTest, RegistersTheNineClassesInTheirFixedOrder)
{
    // A fresh service: the fixture's own has a test class added.
    std::unique_ptr<ResourceFactoryService> factory(ResourceFactoryService::instantiate());
    ASSERT_NE(factory, nullptr);
    const std::vector<std::string> expected = {
        "AudioResource", "TextureResource",        "ShaderFxResource", "ModelResource",    "AnimResource",
        "FontResource",  "ParticleSystemResource", "FlipbookResource", "VideoCubeResource"};
    std::vector<std::string> names;
    // The names are gathered by index, so the comparison checks the registration order as well as
    // the set of names.
    for (u32 i = 0; i < factory->getRegisteredCount(); ++i)
        names.emplace_back(factory->getRegistered(i)->name);
    EXPECT_EQ(names, expected);

    for (const std::string& name : expected)
    {
        // create only constructs: every class comes back unloaded, with Resource as its direct
        // RTTI parent.
        std::unique_ptr<Resource> resource(factory->create(hashstr(name.c_str())));
        ASSERT_NE(resource, nullptr) << name;
        EXPECT_STREQ(resource->getRTTI()->name, name.c_str());
        EXPECT_STREQ(resource->getRTTI()->parent->name, "Resource");
        EXPECT_EQ(resource->getStatus(), Resource::STATUS_UNLOADED);
    }
    // A hash that matches no registered name gives null rather than some default class.
    EXPECT_EQ(factory->create(hashstr("Texture")), nullptr);
    // Index 9 is one past the last of the nine entries.
    EXPECT_EQ(factory->getRegistered(9), nullptr);
}

class TextureResourceTest : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ZORBEL_REQUIRE_GL();
        ResourceFixture::SetUp();
    }

    // Asking the handle for its resource loads it on the calling thread if it is not loaded yet;
    // an empty vector means there was no resource or no texture, and a 4 x 4 read-back gives 16
    // pixels.
    std::vector<Rgba> readBack(const ResourceHandle& handle)
    {
        TextureResource* resource = handle.getResource<TextureResource>();
        if (!resource || !resource->getTexture())
            return {};
        // The read sits between renderBegin and renderEnd on the main device, and the cast reaches
        // the GL name of the texture.
        GLTest::device()->renderBegin();
        TextureReader reader;
        std::vector<Rgba> pixels =
            reader.read2D(static_cast<Texture2DGL*>(resource->getTexture())->id(), 4, 4);
        GLTest::device()->renderEnd();
        return pixels;
    }
};

TEST_F(TextureResourceTest, PrefetchedOnTheLoadThreadAndReadOnTheMainContext)
{
    writeBytes("pkg/red.dds", solidDds({200, 30, 60, 255}));
    start();
    ResourceHandle handle = make("pkg:red.dds", TextureResource::_RTTI()->hash);
    ASSERT_TRUE(handle);
    // prefetch queues the load for the load thread; flushPendingResources returns true once the
    // queue has drained, so the status is final when checked.
    m_manager->prefetch(handle, 0);
    ASSERT_TRUE(m_manager->flushPendingResources());
    ASSERT_EQ(handle.peek()->getStatus(), Resource::STATUS_LOADED);
    const std::vector<Rgba> pixels = readBack(handle);
    ASSERT_EQ(pixels.size(), 16u);
    for (const Rgba& p : pixels)
        EXPECT_TRUE(near(p, {200, 30, 60, 255}, 0));

    // Unloading gives the texture back to the device.
    handle.peek()->unload();
    EXPECT_EQ(static_cast<TextureResource*>(handle.peek())->getTexture(), nullptr);
}

TEST_F(TextureResourceTest, LoadsOnTheCallingThreadAndFailsOnRefusedFiles)
{
    writeBytes("pkg/green.dds", solidDds({10, 220, 40, 255}));
    std::vector<u8> cut = solidDds({1, 2, 3, 4});
    // Dropping the last byte leaves the file one byte shorter than a complete surface file.
    cut.resize(cut.size() - 1);
    writeBytes("pkg/cut.dds", cut);
    writeFile("pkg/text.dds", "not a surface");
    start();
    const std::vector<Rgba> pixels = readBack(make("pkg:green.dds", TextureResource::_RTTI()->hash));
    ASSERT_EQ(pixels.size(), 16u);
    // Any pixel serves here, since the surface is one colour.
    EXPECT_TRUE(near(pixels[5], {10, 220, 40, 255}, 0));

    // A truncated file, a text file and a missing one each end FAILED with no texture left behind,
    // and getResource gives null for each.
    for (const char* uri : {"pkg:cut.dds", "pkg:text.dds", "pkg:missing.dds"})
    {
        SCOPED_TRACE(uri);
        ResourceHandle handle = make(uri, TextureResource::_RTTI()->hash);
        EXPECT_EQ(handle.getResource<TextureResource>(), nullptr);
        EXPECT_EQ(handle.peek()->getStatus(), Resource::STATUS_FAILED);
        EXPECT_EQ(static_cast<TextureResource*>(handle.peek())->getTexture(), nullptr);
    }
}

// No cube is ever attached to the resource, so even a directory of valid faces does not load.
TEST_F(TextureResourceTest, AVideoCubeLoadedThroughTheManagerEndsFailed)
{
    // One face file of 36 zero bytes in the cube's directory.
    writeFile("pkg/cube/posx.mvc", std::string(36, '\0'));
    start();
    ResourceHandle handle = make("pkg:cube", VideoCubeResource::_RTTI()->hash);
    EXPECT_EQ(handle.getResource<VideoCubeResource>(), nullptr);
    // Checked before peek is dereferenced below.
    ASSERT_NE(handle.peek(), nullptr);
    EXPECT_EQ(handle.peek()->getStatus(), Resource::STATUS_FAILED);
    EXPECT_EQ(static_cast<VideoCubeResource*>(handle.peek())->getVideoCube(), nullptr);
}

class DeviceResourceTest : public ResourceFixture
{
protected:
    void SetUp() override
    {
        ZORBEL_REQUIRE_GL();
        ResourceFixture::SetUp();
        // start runs here, so each test writes its files after start-up; they are still found
        // because make loads nothing and the loads happen at getResource.
        start();
    }
};

TEST_F(DeviceResourceTest, EffectsCompileOrFailAndUnloadDeletesThem)
{
    writeFile("pkg/good.fx", "technique plain { }\n");
    // The trailing line outside the technique makes this effect fail to compile.
    writeFile("pkg/bad.fx", "technique plain { }\nbogus\n");
    ResourceHandle good = make("pkg:good.fx", ShaderFxResource::_RTTI()->hash);
    ShaderFxResource* effect = good.getResource<ShaderFxResource>();
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(effect->getShaderFx(), nullptr);
    // The only technique in the file sits at index 0.
    EXPECT_EQ(effect->getShaderFx()->getTechniqueIndexByName("plain"), 0);
    effect->unload();
    EXPECT_EQ(effect->getShaderFx(), nullptr);

    ResourceHandle bad = make("pkg:bad.fx", ShaderFxResource::_RTTI()->hash);
    // A failed effect gives no resource through the handle, but peek still reaches the object,
    // which holds no compiled effect; a missing file fails the same way.
    EXPECT_EQ(bad.getResource(), nullptr);
    EXPECT_EQ(static_cast<ShaderFxResource*>(bad.peek())->getShaderFx(), nullptr);
    EXPECT_EQ(make("pkg:missing.fx", ShaderFxResource::_RTTI()->hash).getResource(), nullptr);
}

TEST_F(DeviceResourceTest, FontsMakeADeviceFontFromTheirMap)
{
    writeBytes("pkg/a.fnt", fontFile());
    std::vector<u8> cut = fontFile();
    // Twenty bytes keep the three leading words and four of the seven u16 fields, cutting the map
    // off in the middle of its fields.
    cut.resize(20);
    writeBytes("pkg/cut.fnt", cut);
    ResourceHandle handle = make("pkg:a.fnt", FontResource::_RTTI()->hash);
    FontResource* font = handle.getResource<FontResource>();
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->getFont(), nullptr);
    // The device font refers to the very map the resource holds.
    EXPECT_EQ(font->getFont()->getFontMap(), font->getFontMap());
    EXPECT_EQ(font->getFontMap()->getGlyphCount(), 1u);
    // Unloading drops both the device font and the map.
    font->unload();
    EXPECT_EQ(font->getFont(), nullptr);
    EXPECT_EQ(font->getFontMap(), nullptr);

    ResourceHandle refused = make("pkg:cut.fnt", FontResource::_RTTI()->hash);
    EXPECT_EQ(refused.getResource(), nullptr);
    EXPECT_EQ(static_cast<FontResource*>(refused.peek())->getFontMap(), nullptr);
}

using AudioResourceTest = ResourceFixture;

TEST_F(AudioResourceTest, SoundsLoadThroughTheAudioDevice)
{
    // One channel and 480 samples make a short valid wave; the other two files are an eight-byte
    // text and an empty file.
    WaveShape shape;
    shape.channels = 1;
    writeFile("pkg/a.wav", makeWave(makeSamples(480, 1), shape));
    writeFile("pkg/a.ogg", "OggS....");
    writeFile("pkg/empty.ogg", "");
    start();
    ResourceHandle handle = make("pkg:a.wav", AudioResource::_RTTI()->hash);
    AudioResource* sound = handle.getResource<AudioResource>();
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(sound->getAudioData(), nullptr);
    // The audio data keeps the resolved file path, not the URI it was requested by.
    EXPECT_STREQ(sound->getAudioData()->getPath().c_str(), "pkg/a.wav");
    // Prefetched into a voice of the mixer.
    EXPECT_NE(static_cast<AudioDataMaux*>(sound->getAudioData())->getVoiceId(), 0u);
    sound->unload();
    EXPECT_EQ(sound->getAudioData(), nullptr);

    // Missing, empty and not a sound at all.
    for (const char* uri : {"pkg:missing.ogg", "pkg:empty.ogg", "pkg:a.ogg"})
    {
        ResourceHandle failed = make(uri, AudioResource::_RTTI()->hash);
        EXPECT_EQ(failed.getResource(), nullptr) << uri;
        EXPECT_EQ(static_cast<AudioResource*>(failed.peek())->getAudioData(), nullptr) << uri;
    }
}

// With sound off a story plays on silent: its sound files load without data, and a file that is
// no sound is still refused, as it would be with a device.
TEST_F(AudioResourceTest, WithoutAnAudioDeviceSoundsLoadSilentAndOtherFilesFail)
{
    writeFile("pkg/a.wav", makeWave(makeSamples(480, 1), WaveShape()));
    writeFile("pkg/a.ogg", "OggS....");
    writeFile("pkg/empty.ogg", "");
    // Clearing the cached device makes AudioResource load as it does with sound off.
    EngineLocator::m_cachedAudioDevice = nullptr;
    const struct
    {
        const char* path;
        bool loads;
    } cases[] = {
        {"pkg/a.wav", true}, {"pkg/a.ogg", false}, {"pkg/empty.ogg", false}, {"pkg/missing.ogg", false}};
    for (const auto& c : cases)
    {
        // Each case calls onLoad directly on a standalone resource with a file path, bypassing the
        // manager and its URI resolution; even a wave that loads leaves no audio data.
        AudioResource sound;
        EXPECT_EQ(sound.onLoad(c.path, 0), c.loads) << c.path;
        EXPECT_EQ(sound.getAudioData(), nullptr) << c.path;
    }
}
} // namespace ZORBEL::test
