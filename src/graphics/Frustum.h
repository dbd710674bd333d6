#pragma once

#include "math/AABBox.h"
#include "math/Matrix4.h"
#include "math/Plane.h"
#include "math/Vector3.h"

namespace ZORBEL
{
// Which clip-space depth range a projection maps the visible volume to: orthographic projections
// of the engine map it to 0 ... 1, perspective ones (Matrix4::makeFrustum) to -1 ... 1.
enum EClipDepth : u32
{
    CLIP_DEPTH_ZERO_TO_ONE = 0,
    CLIP_DEPTH_MINUS_ONE_TO_ONE = 1,
};

// The six clip planes of a view-projection matrix (a point p is inside a plane when
// normal . p + d >= 0) and the eight world-space corners of its clip volume.
struct Frustum
{
    static constexpr u32 PLANE_COUNT = 6;
    static constexpr u32 CORNER_COUNT = 8;

    enum EPlane : u32
    {
        PLANE_NEAR = 0,
        PLANE_FAR = 1,
        PLANE_BOTTOM = 2,
        PLANE_TOP = 3,
        PLANE_LEFT = 4,
        PLANE_RIGHT = 5,
    };

    Plane planes[PLANE_COUNT];
    Vector3 corners[CORNER_COUNT];

    // Planes from the rows of m (clip = m p): near, far, bottom, top, left, right. The near plane
    // is clip z >= 0 for CLIP_DEPTH_ZERO_TO_ONE and clip z >= -w for CLIP_DEPTH_MINUS_ONE_TO_ONE.
    // A plane whose coefficients are all 0 (a degenerate matrix) stays all 0 and rejects nothing.
    void buildFromMatrix4(const Matrix4& m, bool normalize, EClipDepth depth = CLIP_DEPTH_ZERO_TO_ONE);

    // Conservative: true when the box may be inside. A box beyond one plane by more than its
    // bounding sphere is rejected at once; boxes near the planes are tested corner by corner.
    bool overlaps(const AABBox& box) const;
};
} // namespace ZORBEL
