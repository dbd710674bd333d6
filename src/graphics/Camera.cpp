#include "graphics/Camera.h"

#include <cmath>

namespace ZORBEL
{
namespace
{
bool isFinite(const Matrix4& m)
{
    for (f32 v : m.m)
    {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

// Perspective projections of the engine (makeFrustum) put -z into w and map depth to -1 ... 1;
// affine ones (orthographic) keep w = 1 and map depth to 0 ... 1.
EClipDepth clipDepthOf(const Matrix4& proj)
{
    const bool affine = proj.m[12] == 0.0f && proj.m[13] == 0.0f && proj.m[14] == 0.0f && proj.m[15] == 1.0f;
    return affine ? CLIP_DEPTH_ZERO_TO_ONE : CLIP_DEPTH_MINUS_ONE_TO_ONE;
}
} // namespace

void Camera::setPerspective(Radian fov, f32 zNear, f32 zFar)
{
    m_projectionType = PROJECTION_PERSPECTIVE;
    m_fov = fov;
    m_zNear = zNear;
    m_zFar = zFar;
    m_customProjection = false;
    m_dirty = true;
}

void Camera::setOrthographic(f32 left, f32 right, f32 bottom, f32 top, f32 zNear, f32 zFar)
{
    m_projectionType = PROJECTION_ORTHOGRAPHIC;
    m_left = left;
    m_right = right;
    m_bottom = bottom;
    m_top = top;
    m_zNear = zNear;
    m_zFar = zFar;
    m_aspect = (right - left) / (bottom - top);
    m_customProjection = false;
    m_dirty = true;
}

void Camera::setProjMatrix(const Matrix4& proj)
{
    m_proj = proj;
    m_customProjection = true;
    m_dirty = true;
}

void Camera::setViewMatrix(const Matrix4& view)
{
    m_view = view;
    m_dirty = true;
}

void Camera::reshape(const Viewport& viewport)
{
    m_aspect = viewport.width != 0 ? f32(viewport.width) / f32(viewport.height) : 0.0f;
    update();
}

bool Camera::buildProjection(Matrix4& out) const
{
    switch (m_projectionType)
    {
    case PROJECTION_ORTHOGRAPHIC:
        out.buildOrthographic(m_left, m_right, m_bottom, m_top, m_zNear, m_zFar);
        break;
    case PROJECTION_PERSPECTIVE:
        // A window of no width (or not yet sized) has no shape to project onto.
        if (m_aspect == 0.0f || !std::isfinite(m_aspect))
            return false;
        // Below 1 the angle spans the width, so portrait screens keep the whole scene across.
        if (m_aspect < 1.0f)
            out.buildPerspectiveFovX(m_fov, m_aspect, m_zNear, m_zFar);
        else
            out.buildPerspectiveFovY(m_fov, m_aspect, m_zNear, m_zFar);
        break;
    default:
        return false;
    }
    return isFinite(out);
}

void Camera::update()
{
    if (!m_dirty)
        return;
    if (!m_customProjection)
    {
        Matrix4 proj;
        if (buildProjection(proj))
            m_proj = proj;
    }
    const Matrix4 viewProj = m_view * m_proj;
    m_frustum.buildFromMatrix4(viewProj, true, clipDepthOf(m_proj));
    m_dirty = false;
}
} // namespace ZORBEL
