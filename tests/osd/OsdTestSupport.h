/*
 * Blob bytes are rebuilt by writeBlob in the reader's field order: header, maxLevel, then either a
 * plain vertex count or the FarMesh tables and lists, then the split, partition and frame arrays.
 * DirectMesh::from turns a generator ControlMesh into points and faces, and each call of refined()
 * returns the next Catmull-Clark level as a new mesh. samePointSets compares the refined points
 * with the kernels' output without regard to order, since the two number their new vertices
 * differently.
 */
#pragma once

// Helpers of the subdivision tests: a writer of the blob layout from the reader's own structures
// (so a test can read a valid blob, damage one field and write it again), and a direct
// Catmull-Clark refinement computed from a mesh's topology alone, never from tables.

#include "assetgen/SubdivisionBlob.h"
#include "graphics/osd/OsdTables.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace ZORBEL::test
{
// Bytes are appended in host order with no padding or alignment between fields.
struct BlobWriter
{
    std::vector<uint8_t> bytes;

    void raw(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void i32v(int32_t v) { raw(&v, 4); }
    // A count word comes first and elements follow only when there are any, so an empty array
    // takes exactly four bytes.
    template <typename T> void vec(const TArray<T>& v)
    {
        const uint32_t n = v.count();
        raw(&n, 4);
        if (n)
            raw(v.data(), n * sizeof(T));
    }
    // A table is written as its data array followed by its markers array.
    template <typename T> void table(const FarTable<T>& t)
    {
        vec(t.data);
        vec(t.markers);
    }
};

inline std::vector<uint8_t> writeBlob(const OsdBlob& blob)
{
    BlobWriter w;
    w.raw(&blob.header, sizeof(blob.header));
    w.i32v(blob.maxLevel);
    // A null mesh stands for the maxLevel 0 form, which carries only a vertex count where the
    // tables would be.
    if (!blob.mesh)
    {
        w.i32v(blob.plainVertexCount);
    }
    else
    {
        const FarMesh& m = *blob.mesh;
        const FarCatmarkSubdivisionTables& t = m.tables;
        w.i32v(m.levels);
        w.i32v(m.fvarWidth);
        w.table(t.E_IT);
        w.table(t.E_W);
        w.table(t.V_ITa);
        w.table(t.V_IT);
        w.table(t.V_W);
        w.vec(t.batches);
        w.vec(t.vertsOffsets);
        w.vec(t.regularBatches);
        w.vec(t.edgeMultiplicity);
        w.vec(t.regularMultiplicity);
        w.vec(t.irregularMultiplicity);
        w.vec(t.sharpMultiplicity);
        w.table(t.F_ITa);
        w.table(t.F_IT);
        // A flag word 1 or 0, then the patch bytes directly, with no separate length.
        w.i32v(m.patchTables.isEmpty() ? 0 : 1);
        if (!m.patchTables.isEmpty())
            w.raw(m.patchTables.data(), m.patchTables.count());
        w.i32v(m.vertexCount);
        w.i32v(int32_t(m.faceVertices.count()));
        for (const TArray<i32>& list : m.faceVertices)
            w.vec(list);
        // Face-varying lists are written only for a width of at least 1, matching the reader,
        // which reads them only then.
        if (m.fvarWidth >= 1)
        {
            w.i32v(int32_t(m.faceVarying.count()));
            for (const TArray<f32>& list : m.faceVarying)
                w.vec(list);
        }
    }
    // The split and partition fields follow in both forms.
    w.i32v(blob.split.totalVertices);
    w.i32v(blob.split.splitCount);
    w.vec(blob.split.sources);
    w.vec(blob.split.triangles);
    w.vec(blob.split.texcoords);
    w.vec(blob.partitions);
    w.vec(blob.frameIndices);
    return w.bytes;
}

using Point = std::array<double, 3>;

// Direct Catmull-Clark: face points, edge points (midpoints on a boundary) and vertex points
// (the boundary rule, one-face corners kept) from the faces alone.
struct DirectMesh
{
    std::vector<Point> points;
    std::vector<std::vector<int>> faces;

    static DirectMesh from(const subdivblob::ControlMesh& control)
    {
        DirectMesh m;
        // Positions are flat x, y, z triples; a trailing incomplete triple is dropped by the i + 2
        // bound.
        for (size_t i = 0; i + 2 < control.positions.size(); i += 3)
            m.points.push_back({control.positions[i], control.positions[i + 1], control.positions[i + 2]});
        for (const std::array<int, 4>& f : control.faces)
            m.faces.push_back(f[2] == f[3] ? std::vector<int>{f[0], f[1], f[2]}
                                           : std::vector<int>{f[0], f[1], f[2], f[3]});
        return m;
    }

    DirectMesh refined() const
    {
        auto add = [](Point& a, const Point& b, double w)
        {
            for (size_t k = 0; k < 3; ++k)
                a[k] += b[k] * w;
        };
        // Edges are keyed by their sorted corner pair so both directions meet in one entry; its
        // list holds every face using the edge, one for a boundary edge.
        std::map<std::pair<int, int>, std::vector<int>> edgeFaces;
        for (size_t f = 0; f < faces.size(); ++f)
            for (size_t j = 0; j < faces[f].size(); ++j)
            {
                const int a = faces[f][j];
                const int b = faces[f][(j + 1) % faces[f].size()];
                edgeFaces[{std::min(a, b), std::max(a, b)}].push_back(int(f));
            }
        DirectMesh out;
        std::vector<Point> facePoint(faces.size(), Point{});
        for (size_t f = 0; f < faces.size(); ++f)
            for (int v : faces[f])
                add(facePoint[f], points[size_t(v)], 1.0 / double(faces[f].size()));
        std::map<std::pair<int, int>, int> edgeIndex;
        std::vector<Point> edgePoint;
        for (const auto& [edge, fs] : edgeFaces)
        {
            Point p{};
            // An edge shared by exactly two faces averages its ends and both face points; any
            // other count gets the midpoint.
            if (fs.size() == 2)
            {
                add(p, points[size_t(edge.first)], 0.25);
                add(p, points[size_t(edge.second)], 0.25);
                add(p, facePoint[size_t(fs[0])], 0.25);
                add(p, facePoint[size_t(fs[1])], 0.25);
            }
            else
            {
                add(p, points[size_t(edge.first)], 0.5);
                add(p, points[size_t(edge.second)], 0.5);
            }
            // Edge points are numbered in the map's sorted key order.
            edgeIndex[edge] = int(edgePoint.size());
            edgePoint.push_back(p);
        }
        std::vector<Point> vertexPoint(points.size(), Point{});
        for (size_t v = 0; v < points.size(); ++v)
        {
            std::vector<int> incident;
            for (size_t f = 0; f < faces.size(); ++f)
                for (int c : faces[f])
                    if (c == int(v))
                        incident.push_back(int(f));
            std::vector<int> neighbours, boundaryNeighbours;
            for (const auto& [edge, fs] : edgeFaces)
            {
                if (edge.first != int(v) && edge.second != int(v))
                    continue;
                const int other = edge.first == int(v) ? edge.second : edge.first;
                neighbours.push_back(other);
                if (fs.size() != 2)
                    boundaryNeighbours.push_back(other);
            }
            Point& p = vertexPoint[v];
            // With no boundary edge the smooth rule is (Q + 2R + (n - 3)P) / n, with Q and R the
            // averages of face points and edge midpoints; for n = 4 this is Q/4 + R/2 + P/4.
            if (boundaryNeighbours.empty())
            {
                const double n = double(neighbours.size());
                Point q{}, r{};
                for (int f : incident)
                    add(q, facePoint[size_t(f)], 1.0 / n);
                for (int e : neighbours)
                {
                    add(r, points[v], 0.5 / n);
                    add(r, points[size_t(e)], 0.5 / n);
                }
                add(p, q, 1.0 / n);
                add(p, r, 2.0 / n);
                add(p, points[v], (n - 3.0) / n);
            }
            else if (incident.size() <= 1 || boundaryNeighbours.size() != 2)
            {
                p = points[v];
            }
            else
            {
                // On a boundary between exactly two boundary edges: 3/4 of the vertex plus 1/8 of
                // each boundary neighbour.
                add(p, points[v], 0.75);
                add(p, points[size_t(boundaryNeighbours[0])], 0.125);
                add(p, points[size_t(boundaryNeighbours[1])], 0.125);
            }
        }
        // New vertices: face points, edge points, vertex points.
        const int fBase = 0;
        const int eBase = int(facePoint.size());
        const int vBase = eBase + int(edgePoint.size());
        out.points = facePoint;
        out.points.insert(out.points.end(), edgePoint.begin(), edgePoint.end());
        out.points.insert(out.points.end(), vertexPoint.begin(), vertexPoint.end());
        // Each n-sided face becomes n quads of vertex point, next edge point, face point and
        // previous edge point, so a triangle yields three quads.
        for (size_t f = 0; f < faces.size(); ++f)
        {
            const std::vector<int>& c = faces[f];
            for (size_t j = 0; j < c.size(); ++j)
            {
                const int a = c[j];
                const int next = c[(j + 1) % c.size()];
                const int prev = c[(j + c.size() - 1) % c.size()];
                out.faces.push_back({vBase + a, eBase + edgeIndex[{std::min(a, next), std::max(a, next)}],
                                     fBase + int(f),
                                     eBase + edgeIndex[{std::min(a, prev), std::max(a, prev)}]});
            }
        }
        return out;
    }
};

// Whether every point of a has a distinct partner in b within tolerance (same sizes).
inline bool samePointSets(std::vector<Point> a, std::vector<Point> b, double tolerance)
{
    if (a.size() != b.size())
        return false;
    std::vector<bool> used(b.size(), false);
    for (const Point& p : a)
    {
        bool found = false;
        // Greedy matching: each point of a takes the first unused point of b within tolerance on
        // every axis.
        for (size_t i = 0; i < b.size() && !found; ++i)
        {
            if (used[i])
                continue;
            if (std::fabs(p[0] - b[i][0]) <= tolerance && std::fabs(p[1] - b[i][1]) <= tolerance &&
                std::fabs(p[2] - b[i][2]) <= tolerance)
            {
                used[i] = true;
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}
} // namespace ZORBEL::test
