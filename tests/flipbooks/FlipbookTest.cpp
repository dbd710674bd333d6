/*
 * Tests the flipbook file reader, its frame texture pool, frame decoding and FlipbookSampler.
 * Files are built with writeFlipbook from FlipbookSource values and read with readInto, or loaded
 * as resources through the fixture's manager after start(); damaged files are made by patching
 * header and frame-record fields in place with putU32. A flipbook keeps either one texture per
 * frame (resident) or a pool of five, and the sampler queues decodes ahead of the frame it shows,
 * binds the shown texture into a material and maps time or exposure to a frame.
 */
#include "flipbooks/FlipbookTestSupport.h"

#include "core/Log.h"
#include "core/TObjectManager.h"
#include "engine/flipbooks/FlipbookSampler.h"
#include "engine/resources/Material.h"

#include <lz4.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace ZORBEL::test
{
namespace
{
// Little-endian: byte i is value >> 8i, so 0x01020304 is stored as 04 03 02 01.
void putU32(std::vector<u8>& bytes, size_t at, u32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = u8(value >> (8 * i));
}

constexpr size_t FRAME0 = 36; // offset of the first frame record without exposures
} // namespace

using FlipbookReadTest = FlipbookFixture;

TEST_F(FlipbookReadTest, ConvertsFormatCodesOfTheCurrentVersionOnly)
{
    struct Case
    {
        u32 version;
        u32 code;
        u32 format;
    };
    // Version 0x30001 translates codes 0 to 5 to other formats and passes other codes through;
    // version 0x20000 passes codes through unchanged.
    const Case cases[] = {{0x30001, 0, 401}, {0x30001, 1, 402}, {0x30001, 2, 71},
                          {0x30001, 3, 77},  {0x30001, 4, 500}, {0x30001, 5, 28},
                          {0x30001, 28, 28}, {0x20000, 28, 28}, {0x20000, 500, 500}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        FlipbookSource source = solidFlipbook(7, 4, 3);
        source.version = c.version;
        source.formatCode = c.code;
        source.framesPerSecond = 12.5f;
        for (FlipbookFrameSource& frame : source.frames)
            frame.pixels.resize(size_t(FlipbookTexturePool::frameSize(c.format, 4, 4)));
        Flipbook flipbook;
        ASSERT_TRUE(readInto(flipbook, writeFlipbook(source)));
        EXPECT_EQ(flipbook.getFormat(), c.format);
        EXPECT_EQ(flipbook.getFrameCount(), 7u);
        EXPECT_EQ(flipbook.getExposureCount(), 3u);
        EXPECT_EQ(flipbook.getWidth(), 4u);
        EXPECT_EQ(flipbook.getHeight(), 4u);
        EXPECT_FLOAT_EQ(flipbook.getFramesPerSecond(), 12.5f);
        // Seven frames is above the resident limit, so the book is not resident.
        EXPECT_FALSE(flipbook.isResident());
    }
    // A code that is no texture format in another version is refused instead of being guessed.
    FlipbookSource source = solidFlipbook(2);
    source.version = 0x20000;
    source.formatCode = 5;
    Flipbook flipbook;
    EXPECT_FALSE(readInto(flipbook, writeFlipbook(source)));
}

TEST_F(FlipbookReadTest, MapsExposuresThroughTheTableWithAndWithoutLooping)
{
    FlipbookSource source = solidFlipbook(20);
    for (u32 e = 0; e < 10; ++e)
        source.exposures.push_back(e + 10);
    Flipbook flipbook;
    ASSERT_TRUE(readInto(flipbook, writeFlipbook(source)));
    // Exposure 3 reads entry 3, which is 3 + 10 = 13.
    EXPECT_EQ(flipbook.exposureToFrameIndex(3), 13u);
    EXPECT_EQ(flipbook.exposureToFrameIndex(25), 19u); // entry 9
    flipbook.setLooping(true);
    EXPECT_EQ(flipbook.exposureToFrameIndex(25), 15u); // entry 5

    Flipbook untimed;
    ASSERT_TRUE(readInto(untimed, writeFlipbook(solidFlipbook(20))));
    // Without a table an exposure is its own frame index.
    EXPECT_EQ(untimed.exposureToFrameIndex(7), 7u);
}

TEST_F(FlipbookReadTest, DamagedFilesFailToLoadWithoutACrash)
{
    const std::vector<u8> good = writeFlipbook(solidFlipbook(3));
    struct Case
    {
        const char* name;
        std::vector<u8> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // 20 bytes ends before the frame count at offset 24.
    cases.push_back({"header cut", std::vector<u8>(good.begin(), good.begin() + 20)});
    cases.push_back({"last block cut", std::vector<u8>(good.begin(), good.end() - 1)});
    // FRAME0 + 10 ends inside the first frame record.
    cases.push_back({"frame record cut", std::vector<u8>(good.begin(), good.begin() + FRAME0 + 10)});
    auto patched = [&](const char* name, size_t at, u32 value)
    {
        std::vector<u8> bytes = good;
        putU32(bytes, at, value);
        cases.push_back({name, bytes});
    };
    // Header fields as the patch names give them: format at 8, width 16, height 20, frame count
    // 24, exposure count 28.
    patched("no frames", 24, 0);
    patched("frames beyond the file", 24, 0xFFFFFFFFu);
    patched("exposure table beyond the file", 28, 0xFFFFFFFFu);
    patched("zero width", 16, 0);
    patched("oversized height", 20, 100000);
    patched("unknown format", 8, 600);
    // A frame record holds its decoded size at its start and its compressed size 20 bytes in; 65
    // exceeds a 4 x 4 frame of 64 bytes.
    patched("decoded size beyond a frame", FRAME0, 65);
    patched("compressed size beyond any block", FRAME0 + 20, 0x7FFFFFFFu);
    patched("compressed size beyond the file", FRAME0 + 20, 200);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Flipbook flipbook;
        EXPECT_FALSE(readInto(flipbook, c.bytes));
        // A failed read leaves no frames and no texture behind.
        EXPECT_EQ(flipbook.getFrameCount(), 0u);
        EXPECT_EQ(flipbook.getTexture(0), nullptr);
    }

    // Through the resource: the handle answers null and the resource stays failed.
    writeBytes("pkg/cut.fbk", cases[2].bytes);
    start();
    ResourceHandle handle = makeFlipbook("pkg:cut.fbk");
    ASSERT_TRUE(handle);
    // The handle exists but yields no resource, and its status stays failed.
    EXPECT_EQ(handle.getResource<FlipbookResource>(), nullptr);
    EXPECT_EQ(handle.peek()->getStatus(), Resource::STATUS_FAILED);
}

TEST_F(FlipbookReadTest, AReloadStartsFromAnEmptyFlipbook)
{
    writeBytes("pkg/four.fbk", writeFlipbook(solidFlipbook(4)));
    start();
    FlipbookResource resource;
    ASSERT_TRUE(resource.onLoad("pkg/four.fbk", 0));
    resource.onUnload();
    // A second load after unload gives exactly four frames and four textures, not eight, and the
    // identity exposure mapping.
    ASSERT_TRUE(resource.onLoad("pkg/four.fbk", 0));
    ASSERT_NE(resource.getFlipbook(), nullptr);
    EXPECT_EQ(resource.getFlipbook()->getFrameCount(), 4u);
    EXPECT_EQ(resource.getFlipbook()->getPool().getTextureCount(), 4u);
    EXPECT_EQ(resource.getFlipbook()->exposureToFrameIndex(9), 9u);
}

TEST(FlipbookPoolTest, SizesAndPixelFormatsFollowTheTextureFormat)
{
    struct Case
    {
        u32 format;
        u32 w;
        u32 h;
        u64 bytes;
        EPixelFormat pixelFormat;
    };
    // Worked sizes: 28 at 5 x 3 is 60, 4 bytes per texel; 500 is 45, 3 per texel; 401 at 5 x 5
    // rounds up to 2 x 2 blocks of 8 bytes, 32; 402 is one 16-byte block; zero width or an unknown
    // format gives 0.
    const Case cases[] = {
        {28, 5, 3, 60, PF_RGBA8},          {500, 5, 3, 45, PF_RGB8},      {501, 3, 2, 12, PF_INVALID},
        {401, 5, 5, 32, PF_ETC2_RGB},      {402, 4, 4, 16, PF_ETC2_RGBA}, {71, 8, 8, 32, PF_INVALID},
        {77, 8, 4, 32, PF_INVALID},        {406, 4, 4, 8, PF_ETC1_ALPHA}, {414, 4, 4, 4, PF_PVRTC_2BPP_T},
        {409, 1, 1, 4, PF_PVRTC_RGB_2BPP}, {401, 0, 4, 0, PF_ETC2_RGB},   {12345, 4, 4, 0, PF_INVALID},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FlipbookTexturePool::frameSize(c.format, c.w, c.h), c.bytes);
        EXPECT_EQ(FlipbookTexturePool::pixelFormatOf(c.format), c.pixelFormat);
    }
    // 64-bit: the largest dimensions do not wrap.
    EXPECT_EQ(FlipbookTexturePool::frameSize(28, 0xFFFFFFFFu, 0xFFFFFFFFu),
              u64(0xFFFFFFFFu) * 4 * 0xFFFFFFFFu);
}

using FlipbookDecodeTest = FlipbookFixture;

TEST_F(FlipbookDecodeTest, PoolHasFiveTexturesOrOnePerFrameBelowSix)
{
    for (u32 frames : {1u, 3u, 5u, 6u, 20u})
    {
        SCOPED_TRACE(frames);
        Flipbook flipbook;
        ASSERT_TRUE(readInto(flipbook, writeFlipbook(solidFlipbook(frames))));
        // Below six frames every frame gets its own texture and the book is resident; from six on
        // the pool holds five.
        EXPECT_EQ(flipbook.isResident(), frames < 6);
        EXPECT_EQ(flipbook.getPool().getTextureCount(), frames < 6 ? frames : 5u);
        // The decode buffer holds one frame: 4 x 4 texels at 4 bytes is 64.
        EXPECT_EQ(flipbook.getPool().getBufferSize(), 64u);
    }
    Flipbook forced;
    // The third argument forces residency, so eight frames get eight textures.
    ASSERT_TRUE(readInto(forced, writeFlipbook(solidFlipbook(8)), true));
    EXPECT_TRUE(forced.isResident());
    EXPECT_EQ(forced.getPool().getTextureCount(), 8u);

    // The file's resident bit is kept while the textures stay within the bound; beyond it a file
    // of empty frames cannot make one texture per frame of the largest size.
    struct Case
    {
        u32 frames;
        u32 size;
        bool resident;
        u32 textures;
    };
    // Twenty small frames keep residency; five at MAX_DIMENSION stay within the bound, seven do
    // not and fall back to a five-texture pool.
    const Case cases[] = {
        {20, 4, true, 20}, {5, Flipbook::MAX_DIMENSION, true, 5}, {7, Flipbook::MAX_DIMENSION, false, 5}};
    // Without a device or a manager the pool makes no textures and nothing is decoded ahead.
    RenderDevice* device = EngineLocator::m_cachedRenderDevice;
    FlipbookManager* manager = EngineLocator::m_cachedFlipbookMgr;
    // Cleared so the reads create no texture and decode nothing ahead; restored at the end, as
    // these static members outlive the test.
    EngineLocator::m_cachedRenderDevice = nullptr;
    EngineLocator::m_cachedFlipbookMgr = nullptr;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frames);
        FlipbookSource source = solidFlipbook(c.frames, 4);
        source.flags = Flipbook::FLAG_RESIDENT;
        source.width = source.height = c.size;
        // Frames at MAX_DIMENSION are stored empty, so the file stays small while the declared
        // size still counts.
        if (c.size != 4)
        {
            for (FlipbookFrameSource& frame : source.frames)
                frame.pixels.clear();
        }
        Flipbook flipbook;
        ASSERT_TRUE(readInto(flipbook, writeFlipbook(source)));
        EXPECT_EQ(flipbook.isResident(), c.resident);
        EXPECT_EQ(flipbook.getPool().getTextureCount(), c.textures);
    }
    EngineLocator::m_cachedRenderDevice = device;
    EngineLocator::m_cachedFlipbookMgr = manager;
}

TEST_F(FlipbookDecodeTest, ResidentFramesKeepTheirOwnTexturesAndPixels)
{
    if (!GLTest::device())
        GTEST_SKIP() << "no EGL display";
    Flipbook flipbook;
    ASSERT_TRUE(readInto(flipbook, writeFlipbook(solidFlipbook(3))));
    std::vector<const Texture*> textures;
    for (u32 i = 0; i < 3; ++i)
    {
        // Without a resource handle, prefetch decodes frame i into its own texture.
        m_flipbooks->prefetch(ResourceHandle(), &flipbook, i);
        textures.push_back(flipbook.getTexture(i));
        ASSERT_NE(textures.back(), nullptr);
    }
    EXPECT_NE(textures[0], textures[1]);
    EXPECT_NE(textures[1], textures[2]);
    EXPECT_NE(textures[0], textures[2]);
    for (u32 i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(flipbook.isReady(i)) << i;
        EXPECT_EQ(flipbook.getTexture(i), textures[i]);
        // Tolerance 0: each uploaded texture must equal its frame's colour exactly.
        EXPECT_TRUE(near(centreOf(textures[i]), rgbaOf(frameColour(i)), 0)) << i;
    }
}

TEST_F(FlipbookDecodeTest, PoolTexturesHoldTheSourcePixelsOfEachFormat)
{
    if (!GLTest::device())
        GTEST_SKIP() << "no EGL display";
    // ETC2 blocks made by hand: individual mode, both halves of one 4-bit colour, table 0 and
    // every pixel index 0 (+2); the RGBA form leads with an EAC alpha block of base 255 and
    // multiplier 0.
    const std::vector<u8> etc2Rgb = {0xCC, 0x44, 0x88, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::vector<u8> etc2Rgba = {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    etc2Rgba.insert(etc2Rgba.end(), etc2Rgb.begin(), etc2Rgb.end());
    struct Case
    {
        u32 code;
        std::vector<u8> unit; // one texel, or one 4 x 4 block
        Rgba expected;
    };
    const Case cases[] = {{5, {200, 30, 60, 128}, {200, 30, 60, 128}},
                          {4, {20, 140, 230}, {20, 140, 230, 255}},
                          {0, etc2Rgb, {206, 70, 138, 255}},
                          {1, etc2Rgba, {206, 70, 138, 255}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        FlipbookSource source;
        source.formatCode = c.code;
        source.width = 8;
        source.height = 8;
        // Block formats hold 4 x 4 texels per unit, so an 8 x 8 frame is 4 blocks; the others need
        // 64 texels.
        const size_t units = c.code <= 1 ? 4 : 64;
        for (u32 f = 0; f < 2; ++f)
        {
            FlipbookFrameSource frame;
            for (size_t u = 0; u < units; ++u)
                frame.pixels.insert(frame.pixels.end(), c.unit.begin(), c.unit.end());
            source.frames.push_back(frame);
        }
        Flipbook flipbook;
        ASSERT_TRUE(readInto(flipbook, writeFlipbook(source)));
        // Frame 1 is checked, so the texture must come from the second frame's own data.
        const Texture* texture = flipbook.getTexture(1);
        ASSERT_NE(texture, nullptr);
        // Tolerance 1 allows rounding in block decoding.
        EXPECT_TRUE(near(centreOf(texture), c.expected, 1));
    }
}

TEST_F(FlipbookDecodeTest, EmptyAndDamagedFramesShowAsZerosAndStillBecomeReady)
{
    if (!GLTest::device())
        GTEST_SKIP() << "no EGL display";
    FlipbookSource source = solidFlipbook(3);
    source.frames[1].pixels.clear(); // stored with C = 0
    const std::vector<u8> bytes = writeFlipbook(source);
    Flipbook flipbook;
    ASSERT_TRUE(readInto(flipbook, bytes));
    EXPECT_TRUE(near(centreOf(flipbook.getTexture(0)), rgbaOf(frameColour(0)), 0));
    // An empty frame shows as all zeros.
    EXPECT_TRUE(near(centreOf(flipbook.getTexture(1)), {0, 0, 0, 0}, 0));

    // A block that does not decode: a literal run longer than the block.
    FlipbookSource damaged = solidFlipbook(2);
    std::vector<u8> damagedBytes = writeFlipbook(damaged);
    // Offset 24 into the first frame record is where its compressed block starts.
    const size_t block = FRAME0 + 24;
    damagedBytes[block] = 0xF0;
    damagedBytes[block + 1] = 0xFF;
    Flipbook broken;
    ASSERT_TRUE(readInto(broken, damagedBytes));
    EXPECT_TRUE(near(centreOf(broken.getTexture(0)), {0, 0, 0, 0}, 0));
    // Frame 0 fails to decode yet becomes ready, so nothing waits on it forever; frame 1 is
    // unaffected.
    EXPECT_TRUE(broken.isReady(0));
    EXPECT_TRUE(near(centreOf(broken.getTexture(1)), rgbaOf(frameColour(1)), 0));
}

// The decode buffer is shared by the frames: a block that fills less than its frame, or less than
// its record says, would leave the previous frame's pixels in the rest. It is refused as damaged.
TEST_F(FlipbookDecodeTest, ABlockShorterThanItsFrameIsRefusedAndLeavesNothingOfTheFrameBefore)
{
    struct Case
    {
        const char* name;
        bool recordSaysWholeFrame; // the record's decoded size patched to the frame's 64 bytes
    };
    const Case cases[] = {{"record tells the short size", false}, {"record claims the whole frame", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FlipbookSource source = solidFlipbook(2);
        source.frames[1].pixels.resize(32); // half of the 4 x 4 RGBA frame
        std::vector<u8> bytes = writeFlipbook(source);
        // The first frame's compressed size, read as 16 bits little-endian, is the distance from
        // the first block to the second frame's record.
        const u32 firstBlock = u32(bytes[FRAME0 + 20]) | (u32(bytes[FRAME0 + 21]) << 8);
        if (c.recordSaysWholeFrame)
            putU32(bytes, FRAME0 + 24 + firstBlock, 64);
        Flipbook flipbook;
        ASSERT_TRUE(readInto(flipbook, bytes));
        // 0xAB filler shows any byte the decode leaves untouched.
        std::vector<u8> buffer(64, 0xAB);
        // Frame 0 decodes fully into the 64-byte buffer.
        ASSERT_TRUE(flipbook.decodeFrame(0, buffer.data(), buffer.size()));
        // Byte 60 is the last texel's first channel, written by frame 0.
        EXPECT_EQ(buffer[60], frameColour(0)[0]);
        EXPECT_FALSE(flipbook.decodeFrame(1, buffer.data(), buffer.size()));
        // A refused frame zeros the whole buffer, so nothing of frame 0 survives.
        EXPECT_EQ(buffer, std::vector<u8>(64, 0));
    }
}

TEST_F(FlipbookDecodeTest, ADecodeWhoseSlotWentToAnotherFrameIsQueuedAgain)
{
    Flipbook flipbook;
    {
        // Without the manager nothing decodes on its own: the test drives the decodes.
        FlipbookManager* manager = EngineLocator::m_cachedFlipbookMgr;
        EngineLocator::m_cachedFlipbookMgr = nullptr;
        ASSERT_TRUE(readInto(flipbook, writeFlipbook(solidFlipbook(20))));
        for (u32 i = 0; i < 6; ++i)
            flipbook.enqueue(i); // frame 5 takes frame 0's slot
        EXPECT_EQ(flipbook.getQueuedCount(), 6u);
        // Frame 0's decode finds its slot held by frame 5: it leaves the queue without becoming
        // ready.
        flipbook.decompressFrame(0, false);
        EXPECT_FALSE(flipbook.isQueued(0));
        EXPECT_FALSE(flipbook.isReady(0));
        EXPECT_EQ(flipbook.getQueuedCount(), 5u);
        for (u32 i = 1; i < 6; ++i)
            flipbook.decompressFrame(i, false);
        EXPECT_EQ(flipbook.getQueuedCount(), 0u);
        // Frame 5 is decoded into the slot it took.
        EXPECT_TRUE(flipbook.isReady(5));
        EngineLocator::m_cachedFlipbookMgr = manager;
    }
    // The fetch queues frame 0 again instead of waiting for a decode that will never come.
    flipbook.getTexture(0);
    EXPECT_TRUE(flipbook.isReady(0));
    if (GLTest::device())
    {
        EXPECT_TRUE(near(centreOf(flipbook.getTexture(0)), rgbaOf(frameColour(0)), 0));
    }
}

using FlipbookSamplerTest = FlipbookFixture;

TEST_F(FlipbookSamplerTest, SamplingInTurnQueuesAheadAndNeverOverwritesTheShownTexture)
{
    writeBytes("pkg/twenty.fbk", writeFlipbook(solidFlipbook(20)));
    start();
    FlipbookSampler sampler;
    sampler.setFlipbookHandle(makeFlipbook("pkg:twenty.fbk"));
    Flipbook* flipbook = sampler.getFlipbook();
    ASSERT_NE(flipbook, nullptr);
    // Twenty frames exceed the resident limit, so the pool has five textures.
    EXPECT_EQ(flipbook->getPool().getTextureCount(), 5u);
    Material material;
    TArray<String> names;
    names.pushBack(String("u_tex"));
    sampler.setMaterial(&material, names);

    // The load queued frames 0 and 1; sampling 0 adds nothing, then each sample adds the next.
    const u32 afterLoad = m_flipbooks->getPushedRequestCount();
    EXPECT_EQ(afterLoad, 2u);
    sampler.sampleByFrame(0);
    EXPECT_EQ(m_flipbooks->getPushedRequestCount(), afterLoad);
    sampler.sampleByFrame(1);
    EXPECT_EQ(m_flipbooks->getPushedRequestCount(), afterLoad + 1); // frame 2
    // Frame 2 may already be decoded by now, so either state passes.
    EXPECT_TRUE(flipbook->isQueued(2) || flipbook->isReady(2));
    sampler.sampleByFrame(2);
    EXPECT_EQ(m_flipbooks->getPushedRequestCount(), afterLoad + 2); // frame 3

    for (u32 frame = 3; frame < 20; ++frame)
    {
        SCOPED_TRACE(frame);
        sampler.sampleByFrame(frame);
        // The material must hold the texture shown for this frame.
        const Texture* shown = flipbook->getLastTexture();
        ASSERT_EQ(material.getResourceCount(), 1u);
        EXPECT_EQ(material.getResource(0)->texture, shown);
        EXPECT_EQ(material.getResource(0)->type, u32(Material::BINDING_TEXTURE_OBJECT));
        EXPECT_EQ(sampler.getCurrentFrame(), frame);
        // Let the next frame's decode land: it must have gone to another texture.
        if (frame + 1 < 20)
            flipbook->getTexture(frame + 1);
        flipbook->getTexture(frame); // back to the shown one; already ready, no wait
        if (GLTest::device())
        {
            // Tolerance 0: the shown texture still holds its frame's colour after the next decode
            // landed, so that decode went to another slot.
            EXPECT_TRUE(near(centreOf(shown), rgbaOf(frameColour(frame)), 0));
        }
    }

    // The same frame again does nothing.
    const u32 pushed = m_flipbooks->getPushedRequestCount();
    // Cleared so any rebinding would show; repeating frame 19 leaves it null and queues nothing.
    material.setTexture(String("u_tex"), static_cast<const Texture*>(nullptr));
    sampler.sampleByFrame(19);
    EXPECT_EQ(m_flipbooks->getPushedRequestCount(), pushed);
    EXPECT_EQ(material.getResource(0)->texture, nullptr);
    // A frame past the end is the last frame: nothing is waited for in vain.
    sampler.sampleByFrame(500);
    // Frame 500 clamps to the last frame, 19.
    EXPECT_EQ(sampler.getCurrentFrame(), 19u);
}

TEST_F(FlipbookSamplerTest, TimeAndExposureChooseTheFrame)
{
    writeBytes("pkg/forty.fbk", writeFlipbook(solidFlipbook(40)));
    writeBytes("pkg/looped.fbk", writeFlipbook(solidFlipbook(10, 4, 10)));
    start();
    FlipbookSampler sampler;
    EXPECT_EQ(sampler.getLastFrame(), FlipbookSampler::NO_FRAME);
    sampler.setFlipbookHandle(makeFlipbook("pkg:forty.fbk"));
    sampler.sampleByTime(1.5f); // 24 fps
    // 1.5 s at 24 fps is frame 36.
    EXPECT_EQ(sampler.getLastFrame(), 36u);
    EXPECT_EQ(sampler.getCurrentFrame(), 36u);

    struct Case
    {
        float seconds;
        u32 exposure;
    };
    // Negative and NaN times give exposure 0; infinity and 1e30 saturate at 0xFFFFFFFF; 0.99 s is
    // 23.76 frames, truncated to 23.
    const Case cases[] = {{-3.0f, 0u},
                          {std::numeric_limits<float>::quiet_NaN(), 0u},
                          {std::numeric_limits<float>::infinity(), 0xFFFFFFFFu},
                          {1e30f, 0xFFFFFFFFu},
                          {0.99f, 23u}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seconds);
        sampler.sampleByTime(c.seconds);
        EXPECT_EQ(sampler.getLastFrame(), c.exposure); // no table: the exposure is the frame
        // The shown frame is clamped to the last of the forty, 39.
        EXPECT_EQ(sampler.getCurrentFrame(), std::min(c.exposure, 39u));
    }

    FlipbookSampler looped;
    looped.setFlipbookHandle(makeFlipbook("pkg:looped.fbk"));
    // Exposure 13 is past the ten-entry table: clamped it gives frame 9, looped it gives 3.
    looped.sampleByExposure(13);
    EXPECT_EQ(looped.getLastFrame(), 9u);
    looped.getFlipbook()->setLooping(true);
    looped.sampleByExposure(13);
    EXPECT_EQ(looped.getLastFrame(), 3u);
    // sampleByFrame leaves the last frame as it was.
    looped.sampleByFrame(5);
    EXPECT_EQ(looped.getLastFrame(), 3u);
}

TEST_F(FlipbookSamplerTest, WithoutAFlipbookSamplingDoesNothing)
{
    writeFile("pkg/text.fbk", "not a flipbook");
    start();
    Material material;
    TArray<String> names;
    names.pushBack(String("u_tex"));
    for (const char* uri : {"pkg:text.fbk", "pkg:missing.fbk", ""})
    {
        SCOPED_TRACE(uri);
        FlipbookSampler sampler;
        sampler.setFlipbookHandle(makeFlipbook(uri));
        sampler.setMaterial(&material, names);
        EXPECT_EQ(sampler.getFlipbook(), nullptr);
        sampler.sampleByTime(1.0f);
        sampler.sampleByExposure(3);
        sampler.sampleByFrame(2);
        sampler.startPlayingFrom(1);
        EXPECT_EQ(sampler.getLastFrame(), FlipbookSampler::NO_FRAME);
        EXPECT_EQ(material.getResourceCount(), 0u);
    }
    // None of the three failures requested a decode.
    EXPECT_EQ(m_flipbooks->getPushedRequestCount(), 0u);
}

TEST_F(FlipbookSamplerTest, StartPlayingFromPrefetchesTwoFramesAndBindsNothing)
{
    writeBytes("pkg/twenty.fbk", writeFlipbook(solidFlipbook(20)));
    start();
    FlipbookSampler sampler;
    sampler.setFlipbookHandle(makeFlipbook("pkg:twenty.fbk"));
    Material material;
    TArray<String> names;
    names.pushBack(String("u_tex"));
    sampler.setMaterial(&material, names);
    const u32 before = m_flipbooks->getPushedRequestCount();
    sampler.startPlayingFrom(7);
    // Frames 7 and 8 are queued, nothing is bound and no frame counts as shown.
    EXPECT_EQ(m_flipbooks->getPushedRequestCount(), before + 2);
    EXPECT_TRUE(sampler.getFlipbook()->isQueued(7) || sampler.getFlipbook()->isReady(7));
    EXPECT_TRUE(sampler.getFlipbook()->isQueued(8) || sampler.getFlipbook()->isReady(8));
    EXPECT_EQ(material.getResourceCount(), 0u);
    EXPECT_EQ(sampler.getCurrentFrame(), FlipbookSampler::NO_FRAME);
}

TEST_F(FlipbookSamplerTest, AMaterialWhoseHandleIsFreedIsNoLongerWritten)
{
    writeBytes("pkg/twenty.fbk", writeFlipbook(solidFlipbook(20)));
    start();
    TObjectManager<void>* objects = Locator::getGeneric<TObjectManager<void>>();
    ASSERT_NE(objects, nullptr);
    Material material;
    const TObjectHandle<void> handle = objects->newHandle(&material);
    FlipbookSampler sampler;
    sampler.setFlipbookHandle(makeFlipbook("pkg:twenty.fbk"));
    TArray<String> names;
    names.pushBack(String("u_tex"));
    sampler.setMaterialHandle(handle, names);
    sampler.sampleByFrame(0);
    EXPECT_EQ(material.getResourceCount(), 1u);
    // Once the handle is freed the sampler still advances but stops writing the material, so the
    // cleared binding stays null.
    ASSERT_TRUE(objects->freeHandle(handle));
    material.setTexture(String("u_tex"), static_cast<const Texture*>(nullptr));
    sampler.sampleByFrame(1);
    EXPECT_EQ(sampler.getCurrentFrame(), 1u);
    EXPECT_EQ(material.getResource(0)->texture, nullptr);
}

TEST_F(FlipbookSamplerTest, AMaterialWithoutScaleBiasGetsOnlyTheTexture)
{
    writeBytes("pkg/twenty.fbk", writeFlipbook(solidFlipbook(20)));
    start();
    Material material;
    FlipbookSampler sampler;
    sampler.setFlipbookHandle(makeFlipbook("pkg:twenty.fbk"));
    TArray<String> names;
    names.pushBack(String("u_a"));
    names.pushBack(String("u_b"));
    sampler.setMaterial(&material, names);
    sampler.sampleByFrame(4);
    ASSERT_EQ(material.getResourceCount(), 2u);
    EXPECT_STREQ(material.getResourceName(0), "u_a");
    EXPECT_STREQ(material.getResourceName(1), "u_b");
    // Every listed name is bound to the shown texture.
    EXPECT_EQ(material.getResource(1)->texture, sampler.getFlipbook()->getLastTexture());
    // No scale-bias parameter is added to a material that lacks one.
    EXPECT_EQ(material.getIndexOfParameter(FlipbookSampler::SCALE_BIAS_PARAMETER), -1);
}

TEST_F(FlipbookSamplerTest, WithoutARenderDeviceFlipbooksLoadAndSample)
{
    // Without a device flipbooks still load and frames still become ready, but no texture exists.
    EngineLocator::m_cachedRenderDevice = nullptr;
    writeBytes("pkg/twenty.fbk", writeFlipbook(solidFlipbook(20)));
    start();
    FlipbookSampler sampler;
    sampler.setFlipbookHandle(makeFlipbook("pkg:twenty.fbk"));
    ASSERT_NE(sampler.getFlipbook(), nullptr);
    for (u32 frame = 0; frame < 20; frame += 3)
    {
        sampler.sampleByFrame(frame);
        EXPECT_EQ(sampler.getCurrentFrame(), frame);
        EXPECT_TRUE(sampler.getFlipbook()->isReady(frame));
    }
    EXPECT_EQ(sampler.getFlipbook()->getLastTexture(), nullptr);
}

TEST_F(FlipbookSamplerTest, AfterShutdownTheShownTextureStaysWithoutWaiting)
{
    writeBytes("pkg/twenty.fbk", writeFlipbook(solidFlipbook(20)));
    start();
    FlipbookSampler sampler;
    sampler.setFlipbookHandle(makeFlipbook("pkg:twenty.fbk"));
    sampler.sampleByFrame(0);
    const Texture* shown = sampler.getFlipbook()->getLastTexture();
    // After the manager shuts down, sampling still moves to frame 12 without waiting on a decode
    // and keeps the texture shown before.
    m_flipbooks->onShutdown();
    sampler.sampleByFrame(12);
    EXPECT_EQ(sampler.getFlipbook()->getLastTexture(), shown);
    EXPECT_EQ(sampler.getCurrentFrame(), 12u);
}
} // namespace ZORBEL::test
