#pragma once

#include "core/TArray.h"
#include "core/Types.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace ZORBEL
{
constexpr u32 OSD_SIGNATURE = 0x44425553;
constexpr u32 OSD_HEADER_SIZE = 128;
// Control meshes larger than this are refused before their vertex buffer is sized: the control
// count is the one size of the buffer that no table of the blob vouches for.
constexpr u32 OSD_MAX_CONTROL_VERTICES = 1u << 20;
// A finest-level record is emitted at most this many times in a row.
constexpr u32 OSD_MAX_MULTIPLICITY = 16;
// The text a read past the end of a blob reports; tools and logs match it.
extern const char* const OSD_ERROR_BUFFER_OVERRUN;

enum osdSubdivisionType_e : u32
{
    OSD_UNIFORM = 0,
    OSD_ADAPTIVE = 1
};

// The blob's first 128 bytes. Only the signature, the type and word 20 are read.
struct OSDHeader
{
    u32 m_signature = 0;
    u32 m_subdivType = 0;
    u32 m_reserved[3] = {};
    u32 m_word20 = 0;
    u8 m_unread[104] = {};
};
static_assert(sizeof(OSDHeader) == OSD_HEADER_SIZE);

// A source of blob bytes. A read that would pass the end copies nothing, fails and leaves the
// error text, so a truncated blob can never be half-read into a table.
class RawInputStream
{
public:
    virtual ~RawInputStream() = default;
    virtual bool readByte(unsigned char& out) = 0;
    virtual bool readByteArray(void* dst, size_t n) = 0;
    // Bytes not yet read: counted arrays are checked against it before they are sized.
    virtual size_t remaining() const = 0;
    // Null until a read fails.
    const char* getError() const { return m_error; }
    // Marks a read that the bytes left cannot hold, without reading.
    bool overrun()
    {
        m_error = OSD_ERROR_BUFFER_OVERRUN;
        return false;
    }

protected:
    const char* m_error = nullptr;
};

class ArrayInputStream final : public RawInputStream
{
public:
    ArrayInputStream(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}
    bool readByte(unsigned char& out) override;
    bool readByteArray(void* dst, size_t n) override;
    size_t remaining() const override { return m_position < m_size ? m_size - m_position : 0; }
    size_t position() const { return m_position; }

private:
    const unsigned char* m_data = nullptr;
    size_t m_position = 0;
    size_t m_size = 0;
};

template <typename T> bool readValue(RawInputStream& in, T& value)
{
    return in.readByteArray(&value, sizeof(T));
}

// Sizes out to count slots; false when memory runs out.
template <typename T> bool resizeArray(TArray<T>& out, u32 count)
{
    out.clear();
    out.reserve(count, false);
    if (out.capacity() < count)
        return false;
    out.setCount(count);
    return true;
}

// One counted array: the u32 count, then the raw elements. The count is checked against the bytes
// left before anything is sized, so a damaged count cannot make a large allocation.
template <typename T> bool deserialize(RawInputStream& in, TArray<T>& out)
{
    u32 count = 0;
    if (!readValue(in, count))
        return false;
    if (u64(count) * sizeof(T) > in.remaining())
        return in.overrun();
    if (!resizeArray(out, count))
        return false;
    return count == 0 || in.readByteArray(out.data(), size_t(count) * sizeof(T));
}

// Entries of all levels in one array; markers[l] is the first entry of level l, which ends at the
// next marker (the last level at the end of the data).
template <typename T> struct FarTable
{
    TArray<T> data;
    TArray<i32> markers;

    bool read(RawInputStream& in) { return deserialize(in, data) && deserialize(in, markers); }
    // The entries of one level; null with a count of 0 for a level the markers do not hold.
    const T* begin(i32 level) const
    {
        return level >= 0 && u32(level) < markers.count() ? data.data() + markers[u32(level)] : nullptr;
    }
    u32 size(i32 level) const
    {
        if (level < 0 || u32(level) >= markers.count())
            return 0;
        const u32 end = u32(level) + 1 < markers.count() ? u32(markers[u32(level) + 1]) : data.count();
        return end - u32(markers[u32(level)]);
    }
    // Markers non-decreasing and inside the data; false otherwise.
    bool markersValid() const
    {
        i32 previous = 0;
        for (i32 m : markers)
        {
            if (m < previous || u32(m) > data.count())
                return false;
            previous = m;
        }
        return true;
    }
};

// The work of one level: counts of face and edge records, and the record ranges of the vertex
// kernels (empty when first >= second).
struct VertexKernelBatch
{
    i32 faceCount = 0;
    i32 edgeCount = 0;
    i32 bFirst = 0;
    i32 bSecond = 0;
    i32 a1First = 0;
    i32 a1Second = 0;
    i32 a2First = 0;
    i32 a2Second = 0;
};
static_assert(sizeof(VertexKernelBatch) == 32);

struct IntPair
{
    i32 first = 0;
    i32 second = 0;
};
static_assert(sizeof(IntPair) == 8);

class OsdCpuKernelDispatcher;
class OsdCpuComputeContext;

// The Catmull-Clark tables of every level.
struct FarCatmarkSubdivisionTables
{
    enum ETableId : u32
    {
        TABLE_V_ITA = 0,
        TABLE_V_IT = 1,
        TABLE_V_W = 2,
        TABLE_E_IT = 3,
        TABLE_E_W = 4,
        TABLE_F_IT = 5,
        TABLE_F_ITA = 6,
    };
    static constexpr u32 TABLE_COUNT = 7;

    FarTable<i32> E_IT;
    FarTable<f32> E_W; // kept with the tables; no kernel reads it
    FarTable<i32> V_ITa;
    FarTable<u32> V_IT;
    FarTable<f32> V_W;
    TArray<VertexKernelBatch> batches; // one per level 1..L
    TArray<i32> vertsOffsets;          // first vertex of each level 0..L
    TArray<IntPair> regularBatches;    // per level; second = regular records of kernel B
    TArray<i32> edgeMultiplicity;
    TArray<i32> regularMultiplicity;
    TArray<i32> irregularMultiplicity;
    TArray<i32> sharpMultiplicity;
    FarTable<i32> F_ITa;
    FarTable<u32> F_IT;

    static u32 GetNumTables() { return TABLE_COUNT; }
    bool read(RawInputStream& in);
    // Runs one level's kernels (level >= 1) through the dispatcher.
    void Apply(i32 level, OsdCpuKernelDispatcher& dispatcher, OsdCpuComputeContext& context) const;
    // The number of levels the offsets describe beyond the control level.
    u32 levelCount() const { return vertsOffsets.isEmpty() ? 0 : vertsOffsets.count() - 1; }
    bool isLastLevel(i32 level) const { return vertsOffsets.count() == u32(level) + 1; }
};

// Per-vertex edits: operation 0 sets, 1 adds, width floats at a float offset inside each vertex.
struct FarVertexEditTable
{
    i32 level = 0;
    i32 operation = 0;
    i32 offset = 0;
    i32 width = 0;
    TArray<u32> vertices;
    TArray<f32> values; // width floats per edited vertex
};

struct FarMesh
{
    i32 levels = 0;    // L
    i32 fvarWidth = 0; // W
    FarCatmarkSubdivisionTables tables;
    // The adaptive layout, kept as it came; the uniform path never reads it.
    TArray<u8> patchTables;
    i32 vertexCount = 0; // all levels together
    TArray<TArray<i32>> faceVertices;
    TArray<TArray<f32>> faceVarying;
    TArray<FarVertexEditTable> vertexEdits; // no blob carries any
};

// Reads the refinement block (L, W, tables, patch tables, vertex count, face lists).
bool deserialize(RawInputStream& in, FarMesh& mesh);

// The finest level's vertices duplicated along texture seams, and its triangles.
struct OsdVertexSplitData
{
    i32 totalVertices = 0; // T
    i32 splitCount = 0;    // S
    TArray<i32> sources;
    TArray<u32> triangles; // 3 indices per triangle
    TArray<f32> texcoords; // pairs for the last vertices of the buffer
};

// Everything a blob holds, read and checked.
struct OsdBlob
{
    OSDHeader header;
    i32 maxLevel = 0;
    i32 plainVertexCount = 0;      // maxLevel < 1
    std::unique_ptr<FarMesh> mesh; // null when maxLevel < 1
    OsdVertexSplitData split;
    TArray<i32> partitions; // 3 words per partition
    TArray<i32> frameIndices;

    // The refined vertex buffer's size.
    u32 vertexCount() const { return mesh ? u32(mesh->vertexCount) : u32(plainVertexCount); }
    // Vertices of the control level (the first ones of the buffer).
    u32 controlVertexCount() const;
    // First vertex of the finest level; 0 without refinement.
    u32 finestOffset() const;
};

// Reads a whole blob and checks every index, count and range in it, so that refinement, the
// seam copy and drawing stay inside their arrays. False with the reason (OSD_ERROR_BUFFER_OVERRUN
// for a short blob) when it is refused.
bool readOsdBlob(const unsigned char* data, size_t size, OsdBlob& out, const char** error);

// Reads the stream after the header into out (the header already there) and checks it.
bool readOsdStream(RawInputStream& in, OsdBlob& out, const char** error);

// The multiplicity of record k under a cumulative table (1 without one); 0 when the table does not
// cover k.
u32 osdMultiplicity(const i32* table, u32 tableCount, i64 k);
} // namespace ZORBEL
