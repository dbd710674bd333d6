#pragma once

#include "engine/scene/SGTransform.h"
#include "graphics/Camera.h"

namespace ZORBEL
{
// A transform carrying a camera whose view follows the node: each update sets the view matrix
// to the inverse of the world matrix. Render views point at the camera.
class SGCamera : public SGTransform
{
    ZORBEL_RTTI(SGCamera, SGTransform)

public:
    static constexpr u32 DEBUG_COLOR = 0xFF0000FFu;
    static constexpr f32 DEBUG_POINT_SIZE = 0.1f;

    SGCamera();
    // Render views that look through the camera lose it rather than keep a dangling pointer.
    ~SGCamera() override;

    Camera& getCamera() { return m_camera; }
    const Camera& getCamera() const { return m_camera; }

protected:
    void internalUpdate(u32 flags) override;
    // With debug drawing asked for, the camera's position and frustum go to the debug drawer.
    void internalRender(RenderView* view, u32 flags) override;

private:
    void followWorld();

    Camera m_camera;
};
} // namespace ZORBEL
