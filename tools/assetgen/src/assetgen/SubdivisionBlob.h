#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ZORBEL::subdivblob
{
// A control mesh of quads (a triangle repeats its last index) with texture coordinates per face
// corner, so that a seam is two faces giving one vertex different coordinates.
struct ControlMesh
{
    std::vector<float> positions;              // 3 per vertex
    std::vector<std::array<int, 4>> faces;     // counter-clockwise seen from outside
    std::vector<std::array<float, 8>> faceUVs; // (u, v) per corner
    std::vector<int> faceMaterial;             // per face
    std::vector<int> facePartition;            // per face, partition number
    std::vector<int> frameIndices;             // per partition number

    // Faces of three corners report 3.
    static int cornerCount(const std::array<int, 4>& face) { return face[2] == face[3] ? 3 : 4; }
};

// Uniform Catmull-Clark tables of the control mesh refined to `levels` (>= 1) in the engine's
// blob layout: face, edge and vertex points per level (smooth interior vertices in kernel B,
// boundary vertices with the boundary rule and one-face corners kept in kernel A), the finest
// level's triangles grouped by material and partition, its vertices split where texture
// coordinates differ across a seam, and the texture coordinates of every finest vertex (linear
// over each control face).
std::vector<uint8_t> makeCatmarkBlob(const ControlMesh& mesh, int levels);

// Small meshes for tests, seeds and the demo.
ControlMesh makeCube(float halfSize);
// An n x n grid of quads in the XY plane, open at its border; its right half is material and
// partition 1 (frame index 1) with a texture seam down the middle.
ControlMesh makeGrid(int n, float size);
} // namespace ZORBEL::subdivblob
