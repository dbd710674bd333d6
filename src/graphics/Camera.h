#pragma once

#include "core/Types.h"
#include "graphics/Frustum.h"
#include "graphics/Viewport.h"
#include "math/AABBox.h"
#include "math/Matrix4.h"
#include "math/Radian.h"

namespace ZORBEL
{
enum EProjectionType : u32
{
    PROJECTION_ORTHOGRAPHIC = 0,
    PROJECTION_PERSPECTIVE = 1,
};

// A projection (perspective by field of view or orthographic by box), a view matrix and the
// frustum of both. A plain value: camera nodes and scripts own cameras, render views point at
// them. Setters only mark the camera dirty; update() rebuilds the projection and the frustum.
class Camera
{
public:
    Camera() = default;

    // Clears the custom projection; the aspect is left to reshape().
    void setPerspective(Radian fov, f32 zNear, f32 zFar);
    // Clears the custom projection; the aspect becomes (right - left) / (bottom - top), which is
    // width / height for the screen box left 0, right w, bottom h, top 0.
    void setOrthographic(f32 left, f32 right, f32 bottom, f32 top, f32 zNear, f32 zFar);
    // An explicit projection, kept until the next setPerspective or setOrthographic.
    void setProjMatrix(const Matrix4& proj);
    void setViewMatrix(const Matrix4& view);

    // Takes the aspect of the viewport (0 for width 0) and updates. It does not mark the camera
    // dirty: the aspect reaches the projection at the next update of a dirty camera.
    void reshape(const Viewport& viewport);
    // Rebuilds the projection (unless custom) and the frustum when dirty. A perspective aspect of
    // 0 or one that is not finite, or a projection that comes out not finite, keeps the last good
    // projection.
    void update();

    bool isVisible(const AABBox& box) const { return m_frustum.overlaps(box); }

    EProjectionType getProjectionType() const { return m_projectionType; }
    f32 getZNear() const { return m_zNear; }
    f32 getZFar() const { return m_zFar; }
    Radian getFov() const { return m_fov; }
    f32 getAspect() const { return m_aspect; }
    bool isDirty() const { return m_dirty; }
    bool hasCustomProjection() const { return m_customProjection; }
    const Frustum& getFrustum() const { return m_frustum; }
    const Matrix4& getProjMatrix() const { return m_proj; }
    const Matrix4& getViewMatrix() const { return m_view; }

private:
    bool buildProjection(Matrix4& out) const;

    EProjectionType m_projectionType = PROJECTION_PERSPECTIVE;
    f32 m_zNear = 0.0f;
    f32 m_zFar = 0.0f;
    f32 m_left = 0.0f;
    f32 m_right = 0.0f;
    f32 m_bottom = 0.0f;
    f32 m_top = 0.0f;
    Radian m_fov;
    f32 m_aspect = 1.0f;
    // Set at construction, so the first setPerspective or setOrthographic is what makes the
    // camera build its own projection.
    bool m_customProjection = true;
    bool m_dirty = true;
    Matrix4 m_proj;
    Matrix4 m_view;
    Frustum m_frustum;
};
} // namespace ZORBEL
