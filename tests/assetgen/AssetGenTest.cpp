/*
 * Tests the asset generator. Pixels encoded as DDS load back unchanged through the engine's own
 * Surface reader. The demo models and spin animation survive being written and read back. The sky
 * movie's pixel function drifts slightly each frame and loops. writeAll fills a folder with every
 * asset, or reports an error for a folder it cannot write. roundTrip writes a resource into one
 * MemoryStream, copies its bytes into a second stream rewound to 0, and reads from that, so the
 * reader sees only what was written. The model tests build or read models while a HandleServices
 * object exists and has been checked ready.
 */
#include "assetgen/DdsEncoder.h"
#include "assetgen/DemoAssets.h"

#include "core/MemoryStream.h"
#include "engine/resources/AnimResource.h"
#include "engine/resources/ModelResource.h"
#include "graphics/Surface.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace ZORBEL;

TEST(DdsEncoder, TheEnginesReaderGetsThePixelsBack)
{
    const uint32_t width = 3;
    const uint32_t height = 2;
    struct Case
    {
        uint32_t channels;
        EPixelFormat format;
        std::vector<uint8_t> (*encode)(const uint8_t*, size_t, uint32_t, uint32_t);
    };
    for (const Case& c : {Case{4, PF_RGBA8, &encodeDdsRgba8}, Case{3, PF_RGB8, &encodeDdsRgb8}})
    {
        std::vector<uint8_t> pixels(width * height * c.channels);
        // i * 11 + 3, wrapping at 256, gives neighbouring bytes different values, so a swapped or
        // shifted channel would not compare equal.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t(i * 11 + 3);
        const std::vector<uint8_t> dds = c.encode(pixels.data(), pixels.size(), width, height);
        // The file is the 128-byte DDS header and the raw pixels with no padding: a 3x2 RGBA image
        // gives 24 pixel bytes and 152 in all.
        ASSERT_EQ(dds.size(), 128 + pixels.size());
        Surface surface;
        ASSERT_TRUE(surface.loadDDS("test.dds", dds.data(), u32(dds.size()))) << c.channels;
        EXPECT_EQ(surface.getWidth(), width);
        EXPECT_EQ(surface.getHeight(), height);
        EXPECT_EQ(surface.getPixelFormat(), c.format);
        EXPECT_EQ(0, std::memcmp(surface.getData(), pixels.data(), pixels.size())) << c.channels;
    }
}

TEST(DdsEncoder, RefusesSizesThatDoNotMatch)
{
    const std::vector<uint8_t> pixels(16);
    struct Case
    {
        size_t size;
        uint32_t width;
        uint32_t height;
    };
    // The refusals: zero width, zero height, 15 bytes where 2x2x4 needs 16, 16 where 3x2x4 needs
    // 24, and 16 where 20000x1 needs 80000. An empty vector is the refusal.
    for (const Case& c : {Case{16, 0, 4}, Case{16, 4, 0}, Case{15, 2, 2}, Case{16, 3, 2}, Case{16, 20000, 1}})
        EXPECT_TRUE(encodeDdsRgba8(pixels.data(), c.size, c.width, c.height).empty())
            << c.width << "x" << c.height;
}

// Returns false if either the write or the read fails. `read` is filled only through the copied
// bytes.
template <typename R> bool roundTrip(const R& written, R& read)
{
    MemoryStream out;
    if (!written.write(&out))
        return false;
    MemoryStream in;
    // Each byte is written once, and the position goes back to 0 so the read starts at the first
    // byte rather than at the end.
    in.writeBuffer(out.data(), 1, out.size());
    in.setPosition(0);
    return read.read(&in);
}

TEST(DemoAssets, ModelsReadBackWholeAndFaceTheRightWay)
{
    const demoassets::HandleServices services;
    ASSERT_TRUE(services.ready());
    ModelResource sky;
    demoassets::makeInsideSphere(sky, 50.0f, 8, 16, "*:textures/sky.dds");
    ModelResource box;
    demoassets::makeBox(box, 0.5f, "*:textures/warm.dds");
    for (ModelResource* model : {&sky, &box})
    {
        ModelResource back;
        ASSERT_TRUE(roundTrip(*model, back));
        ASSERT_EQ(back.getMeshes().count(), 1u);
        const ModelResource::Mesh& mesh = back.getMeshes()[0];
        // Indices come in whole triangles, which the winding loop below relies on when it steps by
        // three.
        ASSERT_EQ(mesh.indices.count() % 3, 0u);
        EXPECT_EQ(mesh.positions.count(), model->getMeshes()[0].positions.count());
        // Each triangle's winding agrees with its vertices' normals: outward for the box, inward
        // for the sky.
        for (u32 t = 0; t < mesh.indices.count(); t += 3)
        {
            const Vector3& a = mesh.positions[mesh.indices[t]];
            const Vector3& b = mesh.positions[mesh.indices[t + 1]];
            const Vector3& c = mesh.positions[mesh.indices[t + 2]];
            const Vector3 e1 = b - a;
            const Vector3 e2 = c - a;
            // The cross product e1 x e2. Its direction follows the winding a, b, c, and its length
            // is twice the triangle's area.
            const Vector3 face(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                               e1.x * e2.y - e1.y * e2.x);
            const Vector3 n = mesh.normals[mesh.indices[t]] + mesh.normals[mesh.indices[t + 1]] +
                              mesh.normals[mesh.indices[t + 2]];
            const float along = face.x * n.x + face.y * n.y + face.z * n.z;
            const float area = std::sqrt(face.x * face.x + face.y * face.y + face.z * face.z);
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // The sphere's poles have degenerate triangles (a rounding error of area).
            if (area > 1e-2f)
            {
                // along over the two lengths is the cosine of the angle between the face direction
                // and the summed vertex normals. Above 0.5 means within 60 degrees.
                EXPECT_GT(along / (area * length), 0.5f)
                    << (model == &sky ? "sky" : "box") << " triangle " << t / 3;
            }
        }
    }
}

TEST(DemoAssets, SpinTurnsAWholeCircleAndReadsBack)
{
    AnimResource spin;
    demoassets::makeSpin(spin, "box", 120, 30);
    AnimResource back;
    ASSERT_TRUE(roundTrip(spin, back));
    // One track, named as passed to makeSpin, with every sampled channel holding values.
    ASSERT_EQ(back.getTrackCount(), 1u);
    const AnimResource::Track* track = back.getTrack(0);
    EXPECT_EQ(track->name, String("box"));
    for (u32 c = 0; c < AnimResource::SAMPLED_CHANNEL_COUNT; ++c)
        EXPECT_TRUE(track->hasValues(c)) << c;
    const AnimResource::Channel& rotation = track->channels[AnimResource::CHANNEL_ROTATION];
    ASSERT_GE(rotation.keys.count(), 3u);
    // The last rotation key sits on frame 119, the last of 120 frames.
    EXPECT_EQ(rotation.keys[rotation.keys.count() - 1].frame, 119u);
    float last[4];
    // 16 bytes are four floats: the last rotation key's value.
    std::memcpy(last, track->value(AnimResource::CHANNEL_ROTATION, rotation.keys.count() - 1), 16);
    // A full turn about +Y: back to the start (as -identity).
    EXPECT_NEAR(std::fabs(last[3]), 1.0f, 1e-5f);
    EXPECT_NEAR(last[1], 0.0f, 1e-5f);
}

// The moving sky's clouds move, by so little from frame to frame that the picture looks still, and
// the loop's end leads back into its start.
TEST(DemoAssets, TheSkyMovieMovesLittleAndLoopsWithoutAJump)
{
    // The demo's size: the drift is a number of pixels a second of a movie this wide.
    constexpr uint32_t WIDTH = 1024;
    constexpr uint32_t HEIGHT = 512;
    constexpr uint32_t FRAMES = 60;
    // The pixel function fills three bytes for one pixel of a given frame. `frame` gathers a whole
    // frame from it, 3 bytes per pixel.
    const moviewriter::PixelFunction pixels = demoassets::skyMoviePixels(WIDTH, HEIGHT, FRAMES, 30);
    const auto frame = [&](uint32_t index)
    {
        std::vector<uint8_t> rgb(size_t(WIDTH) * HEIGHT * 3);
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = 0; x < WIDTH; ++x)
                pixels(index, x, y, &rgb[(size_t(y) * WIDTH + x) * 3]);
        return rgb;
    };
    const auto largestChange = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        int largest = 0;
        for (size_t i = 0; i < a.size(); ++i)
            largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
        return largest;
    };
    const std::vector<uint8_t> first = frame(0);
    // Asking for frame FRAMES, one past the last, gives the first frame again, so the last frame
    // leads straight back into the first.
    EXPECT_EQ(first, frame(FRAMES)) << "the loop joins its start";
    const int step = largestChange(first, frame(1));
    EXPECT_GT(step, 0) << "the clouds move";
    // No channel of any pixel changes by more than 8 of 255 between consecutive frames.
    EXPECT_LE(step, 8) << "a frame's move is slight";
    // By frame 40 the largest change exceeds 30, so the drift accumulates over the loop.
    EXPECT_GT(largestChange(first, frame(FRAMES * 2 / 3)), 30) << "over the loop the clouds move on";
    // Clouds in the upper sky only: the ground is the still sky's.
    const std::vector<uint8_t> still = demoassets::skyPixels(WIDTH, HEIGHT);
    // Rows 256 to 511 are compared. The still sky has 4 bytes per pixel and the movie 3, so only
    // the first three of the still image's bytes are compared.
    for (uint32_t y = HEIGHT / 2; y < HEIGHT; ++y)
        for (uint32_t x = 0; x < WIDTH; ++x)
            for (uint32_t c = 0; c < 3; ++c)
                ASSERT_EQ(still[(size_t(y) * WIDTH + x) * 4 + c], first[(size_t(y) * WIDTH + x) * 3 + c])
                    << x << ", " << y;
}

TEST(DemoAssets, WritesEveryFileAndReportsAnUnwritableFolder)
{
    namespace fs = std::filesystem;
    // The folder name carries the process id, so runs at the same time write to different folders.
    const fs::path out = fs::path(::testing::TempDir()) / ("assets-" + std::to_string(::getpid()));
    std::string error;
    ASSERT_TRUE(demoassets::writeAll(out.string(), error)) << error;
    for (const char* file :
         {"textures/sky.dds", "textures/warm.dds", "textures/cool.dds", "models/sky.model",
          "models/warm_box.model", "models/cool_box.model", "models/watcher.model", "models/spinner.model",
          "models/glow_plane.model", "anims/spin.anim", "movies/sky.mp4"})
        EXPECT_GT(fs::file_size(out / file), 0u) << file;
    {
        // The materials name the story's effect and textures by package-searched URIs, and the
        // meshes are bound to their root, which gives model instances their bounds.
        const demoassets::HandleServices services;
        ASSERT_TRUE(services.ready());
        for (const auto& [file, effect, texture] :
             {std::tuple{"sky.model", "*:effects/sky.fx", "*:textures/sky.dds"},
              std::tuple{"warm_box.model", "*:effects/demo.fx", "*:textures/warm.dds"},
              std::tuple{"cool_box.model", "*:effects/demo.fx", "*:textures/cool.dds"}})
        {
            // The whole file is read into memory and replayed through a MemoryStream, as roundTrip
            // does.
            std::ifstream in(out / "models" / file, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
            MemoryStream stream;
            stream.writeBuffer(bytes.data(), 1, bytes.size());
            stream.setPosition(0);
            ModelResource model;
            ASSERT_TRUE(model.read(&stream)) << file;
            ASSERT_EQ(model.getMaterials().count(), 1u);
            Material& material = model.getMaterials()[0];
            EXPECT_STREQ(material.getShaderUri().text(), effect) << file;
            ASSERT_EQ(material.getResourceCount(), 1u) << file;
            EXPECT_STREQ(material.getResourceUri(0).text(), texture) << file;
            ASSERT_EQ(model.getMeshes().count(), 1u);
            EXPECT_TRUE(model.getMeshes()[0].isSkinned()) << file;
        }
    }
    {
        // The watcher carries the glow bones the story layer's vignette looks up by leaf name, and
        // the glow plane's one material is the one the vignette feeds.
        const demoassets::HandleServices services;
        ASSERT_TRUE(services.ready());
        auto read = [&](const char* file, ModelResource& model)
        {
            std::ifstream in(out / "models" / file, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
            MemoryStream stream;
            stream.writeBuffer(bytes.data(), 1, bytes.size());
            stream.setPosition(0);
            return model.read(&stream);
        };
        ModelResource watcher;
        ASSERT_TRUE(read("watcher.model", watcher));
        std::vector<std::string> names;
        // The names are collected as std::string, so std::find compares text rather than pointers.
        for (u32 i = 0; i < watcher.getSecondNames().count(); ++i)
            names.push_back(watcher.getSecondNames()[i].c_str());
        for (const char* bone : {"Boycentre", "Boyheight", "Boyup", "BoyglowTL", "BoyglowBR"})
            EXPECT_NE(std::find(names.begin(), names.end(), bone), names.end()) << bone;
        // The spinner's depth bone, whose height the particles controller reads for the sparks.
        ModelResource spinner;
        ASSERT_TRUE(read("spinner.model", spinner));
        u32 depth = 0;
        // A linear search for "Boydepth"; the index found picks the transform at the same
        // position.
        while (depth < spinner.getSecondNames().count() &&
               std::strcmp(spinner.getSecondNames()[depth].c_str(), "Boydepth") != 0)
            ++depth;
        ASSERT_LT(depth, spinner.getTransforms().count());
        // The depth bone's height is -0.25 on the y axis.
        EXPECT_FLOAT_EQ(spinner.getTransforms()[depth].getTranslation().y, -0.25f);
        ModelResource plane;
        ASSERT_TRUE(read("glow_plane.model", plane));
        ASSERT_EQ(plane.getMaterials().count(), 1u);
        EXPECT_STREQ(plane.getMaterials()[0].getName().c_str(), "Mat_Quad");
        EXPECT_STREQ(plane.getMaterials()[0].getShaderUri().text(), "*:effects/glow.fx");
    }
    std::ifstream file(out / "textures" / "sky.dds", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    Surface surface;
    ASSERT_TRUE(surface.loadDDS("sky.dds", bytes.data(), u32(bytes.size())));
    // The sky texture is 2048 pixels wide.
    EXPECT_EQ(surface.getWidth(), 2048u);
    // Opaque, so that materials draw it without blending.
    EXPECT_EQ(surface.getPixelFormat(), PF_RGB8);
    // The folder is removed before the failure case, so that case does not depend on it.
    fs::remove_all(out);

    // /proc does not accept new folders, so writeAll returns false and leaves a message in error.
    EXPECT_FALSE(demoassets::writeAll("/proc/no-such-place", error));
    EXPECT_FALSE(error.empty());
}
} // namespace
