/*
 * Builds a byte blob of uniform Catmull-Clark refinement tables and the finest level's textured
 * triangles from a quad control mesh, and provides two sample control meshes. makeCatmarkBlob
 * refines a list of LevelFace records one level at a time. At each level it finds the edges and
 * their adjacent faces, appends face, edge and vertex point stencils to the per-level Tables, and
 * then replaces every face by one quad per corner. All levels share one global vertex index space:
 * a level's vertices start at its entry in offsets, followed by the next level's face points, edge
 * points and vertex points, in that order. After the last level it splits finest vertices whose
 * texture coordinates disagree, groups the triangles by material and partition, and serialises
 * everything through Writer in a fixed order.
 */
#include "assetgen/SubdivisionBlob.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

namespace ZORBEL::subdivblob
{
namespace
{
// Copied into the first four bytes of the 128-byte header; the remaining header bytes stay zero.
constexpr uint32_t SIGNATURE = 0x44425553;

// Values are appended as raw bytes, so the blob follows the host's byte order and type sizes.
struct Writer
{
    std::vector<uint8_t> bytes;

    void i32(int32_t v) { raw(&v, 4); }
    void u32(uint32_t v) { raw(&v, 4); }
    void raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    // A vector is written as a 32-bit element count followed by its raw elements, so an empty
    // vector is just the count 0.
    template <typename T> void vec(const std::vector<T>& v)
    {
        u32(uint32_t(v.size()));
        if (!v.empty())
            raw(v.data(), v.size() * sizeof(T));
    }
};

// One table over all levels: entries appended level by level, a marker at each level's start.
template <typename T> struct Table
{
    std::vector<T> data;
    std::vector<int32_t> markers{0}; // level 0 holds nothing

    // Must run once per level before that level's entries are appended. The marker is the entry
    // index where the level begins: levels 1 and 2 with 5 and 8 entries give markers {0, 0, 5}.
    void beginLevel() { markers.push_back(int32_t(data.size())); }
    void write(Writer& w) const
    {
        w.vec(data);
        w.vec(markers);
    }
};

// One level's faces: corner indices local to the level, with the control face each came from and
// each corner's weights over that control face's corners (for texture coordinates).
struct LevelFace
{
    std::vector<int> corners;
    int control = 0;
    // Each weight vector sums to 1. At the control level it is a unit vector, and later corners
    // are averages of earlier ones.
    std::vector<std::array<float, 4>> weights;
};
} // namespace

std::vector<uint8_t> makeCatmarkBlob(const ControlMesh& mesh, int levels)
{
    const int controlCount = int(mesh.positions.size() / 3);
    // Level-0 faces are the control faces themselves; corner j gets weight 1 on control corner j.
    // A triangle contributes only its three distinct corners.
    std::vector<LevelFace> faces;
    for (size_t f = 0; f < mesh.faces.size(); ++f)
    {
        LevelFace face;
        face.control = int(f);
        const int n = ControlMesh::cornerCount(mesh.faces[f]);
        for (int j = 0; j < n; ++j)
        {
            face.corners.push_back(mesh.faces[f][size_t(j)]);
            std::array<float, 4> w{};
            w[size_t(j)] = 1.0f;
            face.weights.push_back(w);
        }
        faces.push_back(face);
    }

    // eIt holds four indices per edge point and eW one weight. vIta holds four words per vertex
    // point, with vIt the neighbour list and vW one weight. fIta holds an offset and a count per
    // face point, and fIt the corners.
    Table<int32_t> eIt, vIta, fIta;
    Table<float> eW, vW;
    Table<uint32_t> vIt, fIt;
    std::vector<int32_t> batches; // 8 per level
    // Global index of the first vertex of each level, starting with 0 for the control vertices.
    std::vector<int32_t> offsets{0};
    std::vector<int32_t> regular;
    // levelCount is the number of vertices at the level being refined, and base is the global
    // index of its first vertex.
    int levelCount = controlCount;
    int base = 0;

    for (int level = 1; level <= levels; ++level)
    {
        // For the cube, 8 control vertices give base 0 and next 8. Level 1 then has face points
        // 8..13, edge points 14..25 and vertex points 26..33, and the following level has 26
        // vertices.
        const int next = base + levelCount;
        offsets.push_back(next);
        for (auto* t : {&eIt, &vIta, &fIta})
            t->beginLevel();
        eW.beginLevel();
        vW.beginLevel();
        vIt.beginLevel();
        fIt.beginLevel();

        // Edges in order of first use, each with its faces.
        std::map<std::pair<int, int>, int> edgeIds;
        std::vector<std::pair<int, int>> edges;
        std::vector<std::vector<int>> edgeFaces;
        // The key is the unordered pair, so a-b and b-a share one id. Ids follow first use, which
        // fixes the order of the edge points.
        auto edgeOf = [&](int a, int b)
        {
            const std::pair<int, int> key(std::min(a, b), std::max(a, b));
            auto it = edgeIds.find(key);
            if (it != edgeIds.end())
                return it->second;
            const int id = int(edges.size());
            edgeIds[key] = id;
            edges.push_back(key);
            edgeFaces.emplace_back();
            return id;
        };
        std::vector<std::vector<int>> vertexFaces(static_cast<size_t>(levelCount));
        std::vector<std::vector<int>> vertexEdges(static_cast<size_t>(levelCount));
        // Every face is appended to the edge list of each of its sides, and to the face list of
        // each corner once per appearance.
        for (size_t f = 0; f < faces.size(); ++f)
        {
            const std::vector<int>& c = faces[f].corners;
            for (size_t j = 0; j < c.size(); ++j)
            {
                const int e = edgeOf(c[j], c[(j + 1) % c.size()]);
                edgeFaces[size_t(e)].push_back(int(f));
                vertexFaces[size_t(c[j])].push_back(int(f));
            }
        }
        for (size_t e = 0; e < edges.size(); ++e)
        {
            vertexEdges[size_t(edges[e].first)].push_back(int(e));
            vertexEdges[size_t(edges[e].second)].push_back(int(e));
        }
        const int faceCount = int(faces.size());
        const int edgeCount = int(edges.size());

        // Face points.
        for (size_t f = 0; f < faces.size(); ++f)
        {
            const std::vector<int>& c = faces[f].corners;
            // Offset of this face's corners from the start of the current level's slice of fIt,
            // then the count 4.
            fIta.data.push_back(int32_t(fIt.data.size() - size_t(fIt.markers.back())));
            fIta.data.push_back(4);
            // Always four corners; a three-corner face repeats its last corner (j = 3 reads c[2]).
            for (size_t j = 0; j < 4; ++j)
                fIt.data.push_back(uint32_t(base + c[j < c.size() ? j : c.size() - 1]));
        }
        // Edge points.
        for (size_t e = 0; e < edges.size(); ++e)
        {
            eIt.data.push_back(base + edges[e].first);
            eIt.data.push_back(base + edges[e].second);
            // Only an edge with exactly two faces gets the two face points and weight 0.5.
            // Boundary or non-manifold edges get -1 slots and weight 0.
            if (edgeFaces[e].size() == 2)
            {
                eIt.data.push_back(next + edgeFaces[e][0]);
                eIt.data.push_back(next + edgeFaces[e][1]);
                eW.data.push_back(0.5f);
            }
            else
            {
                eIt.data.push_back(-1);
                eIt.data.push_back(-1);
                eW.data.push_back(0.0f);
            }
        }
        // Vertex points: smooth interior vertices first (kernel B), then boundary ones (kernel A).
        std::vector<int> interior, boundary;
        for (int v = 0; v < levelCount; ++v)
        {
            // A vertex is on the boundary when any of its edges lacks exactly two faces.
            bool onBoundary = false;
            for (int e : vertexEdges[size_t(v)])
                onBoundary = onBoundary || edgeFaces[size_t(e)].size() != 2;
            (onBoundary ? boundary : interior).push_back(v);
        }
        std::vector<int> vertexPoint(static_cast<size_t>(levelCount));
        const int vertexStart = next + faceCount + edgeCount;
        int slot = 0;
        for (int v : interior)
        {
            // A level-local index: vertexStart - next equals faceCount + edgeCount, so interior
            // vertex points come right after the edge points and boundary ones follow them.
            vertexPoint[size_t(v)] = vertexStart - next + slot++;
            const int n = int(vertexEdges[size_t(v)].size());
            // Offset into this level's vIt, valence, source vertex and 0. Then n pairs follow: the
            // far end of edge j and the face point of face j, taken at the same position j of
            // vertexEdges and vertexFaces.
            vIta.data.push_back(int32_t(vIt.data.size() - size_t(vIt.markers.back())));
            vIta.data.push_back(n);
            vIta.data.push_back(base + v);
            vIta.data.push_back(0);
            for (int j = 0; j < n; ++j)
            {
                const std::pair<int, int>& e = edges[size_t(vertexEdges[size_t(v)][size_t(j)])];
                vIt.data.push_back(uint32_t(base + (e.first == v ? e.second : e.first)));
                vIt.data.push_back(uint32_t(next + vertexFaces[size_t(v)][size_t(j)]));
            }
            vW.data.push_back(1.0f);
        }
        for (int v : boundary)
        {
            vertexPoint[size_t(v)] = vertexStart - next + slot++;
            // The far ends of the boundary edges that meet at v.
            std::vector<int> ends;
            for (int e : vertexEdges[size_t(v)])
            {
                if (edgeFaces[size_t(e)].size() != 2)
                    ends.push_back(edges[size_t(e)].first == v ? edges[size_t(e)].second
                                                               : edges[size_t(e)].first);
            }
            // A vertex touching at most one face, or not having exactly two boundary edges, keeps
            // only itself. On a grid, an outer corner has one face and is a corner; a border
            // vertex between two faces uses its two boundary neighbours.
            const bool corner = vertexFaces[size_t(v)].size() <= 1 || ends.size() != 2;
            // Boundary entries carry no vIt offset: valence, vertex, then both ends, or -1 twice
            // for a corner.
            vIta.data.push_back(int32_t(vertexEdges[size_t(v)].size()));
            vIta.data.push_back(base + v);
            vIta.data.push_back(corner ? -1 : base + ends[0]);
            vIta.data.push_back(corner ? -1 : base + ends[1]);
            vW.data.push_back(0.0f);
        }
        const int interiorCount = int(interior.size());
        // For the closed cube at level 1 this is {6, 12, 0, 8, 8, 8, 0, 0}, since every vertex is
        // interior.
        const int32_t batch[8] = {
            faceCount, edgeCount, 0, interiorCount, interiorCount, interiorCount + int(boundary.size()),
            0,         0};
        batches.insert(batches.end(), batch, batch + 8);
        // One pair per level: 0 and the number of interior vertex points.
        regular.push_back(0);
        regular.push_back(interiorCount);

        // The next level's quads, one per corner of each face.
        std::vector<LevelFace> refined;
        // Each n-corner face becomes n quads. Corner j's quad runs from its vertex point to the
        // edge point toward the next corner, then the face point, then the edge point toward the
        // previous corner. All these indices are local to the next level.
        for (size_t f = 0; f < faces.size(); ++f)
        {
            const LevelFace& face = faces[f];
            const size_t n = face.corners.size();
            std::array<float, 4> centre{};
            for (const std::array<float, 4>& w : face.weights)
                for (size_t k = 0; k < 4; ++k)
                    centre[k] += w[k] / float(n);
            for (size_t j = 0; j < n; ++j)
            {
                const size_t jn = (j + 1) % n;
                const size_t jp = (j + n - 1) % n;
                const int c = face.corners[j];
                LevelFace quad;
                quad.control = face.control;
                quad.corners = {
                    vertexPoint[size_t(c)],
                    faceCount + edgeIds[{std::min(c, face.corners[jn]), std::max(c, face.corners[jn])}],
                    int(f),
                    faceCount + edgeIds[{std::min(c, face.corners[jp]), std::max(c, face.corners[jp])}]};
                std::array<float, 4> toNext{}, toPrev{};
                for (size_t k = 0; k < 4; ++k)
                {
                    toNext[k] = 0.5f * (face.weights[j][k] + face.weights[jn][k]);
                    toPrev[k] = 0.5f * (face.weights[j][k] + face.weights[jp][k]);
                }
                // The weights follow the corner order: the original corner, the midpoint toward
                // the next corner, the centre, and the midpoint toward the previous corner.
                // Texture coordinates therefore stay linear over each control face.
                quad.weights = {face.weights[j], toNext, centre, toPrev};
                refined.push_back(quad);
            }
        }
        faces = std::move(refined);
        base = next;
        // The next level holds one vertex per face point, edge point and vertex point of this
        // level.
        levelCount = faceCount + edgeCount + levelCount;
    }

    // Finest triangles grouped by (material, partition), and texture coordinates with seams.
    const int finest = base;
    std::vector<size_t> order(faces.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto groupOf = [&](size_t f)
    {
        const int control = faces[f].control;
        return std::make_pair(mesh.faceMaterial[size_t(control)], mesh.facePartition[size_t(control)]);
    };
    // A stable sort keeps the refinement order within each (material, partition) group.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return groupOf(a) < groupOf(b); });

    // The first face to reach a finest vertex fixes its coordinates.
    std::vector<std::array<float, 2>> uv(static_cast<size_t>(levelCount));
    std::vector<bool> hasUV(size_t(levelCount), false);
    std::vector<int32_t> splitSources;
    std::vector<std::array<float, 2>> splitUV;
    std::map<std::pair<int, std::pair<float, float>>, int> splitOf;
    // Returns a global vertex index. If an earlier face gave this vertex coordinates differing by
    // 1e-6 or more in either component, a split vertex is made, or reused for the same exact
    // coordinates. Split vertices are numbered after the finest level, and splitSources records
    // the vertex each one copies. In a 4x4 grid, a seam vertex is first reached from the left half
    // with u = 0.5; the right half then gives u = 0.75 and creates a split.
    auto vertexFor = [&](int local, const std::array<float, 2>& t)
    {
        if (!hasUV[size_t(local)])
        {
            hasUV[size_t(local)] = true;
            uv[size_t(local)] = t;
            return finest + local;
        }
        if (std::fabs(uv[size_t(local)][0] - t[0]) < 1e-6f && std::fabs(uv[size_t(local)][1] - t[1]) < 1e-6f)
            return finest + local;
        const auto key = std::make_pair(local, std::make_pair(t[0], t[1]));
        auto it = splitOf.find(key);
        if (it != splitOf.end())
            return it->second;
        const int index = finest + levelCount + int(splitSources.size());
        splitSources.push_back(finest + local);
        splitUV.push_back(t);
        splitOf[key] = index;
        return index;
    };

    std::vector<uint32_t> triangles;
    std::vector<int32_t> partitions;
    std::pair<int, int> current(-1, -1);
    for (size_t f : order)
    {
        const LevelFace& face = faces[f];
        // A corner's coordinates are its weights applied to the control face's four corner (u, v)
        // pairs.
        const std::array<float, 8>& cornerUV = mesh.faceUVs[size_t(face.control)];
        int corner[4];
        for (size_t j = 0; j < 4; ++j)
        {
            std::array<float, 2> t{};
            for (size_t k = 0; k < 4; ++k)
            {
                t[0] += face.weights[j][k] * cornerUV[2 * k];
                t[1] += face.weights[j][k] * cornerUV[2 * k + 1];
            }
            corner[j] = vertexFor(face.corners[j], t);
        }
        const std::pair<int, int> group = groupOf(f);
        if (group != current)
        {
            current = group;
            // Three words per group: material in the high 16 bits and partition in the low 16
            // (material 1, partition 1 gives 65537), then the first triangle and the triangle
            // count.
            partitions.push_back((group.first << 16) | (group.second & 0xFFFF));
            partitions.push_back(int32_t(triangles.size() / 3));
            partitions.push_back(0);
        }
        // Each quad is split along its 0-2 diagonal, adding two triangles to the current group.
        const int tri[6] = {corner[0], corner[1], corner[2], corner[0], corner[2], corner[3]};
        for (int index : tri)
            triangles.push_back(uint32_t(index));
        partitions.back() += 2;
    }

    // The global vertex count: all coarser levels, the finest level and the split vertices.
    const int total = finest + levelCount + int(splitSources.size());
    std::vector<float> texcoords;
    // Coordinates cover only the finest vertices and then the splits, two floats each, in global
    // index order.
    for (const std::array<float, 2>& t : uv)
        texcoords.insert(texcoords.end(), t.begin(), t.end());
    for (const std::array<float, 2>& t : splitUV)
        texcoords.insert(texcoords.end(), t.begin(), t.end());

    // No field is tagged, so the order of the writes below is the format itself.
    Writer w;
    uint8_t header[128] = {};
    std::memcpy(header, &SIGNATURE, 4);
    w.raw(header, sizeof(header));
    w.i32(levels);
    w.i32(levels);
    w.i32(0); // no face-varying data
    eIt.write(w);
    eW.write(w);
    vIta.write(w);
    vIt.write(w);
    vW.write(w);
    // 32-byte records of 8 words: the count is in records.
    w.u32(uint32_t(batches.size() / 8));
    w.raw(batches.data(), batches.size() * 4);
    w.vec(offsets);
    // The count is in pairs of words, one pair per level.
    w.u32(uint32_t(regular.size() / 2));
    w.raw(regular.data(), regular.size() * 4);
    for (int t = 0; t < 4; ++t)
        w.vec(std::vector<int32_t>()); // no multiplicity tables: seams come from the split
    fIta.write(w);
    fIt.write(w);
    w.i32(0);     // no patch tables
    w.i32(total); // the whole buffer
    w.i32(0);     // no face-vertex lists
    w.i32(total);
    // The split vertex count, then the global index each split copies.
    w.i32(int32_t(splitSources.size()));
    w.vec(splitSources);
    w.vec(triangles);
    w.vec(texcoords);
    w.vec(partitions);
    w.vec(mesh.frameIndices);
    return w.bytes;
}

ControlMesh makeCube(float h)
{
    ControlMesh m;
    // The eight corners of a cube of side 2h; bit patterns of the index give the sign of each
    // coordinate.
    m.positions = {-h, -h, -h, h, -h, -h, h, h, -h, -h, h, -h, -h, -h, h, h, -h, h, h, h, h, -h, h, h};
    m.faces = {{{0, 3, 2, 1}}, {{4, 5, 6, 7}}, {{0, 1, 5, 4}},
               {{2, 3, 7, 6}}, {{1, 2, 6, 5}}, {{3, 0, 4, 7}}};
    for (size_t f = 0; f < m.faces.size(); ++f)
    {
        // Each face its own square of the texture: every cube edge is a seam.
        const float u0 = float(f % 3) / 3.0f;
        // Faces 0 to 2 take the bottom row of a 3 by 2 texture atlas, and faces 3 to 5 the top
        // row.
        const float v0 = float(f / 3) / 2.0f;
        m.faceUVs.push_back({u0, v0, u0 + 1.0f / 3.0f, v0, u0 + 1.0f / 3.0f, v0 + 0.5f, u0, v0 + 0.5f});
        // Material and partition alternate: even faces are 0 and odd faces are 1.
        m.faceMaterial.push_back(int(f % 2));
        m.facePartition.push_back(int(f % 2));
    }
    // One frame index per partition number; both partitions use frame 0.
    m.frameIndices = {0, 0};
    return m;
}

// Builds (n + 1)^2 vertices row by row, with a small height pattern; for example, vertex (1, 0)
// sits at height 0.2 since 7 % 5 = 2.
ControlMesh makeGrid(int n, float size)
{
    ControlMesh m;
    for (int y = 0; y <= n; ++y)
    {
        for (int x = 0; x <= n; ++x)
        {
            m.positions.push_back(size * (float(x) / float(n) - 0.5f));
            m.positions.push_back(size * (float(y) / float(n) - 0.5f));
            m.positions.push_back(0.1f * float((x * 7 + y * 3) % 5));
        }
    }
    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
        {
            const int a = y * (n + 1) + x;
            // Corners (x, y), (x + 1, y), (x + 1, y + 1), (x, y + 1), counter-clockwise seen from
            // +Z.
            m.faces.push_back({{a, a + 1, a + n + 2, a + n + 1}});
            // The right half is a second material and partition, its texture shifted: a seam
            // runs down the middle.
            const bool right = 2 * x >= n;
            const float u0 = float(x) / float(n) + (right ? 0.25f : 0.0f);
            const float v0 = float(y) / float(n);
            const float d = 1.0f / float(n);
            m.faceUVs.push_back({u0, v0, u0 + d, v0, u0 + d, v0 + d, u0, v0 + d});
            m.faceMaterial.push_back(right ? 1 : 0);
            m.facePartition.push_back(right ? 1 : 0);
        }
    }
    m.frameIndices = {0, 1};
    return m;
}
} // namespace ZORBEL::subdivblob
