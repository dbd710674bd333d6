/*
 * Reads a refinement blob from a byte stream into an OsdBlob and checks it before any kernel runs.
 * ArrayInputStream supplies the bytes and records an overrun instead of reading past the end. The
 * deserialize helpers size each counted array only after its count fits in the bytes left.
 * readOsdBlob checks the 128-byte header, then readOsdStream reads the mesh tables (or a plain
 * vertex count), the seam split, the partitions and the frame indices. Checker replays where each
 * level's face, edge and vertex kernels write, using osdMultiplicity for repeated finest-level
 * records, and its total of produced vertices bounds the vertex count the blob may claim.
 */
#include "graphics/osd/OsdTables.h"

#include "graphics/osd/OsdKernels.h"

namespace ZORBEL
{
// Defined once, so every stream's overrun() and readOsdBlob report the same pointer and text.
const char* const OSD_ERROR_BUFFER_OVERRUN = "Buffer overrun";

bool ArrayInputStream::readByte(unsigned char& out)
{
    // Past the last byte this fails through overrun(), which leaves the error text; the position
    // stays at the end.
    if (m_position >= m_size)
        return overrun();
    out = m_data[m_position++];
    return true;
}

bool ArrayInputStream::readByteArray(void* dst, size_t n)
{
    // A zero-length read succeeds even at the end of the data, so an empty array never raises an
    // overrun.
    if (n == 0)
        return true;
    // When n exceeds the bytes left, nothing is copied and the position is unchanged, so a failed
    // read never leaves a partial table.
    if (n > remaining())
        return overrun();
    std::memcpy(dst, m_data + m_position, n);
    m_position += n;
    return true;
}

bool FarCatmarkSubdivisionTables::read(RawInputStream& in)
{
    // The order is the blob's layout. The && chain stops at the first failing read, and the later
    // members are not read.
    return E_IT.read(in) && E_W.read(in) && V_ITa.read(in) && V_IT.read(in) && V_W.read(in) &&
           deserialize(in, batches) && deserialize(in, vertsOffsets) && deserialize(in, regularBatches) &&
           deserialize(in, edgeMultiplicity) && deserialize(in, regularMultiplicity) &&
           deserialize(in, irregularMultiplicity) && deserialize(in, sharpMultiplicity) && F_ITa.read(in) &&
           F_IT.read(in);
}

namespace
{
// Reads one counted array and appends its bytes (count included) to the kept patch block.
template <typename T> bool keepArray(RawInputStream& in, TArray<u8>& kept)
{
    TArray<T> items;
    if (!deserialize(in, items))
        return false;
    // The count is stored as 4 bytes ahead of the elements, which reproduces the counted-array
    // layout that deserialize reads.
    const u32 count = items.count();
    kept.merge(reinterpret_cast<const u8*>(&count), sizeof(count));
    if (count > 0)
        kept.merge(reinterpret_cast<const u8*>(items.data()), count * u32(sizeof(T)));
    return true;
}

bool keepTable(RawInputStream& in, TArray<u8>& kept)
{
    return keepArray<u32>(in, kept) && keepArray<i32>(in, kept);
}

// The patch section has a fixed shape. First come 5 tables (a u32 array, then an i32 array each)
// and, when fvarWidth is positive, 5 float arrays. Then come 5 groups of 9 tables, each group
// followed by 9 float arrays when fvarWidth is at least 1. Last come one i32 array and one u32
// array. All of it is appended to kept in read order.
bool readPatchTables(RawInputStream& in, i32 fvarWidth, TArray<u8>& kept)
{
    for (u32 t = 0; t < 5; ++t)
    {
        if (!keepTable(in, kept))
            return false;
    }
    if (fvarWidth > 0)
    {
        for (u32 t = 0; t < 5; ++t)
        {
            if (!keepArray<f32>(in, kept))
                return false;
        }
    }
    for (u32 group = 0; group < 5; ++group)
    {
        for (u32 t = 0; t < 9; ++t)
        {
            if (!keepTable(in, kept))
                return false;
        }
        if (fvarWidth >= 1)
        {
            for (u32 t = 0; t < 9; ++t)
            {
                if (!keepArray<f32>(in, kept))
                    return false;
            }
        }
    }
    return keepArray<i32>(in, kept) && keepArray<u32>(in, kept);
}

// Lists of counted arrays: the list count is checked against the bytes left (every list takes at
// least its 4-byte count) before the outer array is sized.
template <typename T> bool readLists(RawInputStream& in, TArray<TArray<T>>& out)
{
    i32 count = 0;
    if (!readValue(in, count))
        return false;
    // A negative count fails without an error text, so the caller's own reason is reported. A
    // count too big for the bytes left is an overrun: 1000 lists with 100 bytes left need at least
    // 4000 bytes and are refused before any allocation.
    if (count < 0 || u64(count) * 4 > in.remaining())
        return count >= 0 ? in.overrun() : false;
    if (!resizeArray(out, u32(count)))
        return false;
    for (TArray<T>& list : out)
    {
        if (!deserialize(in, list))
            return false;
    }
    return true;
}
} // namespace

bool deserialize(RawInputStream& in, FarMesh& mesh)
{
    if (!readValue(in, mesh.levels) || !readValue(in, mesh.fvarWidth) || !mesh.tables.read(in))
        return false;
    i32 patchCount = 0;
    if (!readValue(in, patchCount))
        return false;
    // Patch tables are present only when patchCount is at least 1. vertexEdits is never filled
    // here.
    if (patchCount >= 1 && !readPatchTables(in, mesh.fvarWidth, mesh.patchTables))
        return false;
    if (!readValue(in, mesh.vertexCount) || !readLists(in, mesh.faceVertices))
        return false;
    // Face-varying lists follow only when fvarWidth is at least 1, the same condition the patch
    // reader uses.
    if (mesh.fvarWidth >= 1 && !readLists(in, mesh.faceVarying))
        return false;
    return true;
}

// The table is cumulative: record k gets the first m whose entry m-1 exceeds k. With table {3, 5},
// records 0..2 give 1, records 3 and 4 give 2, and record 5 or later gives 0. Only the first 16
// entries are consulted.
u32 osdMultiplicity(const i32* table, u32 tableCount, i64 k)
{
    // Without a table, every record is emitted once.
    if (!table || tableCount == 0)
        return 1;
    for (u32 m = 1; m <= tableCount && m <= OSD_MAX_MULTIPLICITY; ++m)
    {
        if (k < table[m - 1])
            return m;
    }
    return 0;
}

u32 OsdBlob::controlVertexCount() const
{
    if (!mesh)
        return u32(plainVertexCount);
    const TArray<i32>& offsets = mesh->tables.vertsOffsets;
    // vertsOffsets[1] is where level 1 starts, so it equals the number of level-0 vertices. Fewer
    // than two offsets give 0.
    return offsets.count() >= 2 ? u32(offsets[1]) : 0;
}

u32 OsdBlob::finestOffset() const
{
    // The last offset is the finest level's start. readOsdStream calls this only after Checker has
    // required levels + 1 offsets.
    return mesh ? u32(mesh->tables.vertsOffsets.back()) : 0;
}

namespace
{
// Holds one mesh's tables and buffer size while tables() walks its levels. error keeps the failing
// reason, and m_produced sums the vertices that each level's kernels write.
struct Checker
{
    const FarCatmarkSubdivisionTables& t;
    i64 vertexCount;
    const char* error = nullptr;

    bool fail(const char* why)
    {
        error = why;
        return false;
    }
    bool vertex(i64 v) const { return v >= 0 && v < vertexCount; }

    // Output of count records from offset, each repeated per the table; the written end.
    bool placed(i64 offset, i64 first, i64 count, const i32* table, u32 tableCount, i64 levelEnd, i64& end)
    {
        if (tableCount > OSD_MAX_MULTIPLICITY)
            return fail("multiplicity table longer than 16");
        // dst advances by each record's multiplicity. With offset 100, count 4 and table {2, 4},
        // records 0 and 1 add 1 each and records 2 and 3 add 2 each, so end is 106; a levelEnd
        // below 106 refuses it.
        i64 dst = offset;
        for (i64 k = 0; k < count; ++k)
        {
            const u32 m = osdMultiplicity(table, tableCount, k + first);
            if (m == 0)
                return fail("record beyond its multiplicity table");
            dst += m;
        }
        if (offset < 0 || dst > levelEnd)
            return fail("kernel output outside its level");
        end = dst;
        return true;
    }

    bool level(i32 l)
    {
        const VertexKernelBatch& b = t.batches[u32(l - 1)];
        const bool last = t.isLastLevel(l);
        const i64 levelStart = t.vertsOffsets[u32(l)];
        // The last level's output may run to the end of the buffer rather than to a next offset.
        const i64 levelEnd = last ? vertexCount : t.vertsOffsets[u32(l) + 1];
        i64 produced = 0;

        // Faces.
        if (b.faceCount < 0)
            return fail("negative face count");
        const i32* fa = t.F_ITa.begin(l);
        const u32* fi = t.F_IT.begin(l);
        // Each face record is a (first, count) pair in F_ITa that indexes count entries of F_IT.
        // Every face vertex must lie inside the buffer, and each face writes one vertex, starting
        // at levelStart.
        if (u64(b.faceCount) * 2 > t.F_ITa.size(l))
            return fail("face records outside F_ITa");
        for (i64 i = 0; i < b.faceCount; ++i)
        {
            const i64 h = fa[2 * i];
            const i64 n = fa[2 * i + 1];
            if (h < 0 || n < 1 || h + n > i64(t.F_IT.size(l)))
                return fail("face record outside F_IT");
            for (i64 j = 0; j < n; ++j)
            {
                if (!vertex(fi[h + j]))
                    return fail("face vertex outside the buffer");
            }
        }
        if (levelStart + b.faceCount > levelEnd)
            return fail("face output outside its level");
        produced += b.faceCount;

        // Edges.
        i64 offset = levelStart + b.faceCount;
        if (b.edgeCount < 0)
            return fail("negative edge count");
        // Edge records are four E_IT entries each. The first two must be buffer vertices; the last
        // two are checked only when the third is not -1.
        if (u64(b.edgeCount) * 4 > t.E_IT.size(l))
            return fail("edge records outside E_IT");
        const i32* e = t.E_IT.begin(l);
        for (i64 i = 0; i < b.edgeCount; ++i)
        {
            const i32* r = e + 4 * i;
            if (!vertex(r[0]) || !vertex(r[1]) || (r[2] != -1 && (!vertex(r[2]) || !vertex(r[3]))))
                return fail("edge vertex outside the buffer");
        }
        // Edge multiplicity applies only on the last level and only when its table is non-empty;
        // otherwise every edge writes once.
        const bool edgeTable = last && !t.edgeMultiplicity.isEmpty();
        i64 end = 0;
        if (!placed(offset, 0, b.edgeCount, edgeTable ? t.edgeMultiplicity.data() : nullptr,
                    edgeTable ? t.edgeMultiplicity.count() : 0, levelEnd, end))
            return false;
        produced += end - offset;
        // The next kernel starts after the edge slots that osdEdgeOutputCount reserves for the
        // level, not after the edges just placed.
        offset += osdEdgeOutputCount(t, l);

        // Vertex kernel B.
        const i32* va = t.V_ITa.begin(l);
        if (b.bFirst < b.bSecond)
        {
            // Kernel B records are four V_ITa entries each: first, count n, parent vertex and an
            // unchecked fourth entry. V_W must reach bSecond, and each record's 2n V_IT entries
            // must all be buffer vertices.
            if (b.bFirst < 0 || u64(b.bSecond) * 4 > t.V_ITa.size(l) || u64(b.bSecond) > t.V_W.size(l))
                return fail("kernel B range outside its tables");
            const u32* vi = t.V_IT.begin(l);
            for (i64 i = b.bFirst; i < b.bSecond; ++i)
            {
                const i64 h = va[4 * i];
                const i64 n = va[4 * i + 1];
                if (n < 1 || h < 0 || h + 2 * n > i64(t.V_IT.size(l)))
                    return fail("kernel B record outside V_IT");
                if (!vertex(va[4 * i + 2]))
                    return fail("kernel B parent outside the buffer");
                for (i64 j = 0; j < 2 * n; ++j)
                {
                    if (!vertex(vi[h + j]))
                        return fail("kernel B neighbour outside the buffer");
                }
            }
            const i64 count = i64(b.bSecond) - b.bFirst;
            // On the last level, when both regular and irregular tables exist, the first regular
            // records (from regularBatches) use the regular table and the rest use the irregular
            // table. Each group is counted from its own record 0. Otherwise all records write
            // once, back to back.
            const bool tables =
                last && !t.regularMultiplicity.isEmpty() && !t.irregularMultiplicity.isEmpty();
            i64 regular = t.regularBatches[u32(l - 1)].second;
            if (tables && (regular < 0 || regular > count))
                return fail("regular batch outside kernel B");
            if (!tables)
                regular = count;
            i64 mid = 0;
            if (!placed(offset, 0, regular, tables ? t.regularMultiplicity.data() : nullptr,
                        tables ? t.regularMultiplicity.count() : 0, levelEnd, mid) ||
                !placed(mid, 0, count - regular, tables ? t.irregularMultiplicity.data() : nullptr,
                        tables ? t.irregularMultiplicity.count() : 0, levelEnd, end))
                return false;
            produced += end - offset;
        }

        // Vertex kernel A, the first pass only.
        if (b.a2First < b.a2Second)
            return fail("a second crease pass is not supported");
        if (b.a1First < b.a1Second)
        {
            if (b.a1First < 0 || u64(b.a1Second) * 4 > t.V_ITa.size(l) || u64(b.a1Second) > t.V_W.size(l))
                return fail("kernel A range outside its tables");
            for (i64 i = b.a1First; i < b.a1Second; ++i)
            {
                const i32* r = va + 4 * i;
                // Entry 1 must be a buffer vertex; entries 2 and 3 are checked only when entry 2
                // is not -1.
                if (!vertex(r[1]) || (r[2] != -1 && (!vertex(r[2]) || !vertex(r[3]))))
                    return fail("kernel A vertex outside the buffer");
            }
            // Kernel A output starts where osdKernelAStart puts it, after the kernel B records
            // with their last-level multiplicity. The sharp table applies on the last level when
            // it is non-empty.
            const i64 start = osdKernelAStart(t, l, offset);
            const bool sharp = last && !t.sharpMultiplicity.isEmpty();
            if (!placed(start, 0, i64(b.a1Second) - b.a1First, sharp ? t.sharpMultiplicity.data() : nullptr,
                        sharp ? t.sharpMultiplicity.count() : 0, levelEnd, end))
                return false;
            produced += end - start;
        }
        // produced counts written vertices, not reserved slots, so the bound in readOsdStream
        // rests on real output.
        m_produced += produced;
        return true;
    }

    bool tables(i32 levels)
    {
        if (levels < 1)
            return fail("no table levels");
        // These counts make batches[l - 1], regularBatches[l - 1] and vertsOffsets[l + 1] valid
        // for every level walked below, and make level `levels` the only last level.
        if (t.batches.count() != u32(levels) || t.regularBatches.count() != u32(levels) ||
            t.vertsOffsets.count() != u32(levels) + 1)
            return fail("batches or offsets do not match the levels");
        if (!t.E_IT.markersValid() || !t.E_W.markersValid() || !t.V_ITa.markersValid() ||
            !t.V_IT.markersValid() || !t.V_W.markersValid() || !t.F_ITa.markersValid() ||
            !t.F_IT.markersValid())
            return fail("table markers outside their data");
        // Offsets start at 0 or above and never decrease or pass the buffer, so each level's range
        // lies inside it.
        i64 previous = 0;
        for (i32 o : t.vertsOffsets)
        {
            if (o < previous || o > vertexCount)
                return fail("level offsets out of order");
            previous = o;
        }
        if (t.vertsOffsets.count() < 2 || u32(t.vertsOffsets[1]) > OSD_MAX_CONTROL_VERTICES)
            return fail("control level too large");
        for (i32 l = 1; l <= levels; ++l)
        {
            if (!level(l))
                return false;
        }
        return true;
    }

    i64 m_produced = 0;
};
} // namespace

bool readOsdStream(RawInputStream& in, OsdBlob& out, const char** error)
{
    const char* why = nullptr;
    // The stream's error text wins, so a short read reports OSD_ERROR_BUFFER_OVERRUN whatever
    // reason is passed. The reason is used when the stream holds none, as for Checker failures or
    // a negative list count.
    auto refuse = [&](const char* reason)
    {
        why = in.getError() ? in.getError() : reason;
        if (error)
            *error = why;
        return false;
    };
    if (!readValue(in, out.maxLevel))
        return refuse("truncated");
    // A maxLevel below 1 means no refinement: only a bounded plain vertex count follows, instead
    // of a mesh.
    if (out.maxLevel < 1)
    {
        if (!readValue(in, out.plainVertexCount))
            return refuse("truncated");
        if (out.plainVertexCount < 0 || u32(out.plainVertexCount) > OSD_MAX_CONTROL_VERTICES)
            return refuse("vertex count out of range");
    }
    else
    {
        out.mesh = std::make_unique<FarMesh>();
        if (!deserialize(in, *out.mesh))
            return refuse("truncated refinement block");
        if (out.mesh->fvarWidth < 0)
            return refuse("negative face-varying width");
        if (out.mesh->vertexCount < 0)
            return refuse("negative vertex count");
    }
    OsdVertexSplitData& split = out.split;
    // These arrays follow in either branch, in this order.
    if (!readValue(in, split.totalVertices) || !readValue(in, split.splitCount) ||
        !deserialize(in, split.sources) || !deserialize(in, split.triangles) ||
        !deserialize(in, split.texcoords) || !deserialize(in, out.partitions) ||
        !deserialize(in, out.frameIndices))
        return refuse("truncated");

    const i64 vertexCount = out.vertexCount();
    if (out.mesh)
    {
        Checker checker{out.mesh->tables, vertexCount};
        if (!checker.tables(out.mesh->levels))
            return refuse(checker.error);
        // Every vertex past the control level comes from a kernel or the seam copy, so the
        // buffer can be no larger than the blob's records make it.
        if (vertexCount > i64(out.controlVertexCount()) + checker.m_produced + split.splitCount)
            return refuse("vertex count larger than the tables produce");
    }

    // The vertex split.
    if (split.totalVertices != vertexCount)
        return refuse("split total differs from the vertex count");
    // sources holds exactly one source vertex per split vertex, and each must lie inside the
    // buffer.
    if (split.splitCount < 0 || split.splitCount > split.totalVertices ||
        split.sources.count() != u32(split.splitCount))
        return refuse("split count out of range");
    for (i32 s : split.sources)
    {
        if (s < 0 || s >= split.totalVertices)
            return refuse("split source outside the buffer");
    }
    // texcoords holds pairs, at most one per buffer vertex: 10 floats need a buffer of at least 5
    // vertices.
    if (split.texcoords.count() % 2 != 0 || split.texcoords.count() / 2 > u32(split.totalVertices))
        return refuse("texture coordinates outside the buffer");
    if (split.triangles.count() % 3 != 0)
        return refuse("triangle list not a multiple of 3");
    // Triangles may index only the finest level, from its first vertex to the end of the buffer.
    // Without a mesh finestOffset is 0, so any buffer vertex is allowed.
    const u32 finest = out.finestOffset();
    for (u32 index : split.triangles)
    {
        if (index < finest || index >= u32(split.totalVertices))
            return refuse("triangle index outside the finest level");
    }

    // Partitions and their frame indices.
    if (out.partitions.count() % 3 != 0)
        return refuse("partition table not a multiple of 3");
    // Sums are taken in u64 so that two large i32 values cannot wrap: a partition with first 4 and
    // count 3 needs at least 7 triangles.
    const u64 triangles = split.triangles.count() / 3;
    for (u32 p = 0; p < out.partitions.count(); p += 3)
    {
        const i32 word0 = out.partitions[p];
        const i32 first = out.partitions[p + 1];
        const i32 count = out.partitions[p + 2];
        if (word0 < 0)
            return refuse("negative material number");
        if (first < 0 || count < 0 || u64(first) + u64(count) > triangles)
            return refuse("partition outside the triangle list");
        // The low 16 bits of word0 index frameIndices: a word0 of 65538 uses index 2 and so needs
        // at least 3 frame indices.
        if (u32(word0 & 0xFFFF) >= out.frameIndices.count())
            return refuse("partition without a frame index");
    }
    return true;
}

bool readOsdBlob(const unsigned char* data, size_t size, OsdBlob& out, const char** error)
{
    ArrayInputStream in(data, size);
    // The 128-byte header is read whole; a shorter blob reports the overrun text.
    if (!readValue(in, out.header))
    {
        if (error)
            *error = OSD_ERROR_BUFFER_OVERRUN;
        return false;
    }
    if (out.header.m_signature != OSD_SIGNATURE)
    {
        if (error)
            *error = "wrong signature";
        return false;
    }
    // Only uniform blobs pass; readOsdStream then continues right after the header.
    if (out.header.m_subdivType != OSD_UNIFORM)
    {
        if (error)
            *error = "only uniform subdivision is supported";
        return false;
    }
    return readOsdStream(in, out, error);
}
} // namespace ZORBEL
