#pragma once

#include "core/MemoryMappedFile.h"
#include "core/NonCopyable.h"
#include "core/TArray.h"
#include "core/Types.h"
#include "math/AABBox.h"

#include <memory>
#include <mutex>

namespace ZORBEL
{
// The 36-byte header that opens a video cube face file (little-endian words).
struct VideoCubeHeader
{
    u32 reserved0;
    u32 faceSize;   // texels along a side of the face
    u32 levelCount; // levels of detail
    u32 tileSize;   // texels along a side of a tile
    u32 reserved1;
    u32 tileCount; // directory records that follow the header
    u32 frameCount;
    float framesPerSecond;
    u32 reserved2;
};
static_assert(sizeof(VideoCubeHeader) == 36, "the face file's header is 36 bytes");

// Where one tile's data lies in its face file.
struct VideoCubeDirectoryEntry
{
    u64 offset;
    u64 size;
};
static_assert(sizeof(VideoCubeDirectoryEntry) == 16, "a directory record is 16 bytes");

// One tile of a face at one level: its place on the cube and the byte range of its data.
class VideoCubeTile : public NonCopyable
{
public:
    // The tile's data packets; nothing reads the packet format yet, so none are ever made.
    struct packet_t
    {
        u64 offset = 0;
        u64 size = 0;
    };

    VideoCubeTile() = default;
    ~VideoCubeTile() { m_packets.clear(); }

    bool initialize(const VideoCubeHeader* header, MemoryMappedFile* file, u64 offset, u64 size, u32 face,
                    u32 level, u32 x, u32 y);

    const VideoCubeHeader& getHeader() const { return m_header; }
    MemoryMappedFile* getFile() const { return m_file; }
    u64 getOffset() const { return m_offset; }
    u64 getSize() const { return m_size; }
    u32 getFace() const { return m_face; }
    u32 getLevel() const { return m_level; }
    u32 getX() const { return m_x; }
    u32 getY() const { return m_y; }
    const AABBox& getBounds() const { return m_bounds; }

private:
    VideoCubeHeader m_header{};
    MemoryMappedFile* m_file = nullptr; // the cube's face file; not owned
    u64 m_offset = 0;
    u64 m_size = 0;
    u32 m_face = 0;
    u32 m_level = 0;
    u32 m_x = 0;
    u32 m_y = 0;
    TArray<packet_t> m_packets;
    AABBox m_bounds;
    std::mutex m_mutex;
};

// A 360-degree video stored as six cube faces ("posx.mvc" .. "negz.mvc" in one directory), each a
// header, a tile directory and tile data at several levels of detail.
class VideoCube : public NonCopyable
{
public:
    static constexpr u32 FACE_COUNT = 6;
    static constexpr const char* FACE_NAMES[FACE_COUNT] = {"posx.mvc", "negx.mvc", "posy.mvc",
                                                           "negy.mvc", "posz.mvc", "negz.mvc"};
    // Longest face path, as the file names were always formed.
    static constexpr u32 MAX_PATH_LENGTH = 255;
    // A shift of a 32-bit size by this many levels or more leaves nothing.
    static constexpr u32 MAX_LEVELS = 32;

    VideoCube() = default;
    ~VideoCube() { close(); }

    // Closes, then opens the six faces of directory in order; false at the first that fails
    // (those opened before stay open until close).
    bool open(const char* directory);
    bool openFace(const char* path, u32 face);
    void close();

    // Those of face 0.
    u32 getFrameCount() const { return m_headers[0].frameCount; }
    float getFPS() const { return m_headers[0].framesPerSecond; }

    const VideoCubeHeader& getHeader(u32 face) const { return m_headers[face]; }
    u32 getTileCount(u32 face) const { return m_tileCounts[face]; }
    const VideoCubeTile& getTile(u32 face, u32 index) const { return m_tiles[face][index]; }

    // Tiles along a side at level (0 without a tile size, and from MAX_LEVELS on).
    static u32 tilesPerSide(const VideoCubeHeader& header, u32 level);

private:
    VideoCubeHeader m_headers[FACE_COUNT] = {};
    MemoryMappedFile m_files[FACE_COUNT];
    TArray<VideoCubeDirectoryEntry> m_directories[FACE_COUNT];
    std::unique_ptr<VideoCubeTile[]> m_tiles[FACE_COUNT];
    u32 m_tileCounts[FACE_COUNT] = {};
};
} // namespace ZORBEL
