/*
 * Refines subdivision vertices on the processor from a mesh's Catmull-Clark tables. Refine walks
 * the levels in order and calls Apply for each one. Apply runs the face, edge, B-vertex and
 * A-vertex kernels one after another, each writing a run of slots directly after the previous run,
 * starting at the level's vertsOffsets entry. Every kernel reads its records through the context's
 * GetTable and works on the buffers and descriptor set by Bind, so Bind must come before Refine.
 * On the last level, multiplicity tables make each output be followed by copies, and
 * osdEdgeOutputCount and osdKernelAStart size the runs to match.
 */
#include "graphics/osd/OsdKernels.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace ZORBEL
{
namespace
{
// Default callback, so s_errorCallback always points at a function.
void ignoreErrors(EOsdErrorType /*type*/) {}

// One callback for the whole process, shared by every context and replaced through
// OsdSetErrorCallback.
OsdErrorCallback s_errorCallback = &ignoreErrors;

// Multiplicity handed to a kernel: only on the last level and only when the table has entries.
// Kernels ask for records in increasing order, and the first m with k < table[m - 1] never moves
// back as k grows (a bound k has reached stays reached), so the search resumes where the last
// one stopped: the same answer as osdMultiplicity without a call and a scan per record.
struct Multiplicity
{
    // Null means every record has multiplicity 1.
    const i32* table = nullptr;
    u32 count = 0;
    // The candidate multiplicity; it only grows, so of must be called with non-decreasing k.
    u32 cursor = 1;

    // Entries are cumulative bounds, so table[m - 1] is the first record index with a multiplicity
    // above m. Example with table {3,5}: k=0..2 gives 1, and k=3 moves the cursor to 2, so k=3..4
    // give 2. At k=5 the cursor passes the limit, so k=5 and above give 1.
    u32 of(i64 k)
    {
        if (!table || count == 0)
            return 1;
        // Entries past OSD_MAX_MULTIPLICITY are ignored.
        const u32 limit = count < OSD_MAX_MULTIPLICITY ? count : OSD_MAX_MULTIPLICITY;
        while (cursor <= limit && k >= table[cursor - 1])
            ++cursor;
        return cursor <= limit ? cursor : 1;
    }
};

// Uses the table only when level equals the count of regular batches and the table has entries;
// otherwise it returns the default, which yields multiplicity 1 for every record.
Multiplicity lastLevelTable(const FarCatmarkSubdivisionTables& tables, i32 level, const TArray<i32>& table)
{
    Multiplicity result;
    if (u32(level) == tables.regularBatches.count() && !table.isEmpty())
    {
        result.table = table.data();
        result.count = table.count();
    }
    return result;
}

// Writes copies of vertex dst into the m - 1 slots after it; returns the next free slot.
i32 emitCopies(const OsdVertexDescriptor& d, float* vertices, i32 dst, u32 m)
{
    // Clear followed by a weight-1 add copies the refined elements only; varying data is not
    // copied. Example with dst=10 and m=3: slots 11 and 12 are written and 13 is returned. With
    // m=1 nothing is written and dst+1 is returned.
    for (u32 c = 1; c < m; ++c)
    {
        d.Clear(vertices, nullptr, dst + i32(c));
        d.AddWithWeight(vertices, dst + i32(c), dst, 1.0f);
    }
    return dst + i32(m);
}

// T must match the element type of table id; GetTable returns an untyped pointer.
template <typename T> const T* table(const OsdCpuComputeContext* context, u32 id, i32 level)
{
    return static_cast<const T*>(context->GetTable(id, level));
}
} // namespace

void OsdSetErrorCallback(OsdErrorCallback callback)
{
    // A null argument restores the no-op, so calls never go through a null pointer.
    s_errorCallback = callback ? callback : &ignoreErrors;
}

// For vertex data only the first refinedElements() of each stride are zeroed, so trailing elements
// keep their values; for varying data the whole stride is zeroed. Index times stride is computed
// in i64 so large meshes do not overflow i32.
void OsdVertexDescriptor::Clear(float* vertex, float* varying, i32 index) const
{
    if (vertex)
    {
        float* v = vertex + i64(index) * numVertexElements;
        for (i32 e = 0; e < refinedElements(); ++e)
            v[e] = 0.0f;
    }
    if (varying)
    {
        float* v = varying + i64(index) * numVaryingElements;
        for (i32 e = 0; e < numVaryingElements; ++e)
            v[e] = 0.0f;
    }
}

// Adds weight times src into dst over the refined elements only. Unlike Clear, vertex is not
// checked for null.
void OsdVertexDescriptor::AddWithWeight(float* vertex, i32 dst, i32 src, float weight) const
{
    float* d = vertex + i64(dst) * numVertexElements;
    const float* s = vertex + i64(src) * numVertexElements;
    for (i32 e = 0; e < refinedElements(); ++e)
        d[e] += s[e] * weight;
}

void OsdVertexDescriptor::AddVaryingWithWeight(float* varying, i32 dst, i32 src, float weight) const
{
    // No varying buffer means nothing to add.
    if (!varying)
        return;
    float* d = varying + i64(dst) * numVaryingElements;
    const float* s = varying + i64(src) * numVaryingElements;
    for (i32 e = 0; e < numVaryingElements; ++e)
        d[e] += s[e] * weight;
}

// The buffer pointers are replaced on every call, but the element counts are taken from the first
// Bind only. Later strides are ignored, so every buffer bound afterwards must keep the first
// layout.
void OsdCpuComputeContext::Bind(float* vertices, i32 vertexElements, float* varying, i32 varyingElements)
{
    m_vertices = vertices;
    m_varying = varying;
    if (!m_hasDescriptor)
    {
        m_descriptor.numVertexElements = vertexElements;
        // The varying stride is 0 when no varying buffer was given, so Clear and
        // AddVaryingWithWeight step by nothing.
        m_descriptor.numVaryingElements = varying ? varyingElements : 0;
        m_hasDescriptor = true;
    }
}

// Keeps the descriptor; only the buffer pointers are dropped.
void OsdCpuComputeContext::Unbind()
{
    m_vertices = nullptr;
    m_varying = nullptr;
}

// Returns the first element of the level's slice of table id, and its size through count when
// count is given. An unknown id reports OSD_ERROR_TABLE_ID and yields null with a count of 0.
const void* OsdCpuComputeContext::GetTable(u32 id, i32 level, u32* count) const
{
    const FarCatmarkSubdivisionTables& t = m_mesh->tables;
    u32 n = 0;
    const void* result = nullptr;
    // The tables differ in element type; each gives its level's first element and count.
    auto pick = [&](const auto& table)
    {
        result = table.begin(level);
        n = table.size(level);
    };
    switch (id)
    {
    case FarCatmarkSubdivisionTables::TABLE_V_ITA:
        pick(t.V_ITa);
        break;
    case FarCatmarkSubdivisionTables::TABLE_V_IT:
        pick(t.V_IT);
        break;
    case FarCatmarkSubdivisionTables::TABLE_V_W:
        pick(t.V_W);
        break;
    case FarCatmarkSubdivisionTables::TABLE_E_IT:
        pick(t.E_IT);
        break;
    case FarCatmarkSubdivisionTables::TABLE_E_W:
        pick(t.E_W);
        break;
    case FarCatmarkSubdivisionTables::TABLE_F_IT:
        pick(t.F_IT);
        break;
    case FarCatmarkSubdivisionTables::TABLE_F_ITA:
        pick(t.F_ITa);
        break;
    default:
        s_errorCallback(OSD_ERROR_TABLE_ID);
        break;
    }
    if (count)
        *count = n;
    return result;
}

// Number of slots the edge kernel fills at this level, copies included. With edge multiplicities
// {e0,e1}, records below e0 yield one slot each and records from e0 to e1 yield two. Example
// {4,6}: 4 + 2*2 = 8. A single entry gives e0. level must lie in 1..batches.count().
i64 osdEdgeOutputCount(const FarCatmarkSubdivisionTables& tables, i32 level)
{
    const VertexKernelBatch& b = tables.batches[u32(level - 1)];
    if (tables.isLastLevel(level) && !tables.edgeMultiplicity.isEmpty())
    {
        const i64 e0 = tables.edgeMultiplicity[0];
        const i64 e1 = tables.edgeMultiplicity.count() > 1 ? tables.edgeMultiplicity[1] : e0;
        return e0 + 2 * (e1 - e0);
    }
    return b.edgeCount;
}

// First slot of kernel A: the slot just past kernel B's output. Without both multiplicity tables
// this is offset plus B's record count. This matches vertexKernelB, which drops both tables when
// either one is missing.
i64 osdKernelAStart(const FarCatmarkSubdivisionTables& tables, i32 level, i64 offset)
{
    const VertexKernelBatch& b = tables.batches[u32(level - 1)];
    if (!tables.isLastLevel(level) || tables.regularMultiplicity.isEmpty() ||
        tables.irregularMultiplicity.isEmpty())
        return offset + (i64(b.bSecond) - b.bFirst);
    // Sum of m times the records bounded by entry m. Example {2,5}: 1*2 + 2*3 = 8. Adding an
    // irregular table {3} gives 3 more, so offset 100 yields 111.
    auto weighted = [](const TArray<i32>& table)
    {
        i64 sum = 0;
        i64 before = 0;
        for (u32 m = 1; m <= table.count() && m <= OSD_MAX_MULTIPLICITY; ++m)
        {
            sum += i64(m) * (table[m - 1] - before);
            before = table[m - 1];
        }
        return sum;
    };
    return offset + weighted(tables.regularMultiplicity) + weighted(tables.irregularMultiplicity);
}

void FarCatmarkSubdivisionTables::Apply(i32 level, OsdCpuKernelDispatcher& dispatcher,
                                        OsdCpuComputeContext& context) const
{
    // A level outside 1..batches.count() produces nothing.
    if (level < 1 || u32(level) > batches.count())
        return;
    const FarMesh* mesh = context.GetMesh();
    const VertexKernelBatch& b = batches[u32(level - 1)];
    // vertsOffsets is indexed by level itself, while batches is indexed by level - 1.
    i32 offset = vertsOffsets[u32(level)];
    // The order matters: each kernel writes at the offset left by the one before it. Face records
    // have no multiplicity, so they advance the offset by exactly faceCount.
    if (b.faceCount > 0)
        dispatcher.ApplyCatmarkFaceVerticesKernel(mesh, offset, level, 0, b.faceCount, &context);
    offset += b.faceCount;
    if (b.edgeCount > 0)
        dispatcher.ApplyCatmarkEdgeVerticesKernel(mesh, offset, level, 0, b.edgeCount, &context);
    // Edge copies shift every later vertex, so the offset advances by the count including copies
    // rather than by edgeCount.
    offset += i32(osdEdgeOutputCount(*this, level));
    // B is handed its record range bFirst..bSecond but writes from offset onward, not from offset
    // + bFirst.
    if (b.bFirst < b.bSecond)
        dispatcher.ApplyCatmarkVertexVerticesKernelB(mesh, offset, level, b.bFirst, b.bSecond, &context);
    // A starts after B's output including B's copies; only the first pass (false) is run here.
    const i32 aStart = i32(osdKernelAStart(*this, level, offset));
    if (b.a1First < b.a1Second)
        dispatcher.ApplyCatmarkVertexVerticesKernelA(mesh, aStart, false, level, b.a1First, b.a1Second,
                                                     &context);
    // A second (crease) pass is refused when the blob is read.
}

namespace
{
// Four floats in one register: GCC and clang lower the arithmetic to the target's vector unit.
typedef float Float4 __attribute__((vector_size(16)));

// Reads four floats from any address, aligned or not; memcpy avoids casting the float pointer.
Float4 load4(const float* p)
{
    Float4 r;
    std::memcpy(&r, p, sizeof(r));
    return r;
}

// Weight copied into all four lanes.
Float4 splat(float x)
{
    return Float4{x, x, x, x};
}

// One destination vertex being accumulated. The engine's layout (8 floats, 6 refined, no varying
// data) sums in two registers and stores once; any other layout clears and adds in place. Each
// lane adds exactly as a float loop would (no fused operations), so results are the same bits;
// the two texture coordinates ride along in the upper register and are never stored.
struct EngineLayoutVertex
{
    // Floats per vertex in the engine's buffer, of which the first REFINED are written.
    static constexpr i32 STRIDE = 8;
    static constexpr i32 REFINED = 6;
    float* vertices;
    i32 dst;
    // The accumulators start at zero, which stands in for Clear.
    Float4 low = {};
    Float4 high = {};

    // The descriptor, varying buffer and clear flag are unused: the sums start at zero and store
    // replaces the destination.
    EngineLayoutVertex(const OsdVertexDescriptor& /*d*/, float* v, float* /*varying*/, i32 index,
                       bool /*clear*/)
        : vertices(v), dst(index)
    {
    }
    // All eight lanes are scaled; lanes 6 and 7 are discarded by store.
    void add(i32 src, float weight)
    {
        const float* s = vertices + i64(src) * STRIDE;
        const Float4 w = splat(weight);
        low += load4(s) * w;
        high += load4(s + 4) * w;
    }
    void addVarying(i32 /*src*/, float /*weight*/) {}
    // Stores the sum; a pass that adds to what is there keeps it.
    void store(bool accumulate)
    {
        // Example with accumulate: the first pass left 1.0 and this pass summed 0.5, so 1.5 is
        // written. Without accumulate, 0.5 replaces the old value.
        float* d = vertices + i64(dst) * STRIDE;
        Float4 l = low;
        Float4 h = high;
        if (accumulate)
        {
            l = load4(d) + l;
            h = load4(d + 4) + h;
        }
        std::memcpy(d, &l, sizeof(l));
        // Only lanes 4 and 5 of the upper register are written, so elements 6 and 7 of the
        // destination keep what they held.
        std::memcpy(d + 4, &h, 2 * sizeof(float));
    }
    // Copies the refined floats of slot index into the m - 1 following slots and returns index +
    // m, the same slots emitCopies writes.
    static i32 copies(float* v, i32 index, u32 m)
    {
        const float* s = v + i64(index) * STRIDE;
        for (u32 c = 1; c < m; ++c)
            std::memcpy(v + (i64(index) + c) * STRIDE, s, REFINED * sizeof(float));
        return index + i32(m);
    }
};

// Works directly in the buffer through the descriptor, clearing at construction when asked; store
// does nothing because every add has already landed.
struct AnyLayoutVertex
{
    const OsdVertexDescriptor& d;
    float* vertices;
    float* varying;
    i32 dst;

    AnyLayoutVertex(const OsdVertexDescriptor& descriptor, float* v, float* var, i32 index, bool clear)
        : d(descriptor), vertices(v), varying(var), dst(index)
    {
        if (clear)
            d.Clear(v, var, index);
    }
    void add(i32 src, float weight) { d.AddWithWeight(vertices, dst, src, weight); }
    void addVarying(i32 src, float weight) { d.AddVaryingWithWeight(varying, dst, src, weight); }
    void store(bool /*accumulate*/) {}
};

// The register path is taken only for an 8-float stride with no varying data, checking both the
// descriptor and the bound varying buffer.
bool engineLayout(const OsdCpuComputeContext* context)
{
    const OsdVertexDescriptor& d = context->GetVertexDescriptor();
    return d.numVertexElements == EngineLayoutVertex::STRIDE && d.numVaryingElements == 0 &&
           !context->GetCurrentVaryingBuffer();
}

// Picks the copy routine that belongs to the layout at compile time.
template <typename V> i32 repeat(const OsdVertexDescriptor& d, float* v, i32 dst, u32 m)
{
    if constexpr (std::is_same_v<V, EngineLayoutVertex>)
        return EngineLayoutVertex::copies(v, dst, m);
    else
        return emitCopies(d, v, dst, m);
}

// Each F_ITa record is (first index into F_IT, corner count), and the face point is the plain
// average of its corners. Output goes to offset + i, so Apply passes start 0.
template <typename V>
void faceKernel(i32 offset, i32 level, i32 start, i32 end, OsdCpuComputeContext* context)
{
    const i32* fa = table<i32>(context, FarCatmarkSubdivisionTables::TABLE_F_ITA, level);
    const u32* fi = table<u32>(context, FarCatmarkSubdivisionTables::TABLE_F_IT, level);
    const OsdVertexDescriptor& d = context->GetVertexDescriptor();
    float* v = context->GetCurrentVertexBuffer();
    float* var = context->GetCurrentVaryingBuffer();
    for (i32 i = start; i < end; ++i)
    {
        const i32 h = fa[2 * i];
        i32 n = fa[2 * i + 1];
        // Triangles are stored as quads whose last two indices are equal.
        if (n == 4 && fi[h + 2] == fi[h + 3])
            n = 3;
        const float weight = 1.0f / float(n);
        V out(d, v, var, offset + i, true);
        for (i32 j = 0; j < n; ++j)
        {
            out.add(i32(fi[h + j]), weight);
            out.addVarying(i32(fi[h + j]), weight);
        }
        out.store(false);
    }
}

// Each E_IT record holds four source indices. A -1 in the third slot selects the midpoint of the
// first two; otherwise all four are averaged. Varying data always takes the midpoint of the first
// two. Every record is followed by its multiplicity copies.
template <typename V>
void edgeKernel(const FarMesh* mesh, i32 offset, i32 level, i32 start, i32 end, OsdCpuComputeContext* context)
{
    const i32* e = table<i32>(context, FarCatmarkSubdivisionTables::TABLE_E_IT, level);
    const OsdVertexDescriptor& d = context->GetVertexDescriptor();
    float* v = context->GetCurrentVertexBuffer();
    float* var = context->GetCurrentVaryingBuffer();
    Multiplicity mult = lastLevelTable(mesh->tables, level, mesh->tables.edgeMultiplicity);
    i32 dst = offset;
    for (i32 i = start; i < end; ++i)
    {
        const i32* r = e + 4 * i;
        V out(d, v, var, dst, true);
        if (r[2] != -1)
        {
            for (u32 k = 0; k < 4; ++k)
                out.add(r[k], 0.25f);
        }
        else
        {
            out.add(r[0], 0.5f);
            out.add(r[1], 0.5f);
        }
        out.addVarying(r[0], 0.5f);
        out.addVarying(r[1], 0.5f);
        out.store(false);
        // The multiplicity index is relative to start, matching the cumulative bounds counted from
        // the batch's first record.
        dst = repeat<V>(d, v, dst, mult.of(i - start));
    }
}

// Each V_ITa record is (first index into V_IT, valence n, parent p), and V_IT holds two neighbour
// indices per valence step. The parent gets w(n-2)/n and each of the 2n neighbours gets w/n².
// Example n=4, w=1: parent 0.5 and eight neighbours at 1/16 each, totalling 1. Example n=3: 1/3 +
// 6/9 = 1.
template <typename V>
void vertexKernelB(const FarMesh* mesh, i32 offset, i32 level, i32 start, i32 end,
                   OsdCpuComputeContext* context)
{
    const i32* va = table<i32>(context, FarCatmarkSubdivisionTables::TABLE_V_ITA, level);
    const u32* vi = table<u32>(context, FarCatmarkSubdivisionTables::TABLE_V_IT, level);
    const f32* w = table<f32>(context, FarCatmarkSubdivisionTables::TABLE_V_W, level);
    const OsdVertexDescriptor& d = context->GetVertexDescriptor();
    float* v = context->GetCurrentVertexBuffer();
    float* var = context->GetCurrentVaryingBuffer();
    const FarCatmarkSubdivisionTables& t = mesh->tables;
    // Regular records use the regular table, the rest the irregular one, counted afresh.
    Multiplicity regular = lastLevelTable(t, level, t.regularMultiplicity);
    Multiplicity irregular = lastLevelTable(t, level, t.irregularMultiplicity);
    // If either table is missing both are dropped, matching osdKernelAStart's fallback.
    if (!regular.table || !irregular.table)
        regular = irregular = Multiplicity();
    const i32 regularCount = t.regularBatches[u32(level - 1)].second;
    i32 dst = offset;
    for (i32 i = start; i < end; ++i)
    {
        const i32 h = va[4 * i];
        i32 n = va[4 * i + 1];
        const i32 p = va[4 * i + 2];
        // Equal first entries in the third and fourth neighbour pairs turn the record into valence
        // 3, so only six neighbours are read.
        if (n == 4 && vi[h + 4] == vi[h + 6])
            n = 3;
        const float weight = w[i];
        const float nf = float(n);
        V out(d, v, var, dst, true);
        out.add(p, weight * (nf - 2.0f) / nf);
        const float neighbour = weight / (nf * nf);
        for (i32 j = 0; j < n; ++j)
        {
            out.add(i32(vi[h + 2 * j]), neighbour);
            out.add(i32(vi[h + 2 * j + 1]), neighbour);
        }
        out.addVarying(p, 1.0f);
        out.store(false);
        const i32 k = i - start;
        // Example with regularCount 5: record k=7 is looked up as irregular record 2.
        const u32 m = k < regularCount ? regular.of(k) : irregular.of(k - regularCount);
        dst = repeat<V>(d, v, dst, m);
    }
}

// Each V_ITa record is read as (valence, p, e0, e1). The first pass clears the slot, adds varying
// data and emits copies; the second pass adds into the first pass's result and makes no copies.
template <typename V>
void vertexKernelA(const FarMesh* mesh, i32 offset, bool pass, i32 level, i32 start, i32 end,
                   OsdCpuComputeContext* context)
{
    const i32* va = table<i32>(context, FarCatmarkSubdivisionTables::TABLE_V_ITA, level);
    const f32* w = table<f32>(context, FarCatmarkSubdivisionTables::TABLE_V_W, level);
    const OsdVertexDescriptor& d = context->GetVertexDescriptor();
    float* v = context->GetCurrentVertexBuffer();
    float* var = context->GetCurrentVaryingBuffer();
    Multiplicity mult =
        pass ? Multiplicity() : lastLevelTable(mesh->tables, level, mesh->tables.sharpMultiplicity);
    i32 dst = offset;
    for (i32 i = start; i < end; ++i)
    {
        const i32* r = va + 4 * i;
        const i32 valence = r[0];
        const i32 p = r[1];
        const i32 e0 = r[2];
        const i32 e1 = r[3];
        // Example w=0.3 in the first pass: 1 - w gives 0.7, and valence >= 1 flips it back to 0.3.
        // Valence 0 keeps 0.7. A weight of exactly 0 or 1 is never flipped.
        float weight = pass ? w[i] : 1.0f - w[i];
        if (weight > 0.0f && weight < 1.0f && valence >= 1)
            weight = 1.0f - weight;
        // The second pass adds to what the first wrote.
        V out(d, v, var, dst, !pass);
        // With e0 present, the crease rule weights the parent 3/4 and each of e0 and e1 1/8. The
        // first pass also needs a valence other than -1 to use it; otherwise the parent alone
        // takes the weight.
        if (e0 != -1 && (pass || valence != -1))
        {
            out.add(p, 0.75f * weight);
            out.add(e0, 0.125f * weight);
            out.add(e1, 0.125f * weight);
        }
        else
        {
            out.add(p, weight);
        }
        if (!pass)
            out.addVarying(p, 1.0f);
        out.store(pass);
        dst = repeat<V>(d, v, dst, mult.of(i - start));
    }
}
} // namespace

void OsdCpuKernelDispatcher::ApplyCatmarkFaceVerticesKernel(const FarMesh* /*mesh*/, i32 offset, i32 level,
                                                            i32 start, i32 end,
                                                            OsdCpuComputeContext* context) const
{
    // The layout is checked on every call, so each batch follows the currently bound buffers.
    if (engineLayout(context))
        faceKernel<EngineLayoutVertex>(offset, level, start, end, context);
    else
        faceKernel<AnyLayoutVertex>(offset, level, start, end, context);
}

void OsdCpuKernelDispatcher::ApplyCatmarkEdgeVerticesKernel(const FarMesh* mesh, i32 offset, i32 level,
                                                            i32 start, i32 end,
                                                            OsdCpuComputeContext* context) const
{
    if (engineLayout(context))
        edgeKernel<EngineLayoutVertex>(mesh, offset, level, start, end, context);
    else
        edgeKernel<AnyLayoutVertex>(mesh, offset, level, start, end, context);
}

void OsdCpuKernelDispatcher::ApplyCatmarkVertexVerticesKernelB(const FarMesh* mesh, i32 offset, i32 level,
                                                               i32 start, i32 end,
                                                               OsdCpuComputeContext* context) const
{
    if (engineLayout(context))
        vertexKernelB<EngineLayoutVertex>(mesh, offset, level, start, end, context);
    else
        vertexKernelB<AnyLayoutVertex>(mesh, offset, level, start, end, context);
}

void OsdCpuKernelDispatcher::ApplyCatmarkVertexVerticesKernelA(const FarMesh* mesh, i32 offset, bool pass,
                                                               i32 level, i32 start, i32 end,
                                                               OsdCpuComputeContext* context) const
{
    if (engineLayout(context))
        vertexKernelA<EngineLayoutVertex>(mesh, offset, pass, level, start, end, context);
    else
        vertexKernelA<AnyLayoutVertex>(mesh, offset, pass, level, start, end, context);
}

// Created on first use and shared by every caller.
OsdCpuKernelDispatcher& OsdCpuKernelDispatcher::GetInstance()
{
    static OsdCpuKernelDispatcher s_instance;
    return s_instance;
}

void OsdCpuKernelDispatcher::Refine(const FarMesh* mesh, i32 maxLevel, OsdCpuComputeContext* context)
{
    if (!mesh || !context)
        return;
    // A maxLevel that is negative or beyond the offset count is clamped to it. Levels run from 1
    // up to maxLevel - 1, so maxLevel 0 or 1 does nothing. Example: 3 offsets and maxLevel -1 give
    // levels 1 and 2.
    const i32 n = i32(mesh->tables.vertsOffsets.count());
    if (maxLevel < 0 || maxLevel > n)
        maxLevel = n;
    for (i32 level = 1; level < maxLevel; ++level)
    {
        mesh->tables.Apply(level, *this, *context);
        // Edits for a level are applied right after that level is refined, with offset 0, so they
        // land before the next level reads those vertices.
        if (!mesh->vertexEdits.isEmpty())
            ApplyVertexEdits(mesh, 0, level, context);
    }
}

void OsdCpuKernelDispatcher::ApplyBilinearFaceVerticesKernel(const FarMesh* mesh, i32 offset, i32 level,
                                                             i32 start, i32 end,
                                                             OsdCpuComputeContext* context) const
{
    // Same averaging as Catmark faces, including the triangle check.
    ApplyCatmarkFaceVerticesKernel(mesh, offset, level, start, end, context);
}

void OsdCpuKernelDispatcher::ApplyLoopEdgeVerticesKernel(const FarMesh* mesh, i32 offset, i32 level,
                                                         i32 start, i32 end,
                                                         OsdCpuComputeContext* context) const
{
    // Delegates to the Catmark edge kernel, so its four-index records and last-level copies apply
    // here as well.
    ApplyCatmarkEdgeVerticesKernel(mesh, offset, level, start, end, context);
}

void OsdCpuKernelDispatcher::ApplyBilinearEdgeVerticesKernel(const FarMesh* /*mesh*/, i32 offset, i32 level,
                                                             i32 start, i32 end,
                                                             OsdCpuComputeContext* context) const
{
    // Here E_IT is read as two indices per edge, and the output is always their midpoint.
    const i32* e = table<i32>(context, FarCatmarkSubdivisionTables::TABLE_E_IT, level);
    const OsdVertexDescriptor& d = context->GetVertexDescriptor();
    float* v = context->GetCurrentVertexBuffer();
    float* var = context->GetCurrentVaryingBuffer();
    for (i32 i = start; i < end; ++i)
    {
        const i32 dst = offset + i;
        d.Clear(v, var, dst);
        for (u32 k = 0; k < 2; ++k)
        {
            d.AddWithWeight(v, dst, e[2 * i + k], 0.5f);
            d.AddVaryingWithWeight(var, dst, e[2 * i + k], 0.5f);
        }
    }
}

void OsdCpuKernelDispatcher::ApplyBilinearVertexVerticesKernel(const FarMesh* /*mesh*/, i32 offset, i32 level,
                                                               i32 start, i32 end,
                                                               OsdCpuComputeContext* context) const
{
    // V_ITa is read as a single source index per record; each output is a copy of that vertex.
    const i32* va = table<i32>(context, FarCatmarkSubdivisionTables::TABLE_V_ITA, level);
    const OsdVertexDescriptor& d = context->GetVertexDescriptor();
    float* v = context->GetCurrentVertexBuffer();
    float* var = context->GetCurrentVaryingBuffer();
    for (i32 i = start; i < end; ++i)
    {
        // Unlike the face kernel, output is numbered from start.
        const i32 dst = offset + i - start;
        d.Clear(v, var, dst);
        d.AddWithWeight(v, dst, va[i], 1.0f);
        d.AddVaryingWithWeight(var, dst, va[i], 1.0f);
    }
}

// V_ITa records are five ints, of which (first V_IT index, valence n, parent p) are used; the n
// neighbours are read singly. Example n=6: c=0.5, so beta=(0.625-0.25)/6=0.0625. The parent gets
// w*0.625 and six neighbours get w*0.0625, totalling w.
void OsdCpuKernelDispatcher::ApplyLoopVertexVerticesKernelB(const FarMesh* /*mesh*/, i32 offset, i32 level,
                                                            i32 start, i32 end,
                                                            OsdCpuComputeContext* context) const
{
    const i32* va = table<i32>(context, FarCatmarkSubdivisionTables::TABLE_V_ITA, level);
    const u32* vi = table<u32>(context, FarCatmarkSubdivisionTables::TABLE_V_IT, level);
    const f32* w = table<f32>(context, FarCatmarkSubdivisionTables::TABLE_V_W, level);
    const OsdVertexDescriptor& d = context->GetVertexDescriptor();
    float* v = context->GetCurrentVertexBuffer();
    float* var = context->GetCurrentVaryingBuffer();
    constexpr double TWO_PI = 6.283185307179586;
    for (i32 i = start; i < end; ++i)
    {
        const i32* r = va + 5 * i;
        const i32 h = r[0];
        const i32 n = r[1];
        const i32 p = r[2];
        const double c = 0.375 + 0.25 * std::cos(TWO_PI / n);
        const float beta = float((0.625 - c * c) / n);
        const i32 dst = offset + i - start;
        d.Clear(v, var, dst);
        d.AddWithWeight(v, dst, p, w[i] * (1.0f - float(n) * beta));
        for (i32 j = 0; j < n; ++j)
            d.AddWithWeight(v, dst, i32(vi[h + j]), w[i] * beta);
        d.AddVaryingWithWeight(var, dst, p, 1.0f);
    }
}

// Same weight flip and crease rule as vertexKernelA, writing one slot per record from start; the
// first pass clears the slot and the second adds to it.
void OsdCpuKernelDispatcher::ApplyLoopVertexVerticesKernelA(const FarMesh* mesh, i32 offset, bool pass,
                                                            i32 level, i32 start, i32 end,
                                                            OsdCpuComputeContext* context) const
{
    // The crease rule without multiplicity: only the pass's table-free form.
    (void)mesh;
    const i32* va = table<i32>(context, FarCatmarkSubdivisionTables::TABLE_V_ITA, level);
    const f32* w = table<f32>(context, FarCatmarkSubdivisionTables::TABLE_V_W, level);
    const OsdVertexDescriptor& d = context->GetVertexDescriptor();
    float* v = context->GetCurrentVertexBuffer();
    float* var = context->GetCurrentVaryingBuffer();
    for (i32 i = start; i < end; ++i)
    {
        const i32* r = va + 4 * i;
        float weight = pass ? w[i] : 1.0f - w[i];
        if (weight > 0.0f && weight < 1.0f && r[0] >= 1)
            weight = 1.0f - weight;
        const i32 dst = offset + i - start;
        if (!pass)
            d.Clear(v, var, dst);
        if (r[2] != -1 && (pass || r[0] != -1))
        {
            d.AddWithWeight(v, dst, r[1], 0.75f * weight);
            d.AddWithWeight(v, dst, r[2], 0.125f * weight);
            d.AddWithWeight(v, dst, r[3], 0.125f * weight);
        }
        else
        {
            d.AddWithWeight(v, dst, r[1], weight);
        }
        if (!pass)
            d.AddVaryingWithWeight(var, dst, r[1], 1.0f);
    }
}

void OsdCpuKernelDispatcher::ApplyVertexEdits(const FarMesh* mesh, i32 offset, i32 level,
                                              OsdCpuComputeContext* context) const
{
    float* v = context->GetCurrentVertexBuffer();
    const i32 stride = context->GetVertexDescriptor().numVertexElements;
    for (const FarVertexEditTable& edit : mesh->vertexEdits)
    {
        if (edit.level != level)
            continue;
        for (u32 k = 0; k < edit.vertices.count(); ++k)
        {
            float* dst = v + (i64(edit.vertices[k]) + offset) * stride + edit.offset;
            const float* src = edit.values.data() + u64(k) * u32(edit.width);
            for (i32 e = 0; e < edit.width; ++e)
                dst[e] = edit.operation == 0 ? src[e] : dst[e] + src[e];
        }
    }
}
} // namespace ZORBEL
