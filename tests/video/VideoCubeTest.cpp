/*
 * Tests VideoCube::open against face files built in a temporary directory. faceBytes writes a raw
 * header followed by a directory of tile records, and writeCube puts the same bytes under every
 * face name. Each test then opens the directory and checks tile order, tile bounds, or that the
 * open fails for a face that is inconsistent, short, missing or unreachable by path.
 */
#include "engine/videocube/VideoCube.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ZORBEL::test
{
namespace
{
// Holds the header fields of one face. With the defaults, the levels have 4, 2 and 1 tiles per
// side, which is 16 + 4 + 1 = 21 tiles in all.
struct FaceSpec
{
    u32 faceSize = 1024;
    u32 levels = 3;
    u32 tileSize = 256;
    u32 tileCount = 21;
    u32 frameCount = 90;
    float fps = 30.0f;
    // Directory records actually written (tileCount unless set).
    i64 recordsWritten = -1;
};

std::string faceBytes(const FaceSpec& spec)
{
    VideoCubeHeader header{};
    header.faceSize = spec.faceSize;
    header.levelCount = spec.levels;
    header.tileSize = spec.tileSize;
    header.tileCount = spec.tileCount;
    header.frameCount = spec.frameCount;
    header.framesPerSecond = spec.fps;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    const u64 records = spec.recordsWritten < 0 ? spec.tileCount : static_cast<u64>(spec.recordsWritten);
    const u64 dataStart = sizeof(header) + records * sizeof(VideoCubeDirectoryEntry);
    for (u64 k = 0; k < records; ++k)
    {
        // Record k claims offset dataStart + 8k and size 8 + k, and no tile data follows. With the
        // defaults, record 20 is the one the first test checks as offset 36 + 21 * 16 + 20 * 8 and
        // size 28.
        const VideoCubeDirectoryEntry entry{dataStart + k * 8, 8 + k};
        bytes.append(reinterpret_cast<const char*>(&entry), sizeof(entry));
    }
    return bytes;
}

void writeCube(const TempDir& dir, const FaceSpec& spec)
{
    for (const char* name : VideoCube::FACE_NAMES)
        TempDir::write(dir.file(name), faceBytes(spec));
}
} // namespace

TEST(VideoCubeTest, OpensSixFacesWithTheirTilesInLevelRowColumnOrder)
{
    TempDir dir;
    writeCube(dir, FaceSpec());
    VideoCube cube;
    ASSERT_TRUE(cube.open(dir.path().c_str()));
    EXPECT_EQ(90u, cube.getFrameCount());
    EXPECT_FLOAT_EQ(30.0f, cube.getFPS());
    for (u32 face = 0; face < VideoCube::FACE_COUNT; ++face)
    {
        ASSERT_EQ(21u, cube.getTileCount(face)) << face;
        // 16 tiles at level 0, 4 at level 1, 1 at level 2; row by row.
        const VideoCubeTile& sixth = cube.getTile(face, 5);
        // Index 5 is row 5 / 4 = 1, column 5 % 4 = 1. Index 18 is the third of level 1's tiles,
        // which has 2 per side, so it sits at column 0, row 1.
        EXPECT_EQ(0u, sixth.getLevel());
        EXPECT_EQ(1u, sixth.getX());
        EXPECT_EQ(1u, sixth.getY());
        const VideoCubeTile& level1 = cube.getTile(face, 18);
        EXPECT_EQ(1u, level1.getLevel());
        EXPECT_EQ(0u, level1.getX());
        EXPECT_EQ(1u, level1.getY());
        const VideoCubeTile& last = cube.getTile(face, 20);
        EXPECT_EQ(2u, last.getLevel());
        EXPECT_EQ(face, last.getFace());
        EXPECT_EQ(36u + 21 * 16 + 20 * 8, last.getOffset());
        EXPECT_EQ(28u, last.getSize());
    }
    cube.close();
    EXPECT_EQ(0u, cube.getFrameCount());
    EXPECT_FLOAT_EQ(0.0f, cube.getFPS());
    EXPECT_EQ(0u, cube.getTileCount(0));
}

TEST(VideoCubeTest, TileBoundsFollowTheirFace)
{
    TempDir dir;
    writeCube(dir, FaceSpec());
    VideoCube cube;
    ASSERT_TRUE(cube.open(dir.path().c_str()));
    // Face 4, level 0, tile (1, 2) of 4 per side: s = 0.5, u = -0.25, v = 0.25; the box is
    // (-0.5 .. 0.5) * (s, s, 0.001) + (u, v, -1), moved along -z first.
    const VideoCubeTile& tile = cube.getTile(4, 2 * 4 + 1);
    // Index 2 * 4 + 1 = 9 gives row 2, column 1. On z, the centre -1 is moved by -0.001 to -1.001,
    // and half the 0.001 depth on each side gives -1.0015 to -1.0005.
    ASSERT_EQ(1u, tile.getX());
    ASSERT_EQ(2u, tile.getY());
    const AABBox& box = tile.getBounds();
    EXPECT_FLOAT_EQ(-0.5f, box.min.x);
    EXPECT_FLOAT_EQ(0.0f, box.min.y);
    EXPECT_FLOAT_EQ(-1.0015f, box.min.z);
    EXPECT_FLOAT_EQ(0.0f, box.max.x);
    EXPECT_FLOAT_EQ(0.5f, box.max.y);
    EXPECT_FLOAT_EQ(-1.0005f, box.max.z);
    // Face 1's single level-2 tile spans the whole +x side.
    const AABBox& side = cube.getTile(1, 20).getBounds();
    EXPECT_FLOAT_EQ(-1.0f, side.min.y);
    EXPECT_FLOAT_EQ(1.0f, side.max.z);
    // Face 1's box is moved 0.001 outward along +x, just as face 4's box is moved along -z, so its
    // x range starts at 1.0005.
    EXPECT_FLOAT_EQ(1.0005f, side.min.x);
}

TEST(VideoCubeTest, RefusesFacesThatDoNotHoldWhatTheirHeaderSays)
{
    // Each spec lists, in order, face size, levels, tile size, tile count, frames, fps and records
    // written, where -1 means one record per tile.
    const struct
    {
        const char* what;
        FaceSpec spec;
        bool opens;
    } cases[] = {
        {"20 records for 21 tiles: the last tile of level 2 has none",
         {1024, 3, 256, 20, 90, 30.0f, -1},
         false},
        {"tile size 0: no tiles at any level", {1024, 3, 0, 0, 90, 30.0f, -1}, true},
        {"a count the file does not hold", {1024, 3, 256, 0x0FFFFFFF, 90, 30.0f, 21}, false},
        {"billions of levels of nothing", {1024, 0xFFFFFFFF, 256, 21, 90, 30.0f, -1}, true},
        {"records cut short", {1024, 3, 256, 21, 90, 30.0f, 20}, false},
    };
    for (const auto& c : cases)
    {
        TempDir dir;
        writeCube(dir, c.spec);
        VideoCube cube;
        EXPECT_EQ(c.opens, cube.open(dir.path().c_str())) << c.what;
    }
}

TEST(VideoCubeTest, AMissingOrShortFaceFailsTheOpen)
{
    TempDir dir;
    writeCube(dir, FaceSpec());
    // This 20-byte face is shorter than the header, so reading it fails.
    TempDir::write(dir.file("negy.mvc"), std::string(20, '\0'));
    VideoCube cube;
    EXPECT_FALSE(cube.open(dir.path().c_str())) << "a header cut short";
    EXPECT_EQ(90u, cube.getFrameCount()) << "the faces opened before stay until close";
    std::remove(dir.file("negy.mvc").c_str());
    EXPECT_FALSE(cube.open(dir.path().c_str())) << "a missing face";
    EXPECT_FALSE(cube.open((dir.path() + "/nowhere").c_str()));
}

// A face path that does not fit fails as a missing face would, rather than naming a cut file.
TEST(VideoCubeTest, AFacePathTooLongToFormFailsTheOpen)
{
    TempDir dir;
    std::string deep = dir.path();
    // Appending "/d" grows the path to at least 250 characters before any face name is added.
    while (deep.size() < 250)
        deep += "/d";
    ASSERT_TRUE(std::filesystem::create_directories(deep));
    writeCube(dir, FaceSpec());
    // The cut path would be deep's prefix plus part of "posx.mvc"; make that name a valid face.
    const std::string full = deep + "/posx.mvc";
    const std::string cut = full.substr(0, VideoCube::MAX_PATH_LENGTH);
    // A valid face sits at the truncated name, so an open that silently cut the path would find a
    // file there. The zero frame count checked below shows that nothing was loaded.
    TempDir::write(cut, faceBytes(FaceSpec()));
    VideoCube cube;
    EXPECT_FALSE(cube.open(deep.c_str()));
    EXPECT_EQ(0u, cube.getFrameCount());
}
} // namespace ZORBEL::test
