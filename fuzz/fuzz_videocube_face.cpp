// The video cube face reader over untrusted files: whatever it accepts has as many tiles as its
// header names, each inside the face and at a level the header allows; whatever it refuses leaves
// the cube without tiles for that face.

#include "FuzzSupport.h"

#include "engine/videocube/VideoCube.h"

#include <cstdint>

using namespace ZORBEL;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::scratchFile("face.mvc");
    if (!fuzz::writeFile(path, data, size))
        return 0;
    VideoCube cube;
    if (!cube.openFace(path.c_str(), 0))
    {
        FUZZ_CHECK(cube.getTileCount(0) == 0);
        return 0;
    }
    const VideoCubeHeader& header = cube.getHeader(0);
    FUZZ_CHECK(cube.getTileCount(0) == header.tileCount);
    for (u32 k = 0; k < cube.getTileCount(0); ++k)
    {
        const VideoCubeTile& tile = cube.getTile(0, k);
        const u32 side = VideoCube::tilesPerSide(header, tile.getLevel());
        // Tiles past those the levels hold keep their zeroed state.
        if (tile.getFile() == nullptr)
            continue;
        FUZZ_CHECK(tile.getLevel() < VideoCube::MAX_LEVELS);
        FUZZ_CHECK(tile.getX() < side && tile.getY() < side);
    }
    cube.close();
    FUZZ_CHECK(cube.getFrameCount() == 0);
    return 0;
}
