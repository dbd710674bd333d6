/*
 * Opens a video cube as six face files, one per cube side, each holding a header, a directory of
 * tile byte ranges, and tile data. For each face, openFace reads the header, checks that the
 * directory fits in the file, loads the directory, and then builds one tile per directory entry,
 * level by level and row by row, giving each tile its byte range and a thin box on the cube that
 * spans -1 to 1. A face's tiles are stored only when the whole walk succeeds. close resets every
 * face.
 */
#include "engine/videocube/VideoCube.h"

#include "core/Log.h"

#include <cstdio>
#include <new>

namespace ZORBEL
{
namespace
{
struct FacePlacement
{
    Vector3 move;   // the unit cube's shift along the face's axis
    Vector3 scale;  // S, with s standing for the tile's size on the face
    Vector3 centre; // O, from s, u and v
};

// The box of tile (x, y) at t tiles per side on a face.
AABBox tileBounds(u32 face, u32 t, u32 x, u32 y)
{
    // The face spans 2 units, so s is the edge of one tile, and u and v are the tile centre's
    // coordinates from -1 to 1; for example, t = 4 and x = 0 give s = 0.5 and u = -0.75.
    const float s = 2.0f / static_cast<float>(t);
    const float u = (static_cast<float>(x) + 0.5f) * s - 1.0f;
    const float v = (static_cast<float>(y) + 0.5f) * s - 1.0f;
    const float thin = 0.001f;
    // A unit cube centred on the origin is shifted one unit along the face's axis, scaled (thin
    // along that axis) and then moved to the centre; for face 0 the x range is -1.5 to -0.5, which
    // scales to -0.0015 to -0.0005 and ends at about -1.0015 to -1.0005.
    FacePlacement p;
    switch (face)
    {
    case 0:
        p = {{-1, 0, 0}, {thin, s, s}, {-1, v, -u}};
        break;
    case 1:
        p = {{1, 0, 0}, {thin, s, s}, {1, v, u}};
        break;
    case 2:
        p = {{0, 1, 0}, {s, thin, s}, {-u, 1, -v}};
        break;
    case 3:
        p = {{0, -1, 0}, {s, thin, s}, {-u, -1, v}};
        break;
    case 4:
        p = {{0, 0, -1}, {s, s, thin}, {u, v, -1}};
        break;
    // Face 5, and any face above it, gets this case.
    default:
        p = {{0, 0, 1}, {s, s, thin}, {-u, v, 1}};
        break;
    }
    const Vector3 lo = Vector3(-0.5f, -0.5f, -0.5f) + p.move;
    const Vector3 hi = Vector3(0.5f, 0.5f, 0.5f) + p.move;
    return AABBox(Vector3(lo.x * p.scale.x, lo.y * p.scale.y, lo.z * p.scale.z) + p.centre,
                  Vector3(hi.x * p.scale.x, hi.y * p.scale.y, hi.z * p.scale.z) + p.centre);
}
} // namespace

bool VideoCubeTile::initialize(const VideoCubeHeader* header, MemoryMappedFile* file, u64 offset, u64 size,
                               u32 face, u32 level, u32 x, u32 y)
{
    // The tile keeps its own copy of the header but only a pointer to the file, which the cube
    // owns.
    m_header = *header;
    m_file = file;
    m_offset = offset;
    m_size = size;
    m_face = face;
    m_level = level;
    m_x = x;
    m_y = y;
    m_bounds = tileBounds(face, VideoCube::tilesPerSide(*header, level), x, y);
    return true;
}

u32 VideoCube::tilesPerSide(const VideoCubeHeader& header, u32 level)
{
    // MAX_LEVELS keeps the shift below the width of a u32.
    if (header.tileSize == 0 || level >= MAX_LEVELS)
        return 0;
    // faceSize 2048 and tileSize 512 give 4 tiles at level 0, 2 at level 1, 1 at level 2 and 0 at
    // level 3 (256 / 512).
    return (header.faceSize >> level) / header.tileSize;
}

bool VideoCube::open(const char* directory)
{
    close();
    for (u32 face = 0; face < FACE_COUNT; ++face)
    {
        char path[MAX_PATH_LENGTH + 1];
        // snprintf returns the length the full path would have had, so a truncated path shows up
        // as a length above the limit.
        const int length = std::snprintf(path, sizeof(path), "%s/%s", directory, FACE_NAMES[face]);
        // A path cut to fit could name another file.
        if (length < 0 || static_cast<u32>(length) > MAX_PATH_LENGTH)
        {
            Log::error("video cube: the face path in \"%s\" is too long", directory);
            return false;
        }
        if (!openFace(path, face))
            return false;
    }
    return true;
}

bool VideoCube::openFace(const char* path, u32 face)
{
    if (face >= FACE_COUNT)
        return false;
    MemoryMappedFile& file = m_files[face];
    if (!file.open(path))
        return false;
    VideoCubeHeader& header = m_headers[face];
    if (!file.read(&header, 0, 1))
        return false;
    const u32 count = header.tileCount;
    // The directory must lie in the file before anything is made for it.
    const u64 needed = sizeof(VideoCubeHeader) + static_cast<u64>(count) * sizeof(VideoCubeDirectoryEntry);
    if (needed > file.getFileSize())
        return false;
    TArray<VideoCubeDirectoryEntry>& directory = m_directories[face];
    directory.clear();
    if (count > 0)
    {
        directory.reserve(count, false);
        // The capacity is checked because the reserve may not reach count.
        if (directory.capacity() < count)
            return false;
        directory.setCount(count);
        if (!file.read(directory.data(), sizeof(VideoCubeHeader), count))
            return false;
    }
    std::unique_ptr<VideoCubeTile[]> tiles(count > 0 ? new (std::nothrow) VideoCubeTile[count] : nullptr);
    if (count > 0 && !tiles)
        return false;
    // k counts tiles across all levels; with faceSize 2048, tileSize 512 and 3 levels, the walk
    // needs 16 + 4 + 1 = 21 directory entries, and a face with fewer entries fails here.
    u32 k = 0;
    const u32 levels = header.levelCount < MAX_LEVELS ? header.levelCount : MAX_LEVELS;
    for (u32 level = 0; level < levels; ++level)
    {
        const u32 t = tilesPerSide(header, level);
        for (u32 y = 0; y < t; ++y)
        {
            for (u32 x = 0; x < t; ++x, ++k)
            {
                if (k >= count)
                    return false;
                if (!tiles[k].initialize(&header, &file, directory[k].offset, directory[k].size, face, level,
                                         x, y))
                    return false;
            }
        }
    }
    // Reached only when every tile was initialized; any earlier return leaves the previous tile
    // array in place.
    m_tiles[face] = std::move(tiles);
    m_tileCounts[face] = count;
    return true;
}

void VideoCube::close()
{
    for (u32 face = 0; face < FACE_COUNT; ++face)
    {
        m_files[face].close();
        m_tiles[face].reset();
        m_tileCounts[face] = 0;
        m_directories[face].clear();
        m_headers[face] = VideoCubeHeader{};
    }
}
} // namespace ZORBEL
